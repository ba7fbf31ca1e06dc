// Tree pins: what a pin keeps cannot leave the tree while the pin lasts, everything else can, and
// the refused erase goes through once the pin ends. A notification pass whose subscriber destroys
// the notifying item ends there.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/context_error.hpp"
#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/reflection/function.hpp"
#include "com/reflection/value.hpp"
#include "com/tree_pin.hpp"

namespace com::testing {
namespace {

using Path = std::vector<std::string>;

// root: a (x, sub (y)), b
struct PinTree {
    PinTree()
    {
        Folder* a = root.push_back<Folder>("a");
        a->push_back<File>("x");
        a->push_back<Folder>("sub")->push_back<File>("y");
        root.push_back<File>("b");
    }
    ~PinTree() { root.clear(); }
    PinTree(const PinTree&) = delete;
    PinTree& operator=(const PinTree&) = delete;
    ContextItem* at(const Path& path) const { return path.empty() ? const_cast<Folder*>(&root) : root.locate(path); }
    Folder root{"root"};
};

enum class Pin { item, contents };
enum class Op { erase, clear, extract };

struct Case {
    Pin pin;
    Path pinned;
    Op op;
    Path target;
    // Empty: the operation goes through; otherwise the item the refusal names.
    const char* refused_for;
};

// Runs the operation (refusals throw).
void apply(PinTree& tree, const Case& c)
{
    ContextItem* target = tree.at(c.target);
    switch (c.op) {
    case Op::erase:
        target->folder()->erase(target);
        return;
    case Op::clear:
        static_cast<Folder*>(target)->clear();
        return;
    case Op::extract:
        discard_detached(target->folder()->extract(target->name()));
        return;
    }
}

bool done(const PinTree& tree, const Case& c)
{
    ContextItem* target = tree.at(c.target);
    return c.op == Op::clear ? static_cast<Folder*>(target)->empty() : target == nullptr;
}

TEST(TreePinTest, WhatAPinKeepsIsRefusedUntilItEndsAndTheRestGoes)
{
    const Case cases[] = {
        // An item pin keeps the item and the folders above it.
        {Pin::item, {"a", "x"}, Op::erase, {"a", "x"}, "x"},
        {Pin::item, {"a", "x"}, Op::erase, {"a"}, "x"},
        {Pin::item, {"a", "x"}, Op::extract, {"a"}, "x"},
        {Pin::item, {"a", "x"}, Op::clear, {"a"}, "x"},
        {Pin::item, {"a", "x"}, Op::clear, {}, "x"},
        {Pin::item, {"a", "x"}, Op::erase, {"a", "sub"}, ""},
        {Pin::item, {"a", "x"}, Op::erase, {"b"}, ""},
        {Pin::item, {"a"}, Op::clear, {"a"}, ""},
        // A folder pinned with its contents keeps its sub-folders and all in them too; its own
        // files may go.
        {Pin::contents, {"a"}, Op::erase, {"a", "sub"}, "sub"},
        {Pin::contents, {"a"}, Op::erase, {"a", "sub", "y"}, "y"},
        {Pin::contents, {"a"}, Op::extract, {"a", "sub", "y"}, "y"},
        {Pin::contents, {"a"}, Op::clear, {"a", "sub"}, "sub"},
        {Pin::contents, {"a"}, Op::clear, {"a"}, "a"},
        {Pin::contents, {"a"}, Op::erase, {"a"}, "a"},
        {Pin::contents, {"a"}, Op::clear, {}, "a"},
        {Pin::contents, {"a"}, Op::erase, {"a", "x"}, ""},
        {Pin::contents, {"a"}, Op::erase, {"b"}, ""},
    };
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(++row);
        PinTree tree;
        {
            ContextItem* pinned = tree.at(c.pinned);
            std::unique_ptr<TreePin> pin = c.pin == Pin::item
                ? std::make_unique<TreePin>(*pinned)
                : std::make_unique<TreePin>(static_cast<Folder*>(pinned), TreePin::with_contents);
            if (c.refused_for[0] == '\0') {
                EXPECT_NO_THROW(apply(tree, c));
                EXPECT_TRUE(done(tree, c));
                continue;
            }
            try {
                apply(tree, c);
                ADD_FAILURE() << "not refused";
            } catch (const context_error& error) {
                EXPECT_EQ(std::string(error.what()),
                          "Item '" + std::string(c.refused_for) + "' is in use and cannot leave the tree now");
            }
            EXPECT_FALSE(done(tree, c));
            EXPECT_NE(tree.at(c.pinned), nullptr);
        }
        apply(tree, c);
        EXPECT_TRUE(done(tree, c));
    }
}

TEST(TreePinTest, PinsOfSeveralItemsEndTogetherInAnyOrder)
{
    PinTree tree;
    auto first = std::make_unique<TreePin>(std::initializer_list<const ContextItem*>{tree.at({"b"}), nullptr});
    auto second = std::make_unique<TreePin>(*tree.at({"a", "x"}));
    first.reset();
    EXPECT_NO_THROW(tree.root.erase("b"));
    EXPECT_THROW(tree.root.erase("a"), context_error);
    second.reset();
    EXPECT_NO_THROW(tree.root.erase("a"));
    EXPECT_TRUE(tree.root.empty());
}

// Erases the notifying file at its content change, or reads it, when still there.
class Eraser : public File {
public:
    Eraser(std::string name, int* calls) : File(std::move(name)), calls_(calls) {}
    void on_content_changed(File* file) override
    {
        ++*calls_;
        EXPECT_FALSE(file->name().empty());
        file->folder()->erase(file);
    }
    ContextItem* clone() override { return nullptr; }

private:
    int* calls_;
};

TEST(NotificationTest, ASubscriberDestroyingTheNotifierEndsThePass)
{
    Folder root("root");
    File* file = root.push_back<File>("watched");
    int calls = 0;
    for (const char* name : {"first", "second", "third"}) {
        auto* eraser = root.push_back<Eraser>(name, &calls);
        // Through the reflected surface, which drops the subscription of a destroyed file.
        const Reflection::Function& subscribe = file->functions().at("register_on_content_changed");
        Reflection::Arguments arguments =
            Reflection::make_arguments(subscribe, {std::make_shared<Reflection::ValueITEM>(eraser)});
        Reflection::invoke(subscribe, arguments);
    }
    const ItemRef watched = file->ref();
    file->notify_content_changed();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(root.size(), 3u);
    root.clear();
}

} // namespace
} // namespace com::testing
