/*
 * Tests how a folder copies an item with all that lies below it. The whole copy is made first;
 * only then are its items announced and integrated from the top down, when a dynamic link can find
 * the counterpart of its target inside the copy. That order is also what lets a refused or failed
 * copy leave the tree as it was. The remaining tests cover items that opt out of copying and
 * chains too deep for recursion.
 */
#include <gtest/gtest.h>

#include "recorder.hpp"
#include "utils/assumptions.hpp"

namespace com::testing {
namespace {

using Names = std::vector<std::string>;

TEST(CopyTest, PlacesEverythingThenIntegratesInPreOrder)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    auto* a = tree.root->push_back<RecordingFolder>("a", log);
    a->push_back<Recorder>("b", log);
    a->push_back<Recorder>("c", log);
    watcher.watch(*tree.root);
    // Drops what building the tree may have logged, so the comparison below sees only the copy's
    // events.
    log.clear();

    ContextItem* copy = tree.root->copy_back(a, "a2");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(names(*tree.root), (Names{"a", "a2"}));
    auto* folder = dynamic_cast<Folder*>(copy);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(names(*folder), (Names{"b", "c"}));
    // Each copy is announced to the folder that holds it: only a2 to the watched root.
    EXPECT_EQ(log,
              (Log{"initialize_clone a2", "inserted root a2", "initialize_clone b", "integrated b from b",
                   "initialize_clone c", "integrated c from c"}));
    EXPECT_EQ(names(*a), (Names{"b", "c"}));
    EXPECT_NE(folder->find("b"), a->find("b"));
    watcher.unwatch(*tree.root);
}

TEST(CopyTest, DynamicLinksRetargetIntoTheCopyPlainLinksDoNot)
{
    Tree tree;
    // The root is set for the whole program and outlives this test's tree, so it is set back to
    // null at the end.
    set_root(tree.root.get());
    Folder* scene = tree.root->push_back<Folder>("scene");
    Folder* frames = scene->push_back<Folder>("frames");
    File* f1 = frames->push_back<File>("f1");
    // Lies outside scene, so the copy holds no counterpart and even the dynamic link to it must
    // keep the original target.
    File* sun = tree.root->push_back_folders({"lights"})->push_back<File>("sun");
    Folder* obj = scene->push_back<Folder>("obj");
    obj->push_back<DynamicLink>("a.link", static_cast<ContextItem*>(f1));
    // Same target as a.link, so only the class of the link can account for the different outcome.
    obj->push_back<Link>("plain.link", static_cast<ContextItem*>(f1));
    obj->push_back<DynamicLink>("sun.link", static_cast<ContextItem*>(sun));
    obj->push_back<DynamicLink>("none.link", nullptr);

    auto* copy = dynamic_cast<Folder*>(tree.root->copy_back(scene, "copy"));
    ASSERT_NE(copy, nullptr);
    auto* copied_obj = copy->find<Folder>("obj");
    ASSERT_NE(copied_obj, nullptr);
    EXPECT_EQ(copied_obj->find<Link>("a.link")->target(), copy->locate({"frames", "f1"}));
    EXPECT_EQ(copied_obj->find<Link>("plain.link")->target(), f1);
    EXPECT_EQ(copied_obj->find<Link>("sun.link")->target(), sun);
    EXPECT_EQ(copied_obj->find<Link>("none.link")->target(), nullptr);
    EXPECT_EQ(obj->find<Link>("a.link")->target(), f1);
    // The copied a.link is counted at the copied f1. A fourth entry here would mean that it was
    // still tied to the old target.
    EXPECT_EQ(f1->linkage()->size(), 3u); // the two source links and the plain copy
    set_root(nullptr);
}

TEST(CopyTest, RefusedCopyChangesNothing)
{
    Tree tree;
    Folder* a = tree.root->push_back<Folder>("a");
    Folder* inner = a->push_back<Folder>("inner");
    tree.root->push_back<File>("taken");
    EXPECT_THROW(tree.root->copy_back(a, "taken"), assumption_failure);
    EXPECT_THROW(tree.root->copy_back(nullptr, "x"), assumption_failure);
    EXPECT_THROW(tree.root->copy_before(a, "missing", "x"), assumption_failure);
    EXPECT_THROW(tree.root->copy_after("missing", a, "x"), assumption_failure);
    EXPECT_THROW(inner->copy_back(a, "x"), assumption_failure); // below itself
    EXPECT_THROW(a->copy_back(a, "x"), assumption_failure);     // into itself
    // Compared after all six refusals: arguments have to be checked before anything is placed, or
    // a partial copy would appear in these lists.
    EXPECT_EQ(names(*tree.root), (Names{"a", "taken"}));
    EXPECT_EQ(names(*a), (Names{"inner"}));
    EXPECT_TRUE(inner->empty());
}

// Left out of copies, as caches are.
class Uncopied : public File {
public:
    using File::File;
    // A null clone tells the copy to leave this item out; it is not an error.
    ContextItem* clone() override { return nullptr; }
};

class DerivedFolder : public Folder {
public:
    using Folder::Folder;
};

TEST(CopyTest, UncopiedKindsAreSkippedWithTheirSubtree)
{
    Tree tree;
    Folder* a = tree.root->push_back<Folder>("a");
    a->push_back<Uncopied>("cache");
    a->push_back<File>("kept");
    auto* copy = dynamic_cast<Folder*>(tree.root->copy_front(a, "a2"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(names(*copy), (Names{"kept"}));
    EXPECT_EQ(names(*tree.root), (Names{"a2", "a"}));
    // With the skipped item itself as the source, the result is null without an exception, so
    // callers must check it. The list below shows that no "c2" was added.
    EXPECT_EQ(tree.root->copy_back(a->find("cache"), "c2"), nullptr);
    // Derived folders that keep the folder's clone are copied as plain folders.
    auto* derived = tree.root->push_back<DerivedFolder>("derived");
    ContextItem* plain = tree.root->copy_after("derived", derived, "plain");
    // typeid compares the exact class; a dynamic_cast to Folder would also accept a DerivedFolder.
    EXPECT_EQ(typeid(*plain), typeid(Folder));
    EXPECT_EQ(names(*tree.root), (Names{"a2", "a", "derived", "plain"}));
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

class BrokenClone : public File {
public:
    using File::File;
    // Fails while the copy is still being made, before it has a place in the tree.
    ContextItem* clone() override { throw std::runtime_error("cannot copy"); }
};

TEST(CopyTest, FailureInTheFirstPassLeavesNothingBehind)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    Folder* a = tree.root->push_back<Folder>("a");
    File* target = a->push_back<File>("target");
    // Stands before "broken", so its copy already exists and refers to target when the clone
    // throws.
    a->push_back<Link>("link", static_cast<ContextItem*>(target));
    a->push_back<BrokenClone>("broken");
    watcher.watch(*tree.root);
    EXPECT_THROW(tree.root->copy_back(a, "a2"), std::runtime_error);
    EXPECT_FALSE(tree.root->contains("a2"));
    EXPECT_EQ(target->linkage()->size(), 1u); // the half-made link copy is gone again
    // The root is watched, so an empty log shows that no item is announced until every clone has
    // succeeded.
    EXPECT_TRUE(log.empty());
    watcher.unwatch(*tree.root);
}

// A chain far deeper than the call stack could follow one level a frame is copied whole.
TEST(CopyTest, DeepChainsAreCopiedWithoutRecursion)
{
    constexpr std::size_t depth = 100000;
    Tree tree;
    // Builds one chain of folders, each named "level", and returns the innermost one.
    Folder* leaf = tree.root->push_back_folders(Names(depth, "level"));
    ASSERT_NE(leaf, nullptr);
    leaf->push_back<File>("end");
    auto* copy = dynamic_cast<Folder*>(tree.root->copy_back(tree.root->find("level"), "copy"));
    ASSERT_NE(copy, nullptr);
    std::size_t levels = 0;
    Folder* current = copy;
    while (Folder* next = current->find<Folder>("level")) {
        EXPECT_EQ(current->items().size(), 1u);
        current = next;
        ++levels;
    }
    // The top of the chain is the copy itself, under its new name. The loop counts only the
    // folders below it: 99999 for a depth of 100000.
    EXPECT_EQ(levels, depth - 1);
    EXPECT_NE(current->find<File>("end"), nullptr);
    EXPECT_NE(current, leaf);
    EXPECT_EQ(names(*tree.root), (Names{"level", "copy"}));
}

// A copy into its own subtree is refused at any depth, also when the copy sits deep below.
TEST(CopyTest, CopyIntoItsOwnSubtreeIsRefused)
{
    Tree tree;
    Folder* leaf = tree.root->push_back_folders(Names(1000, "level"));
    ContextItem* top = tree.root->find("level");
    // top is 1000 levels up, so the check has to climb through all ancestors of the destination
    // and not just look at its parent.
    EXPECT_THROW(leaf->copy_back(top, "again"), assumption_failure);
    EXPECT_THROW(tree.root->find<Folder>("level")->copy_back(top, "again"), assumption_failure);
    EXPECT_TRUE(leaf->empty());
    // An empty folder copied below itself is just as much its own ancestor.
    EXPECT_THROW(leaf->copy_back(leaf, "again"), assumption_failure);
}

} // namespace
} // namespace com::testing
