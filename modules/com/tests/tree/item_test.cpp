/*
 * Covers what holds for an item in or out of a tree: its name, its path, its handlers, and what
 * remains when it is destroyed. Path and ancestry follow the containing folders. Handlers are kept
 * per kind, and an item destroyed by a plain delete must have neither handlers nor links left.
 * ItemRef is tested as the way to hold on to an item that may be erased meanwhile.
 */
#include <gtest/gtest.h>

#include "recorder.hpp"
#include "utils/assumptions.hpp"

namespace com::testing {
namespace {

TEST(ContextItemTest, EmptyNameIsRefused)
{
    EXPECT_THROW(File(""), assumption_failure);
    EXPECT_THROW(Folder(""), assumption_failure);
}

TEST(ContextItemTest, PathFromTopAncestorOrElsewhere)
{
    Tree tree;
    set_root(tree.root.get());
    Folder* f = tree.root->push_back<Folder>("f");
    File* a = f->push_back<File>("a");
    Folder* elsewhere = tree.root->push_back<Folder>("elsewhere");
    using Path = std::vector<std::string>;
    struct Case {
        const Folder* ancestor;
        Path expected;
    };
    // The ancestor itself is left out: below root the path is f, a, and below f just a. Without an
    // ancestor it starts at "/".
    const Case cases[] = {
        {nullptr, {"/", "f", "a"}},
        {tree.root.get(), {"f", "a"}},
        {f, {"a"}},
        // An ancestor that is not above the item reads as the top of the tree.
        {elsewhere, {"/", "f", "a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a->path(c.ancestor), c.expected);
    // The set root gives its own name, not "/".
    EXPECT_EQ(tree.root->path(), Path{"root"});
    set_root(nullptr);

    File detached("d");
    EXPECT_EQ(detached.path(), Path{"d"});
    Folder loose("loose");
    File* inner = loose.push_back<File>("inner");
    // The topmost folder is not the set root, so its name begins the path where "/" would stand
    // otherwise.
    EXPECT_EQ(inner->path(), (Path{"loose", "inner"}));
    loose.clear();
    (void)a;
}

TEST(ContextItemTest, IsUnder)
{
    Tree tree;
    Folder* f = tree.root->push_back<Folder>("f");
    Folder* g = f->push_back<Folder>("g");
    Folder* other = tree.root->push_back<Folder>("other");
    EXPECT_TRUE(g->is_under(f));
    EXPECT_TRUE(g->is_under(tree.root.get()));
    // An item does not count as being under itself.
    EXPECT_FALSE(g->is_under(g));
    EXPECT_FALSE(g->is_under(nullptr));
    EXPECT_FALSE(g->is_under(other));
}

TEST(ContextItemTest, HandlerRegistrationChecksAndCleansUp)
{
    Log log;
    File item("item");
    Recorder handler("handler", log);
    EXPECT_THROW(item.register_on_erase(nullptr), assumption_failure);
    EXPECT_THROW(item.unregister_on_erase(&handler), assumption_failure); // nobody subscribed
    item.register_on_erase(&handler);
    EXPECT_THROW(item.register_on_erase(&handler), assumption_failure);
    // A second kind keeps a handler set on the item, so the later refusal at unregistering
    // concerns the erase kind alone.
    item.register_on_linkage_changed(&handler);
    EXPECT_THROW(item.unregister_on_erase(nullptr), assumption_failure);
    item.unregister_on_erase(&handler);
    EXPECT_THROW(item.unregister_on_erase(&handler), assumption_failure); // kind has no set left
    EXPECT_EQ(item.registered_handlers(ContextItem::linkage_changed_kind), std::vector<ContextItem*>{&handler});
    item.unregister_on_linkage_changed(&handler);
    EXPECT_TRUE(item.registered_handlers(ContextItem::linkage_changed_kind).empty());
}

// Unsubscribes itself while being told; the other subscribers are still told.
class SelfRemover : public File {
public:
    SelfRemover(std::string name, int& calls) : File(std::move(name)), calls_(calls) {}
    void on_erase(ContextItem* item) override
    {
        ++calls_;
        // Changes the handler set while the item is going through it, so the walk must not depend
        // on the live set.
        item->unregister_on_erase(this);
    }
    ContextItem* clone() override { return nullptr; }

private:
    int& calls_;
};

TEST(ContextItemTest, SubscribersMayUnregisterWhileTold)
{
    Tree tree;
    int calls = 0;
    SelfRemover a("a", calls), b("b", calls), c("c", calls);
    File* watched = tree.root->push_back<File>("watched");
    for (SelfRemover* s : {&a, &b, &c})
        watched->register_on_erase(s);
    tree.root->erase("watched");
    EXPECT_EQ(calls, 3);
    EXPECT_FALSE(tree.root->contains("watched"));
}

TEST(ContextItemTest, DestructorChecksWithoutLeavingDanglers)
{
    Log log;
    Recorder handler("handler", log);
    auto* watched = new File("watched");
    watched->register_on_erase(&handler);
    // A subscriber is still registered, and the destructor reports that by throwing.
    EXPECT_THROW(delete watched, invariant_failure);

    // A destroyed link target leaves its links untargeted, not dangling.
    auto* target = new File("target");
    Link link("link", target);
    EXPECT_THROW(delete target, invariant_failure);
    EXPECT_EQ(link.target(), nullptr);
    EXPECT_EQ(link.linkage(), nullptr);
}

TEST(ContextItemTest, ReferenceTurnsNullWhenItemDies)
{
    Tree tree;
    ItemRef ref = tree.root->push_back<File>("a")->ref();
    ItemRef copy = ref;
    EXPECT_EQ(ref.get(), tree.root->find("a"));
    tree.root->erase("a");
    EXPECT_EQ(ref.get(), nullptr);
    EXPECT_EQ(copy.get(), nullptr);
    // A reference whose item has died compares equal to one that never had an item.
    EXPECT_TRUE(ItemRef() == ref);
}

} // namespace
} // namespace com::testing
