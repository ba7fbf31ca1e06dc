/*
 * Checks what boot and shutdown do to a tree and to the table of constructors that builds items by
 * type name. The tests boot the fixture's root, build items through construct_item with reflected
 * argument values, and cast the results back to their concrete types. Built items belong to the
 * returned smart pointers and stand outside the tree unless a test places them. A small watcher
 * item counts link attachments, so a test can tell when a link took hold of its target.
 */
#include <memory>
#include <vector>

#include "com/fixed_step_runner.hpp"
#include "com/frame.hpp"
#include "com/index.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "com/reflection/constructor.hpp"
#include "helpers.hpp"

namespace {

namespace R = com::Reflection;

// Hears when links attach to or leave the item it watches.
class LinkageWatcher : public com::File {
public:
    // The watcher registers itself by raw pointer, so the watched item must stay alive until the
    // watcher is gone: the destructor calls it once more to unregister.
    explicit LinkageWatcher(com::ContextItem* watched) : com::File("watcher"), watched_(watched)
    {
        watched_->register_on_linkage_changed(this);
    }
    ~LinkageWatcher() noexcept(false) override { watched_->unregister_on_linkage_changed(this); }
    void on_linkage_changed(com::Link*, com::ContextItem*) override { ++count; }
    int count = 0;

private:
    com::ContextItem* watched_;
};

using ComBoot = items_test::Tree;

TEST_F(ComBoot, RegistersTheComKindsAndLeavesTheTreeAlone)
{
    // A folder placed before the boot shows that booting neither removes what is there nor adds to
    // it: the size is still 1 after two boots.
    root.push_back<com::Folder>("osi");
    com::boot(&root);
    com::boot(&root); // a second boot changes nothing
    EXPECT_EQ(root.size(), 1u);

    for (const char* type : {"com::Folder",          "com::File",       "com::Link",
                             "com::DynamicLink",     "com::Frame",      "com::Runner",
                             "com::FixedStepRunner", "com::FileBool",   "com::FileInt",
                             "com::FileUInt",        "com::FileScalar", "com::FileVec2i",
                             "com::FileVec3i",       "com::FileVec4i",  "com::FileVec2u",
                             "com::FileVec3u",       "com::FileVec4u",  "com::FileVec2",
                             "com::FileVec3",        "com::FileVec4",   "com::FileMat2x2",
                             "com::FileMat3x3",      "com::FileMat4x4", "com::FileAABB",
                             "com::FileMat4x4Array"})
        EXPECT_TRUE(com::constructors().contains(type)) << type;

    // With no arguments the frame takes its default name, which is checked below.
    auto frame = com::construct_item("com::Frame", {});
    EXPECT_NE(dynamic_cast<com::Frame*>(frame.get()), nullptr);
    EXPECT_EQ(frame->name(), "frame");
    auto folder = com::construct_item("com::Folder", {R::make_value("stuff")});
    EXPECT_NE(dynamic_cast<com::Folder*>(folder.get()), nullptr);
}

TEST_F(ComBoot, LinksBuiltByNameAttachAtOnce)
{
    com::boot(&root);
    auto* target = root.push_back<com::File>("target");
    auto empty = com::construct_item("com::Link", {R::make_value("none.link"), R::make_item_value(nullptr)});
    auto* link = dynamic_cast<com::Link*>(empty.get());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->target(), nullptr);

    // Registered before the dynamic link is built, so the attachment made during construction is
    // counted too.
    LinkageWatcher watcher(target);
    auto dynamic = com::construct_item("com::DynamicLink", {R::make_value("t.link"), R::make_item_value(target)});
    auto* dynamic_link = dynamic_cast<com::DynamicLink*>(dynamic.get());
    ASSERT_NE(dynamic_link, nullptr);
    EXPECT_EQ(dynamic_link->target(), target);
    EXPECT_EQ(watcher.count, 1);
    dynamic_link->set_target(nullptr);
    // One call for attaching during construction and one for letting go make 2.
    EXPECT_EQ(watcher.count, 2);
}

TEST_F(ComBoot, ShutdownKeepsTheConstructors)
{
    com::boot(&root);
    com::shutdown(&root);
    EXPECT_TRUE(root.empty());
    // Shutdown emptied the tree, yet construction by name still works, because the constructor
    // table does not go with the items.
    auto file = com::construct_item("com::FileScalar", {R::make_value("speed"), R::make_value(1.5f)});
    EXPECT_EQ(dynamic_cast<com::FileScalar&>(*file).value, 1.5f);
}

} // namespace
