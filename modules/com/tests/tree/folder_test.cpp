/*
 * Checks how a folder owns, orders and announces its children. Tests build a Tree, change it
 * through the root and compare child names, or compare the log that Recorder subscribers fill in
 * call order. Calls that break a precondition are expected to throw assumption_failure and leave
 * the tree as it was. Ownership runs through all of it: a placed item belongs to its folder,
 * extract hands it back to the caller, and erase destroys it. Subscribers here are local
 * variables, so they are unregistered before scope end from whatever they watched that still
 * exists.
 */
#include <gtest/gtest.h>

#include <functional>

#include "recorder.hpp"
#include "utils/assumptions.hpp"

namespace com::testing {
namespace {

using Names = std::vector<std::string>;

TEST(FolderTest, TypedCreationPlacesInOrderAndReturnsType)
{
    Tree tree;
    Folder& root = *tree.root;
    Folder* b = root.push_back<Folder>("b");
    root.push_front<File>("a");
    root.push_back<File>("d");
    root.insert_before<File>("d", std::string("c"));
    root.insert_after<Link>("d", std::string("e.link"), static_cast<ContextItem*>(b));
    EXPECT_EQ(names(root), (Names{"a", "b", "c", "d", "e.link"}));
    EXPECT_EQ(root.find<Folder>("b"), b);
    // The name exists but with another type, which the typed lookup reports as not found.
    EXPECT_EQ(root.find<File>("b"), nullptr);
    EXPECT_EQ(root.find("missing"), nullptr);
    EXPECT_EQ(root.links().size(), 1u);
    EXPECT_EQ(root.files().size(), 3u);
    EXPECT_EQ(root.subfolders(), std::vector<Folder*>{b});
}

TEST(FolderTest, RefusedInsertLeavesFolderUnchanged)
{
    Tree tree;
    Folder& root = *tree.root;
    Folder* sub = root.push_back<Folder>("sub");
    Folder* deep = sub->push_back<Folder>("deep");
    root.push_back<File>("x");
    // A local item may not stay in a folder, which would destroy it. Once extracted it is free
    // again, so the refusals below come from the argument under test and not from its having a
    // folder.
    File placed("placed");
    sub->push_back(&placed); // not owned by the test afterwards... taken back below
    ASSERT_EQ(sub->extract("placed"), &placed);

    File duplicate("x");
    EXPECT_THROW(root.push_back(nullptr), assumption_failure);
    EXPECT_THROW(root.push_back(&duplicate), assumption_failure);
    EXPECT_THROW(root.insert_before(&placed, "missing"), assumption_failure);
    EXPECT_THROW(root.insert_after("missing", &placed), assumption_failure);
    EXPECT_THROW(deep->push_back(sub), assumption_failure); // sub is already in a folder

    Folder loose("loose");
    Folder* below = loose.push_back<Folder>("below");
    EXPECT_THROW(below->push_back(&loose), assumption_failure); // would make a cycle
    EXPECT_THROW(loose.push_back(&loose), assumption_failure);
    EXPECT_EQ(names(root), (Names{"sub", "x"}));
    EXPECT_EQ(names(*sub), (Names{"deep"}));
    EXPECT_EQ(placed.folder(), nullptr);
    // Destroying a folder that still has children throws, so the local one is emptied first.
    loose.clear();
}

// A folder whose constructor already makes a child, named like a sibling that exists.
class Builder : public Folder {
public:
    // The child is made while the folder is still under construction, before the folder itself can
    // be checked for a name clash.
    explicit Builder(Log& log) : Folder("builder") { push_back<Recorder>("part", log); }
};

TEST(FolderTest, TypedCreationClashDestroysNewItemCleanly)
{
    Log log;
    Tree tree;
    tree.root->push_back<File>("builder");
    // The name is known only once the Builder exists, so the clash shows up after construction and
    // the finished item has to be destroyed again, child included.
    EXPECT_THROW(tree.root->push_back<Builder>(log), assumption_failure);
    EXPECT_EQ(names(*tree.root), (Names{"builder"}));
    // Its child was constructed, placed in the rejected folder, and torn down with it.
    EXPECT_EQ(log, (Log{"initialize part"}));
    EXPECT_THROW(tree.root->insert_before<File>("missing", std::string("y")), assumption_failure);
    EXPECT_EQ(names(*tree.root), (Names{"builder"}));
}

TEST(FolderTest, EraseRunsLifeCycleInOrderBottomUp)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    auto* a = tree.root->push_back<RecordingFolder>("a", log);
    auto* b = a->push_back<RecordingFolder>("b", log);
    b->push_back<Recorder>("c", log);
    a->push_back<Recorder>("d", log);
    Link* link = tree.root->push_back<Link>("l.link", static_cast<ContextItem*>(a));
    watcher.watch(*tree.root);
    link->register_on_target_changed(&watcher);
    watcher.watch_item(*a);
    log.clear();

    tree.root->erase("a");
    // Descendants go first: c before b, which holds it, then b's sibling d. Only then is a
    // announced as leaving, its link cut and a itself released. The linkage entry still shows the
    // link pointing at a; the target entry after it shows null.
    EXPECT_EQ(log,
              (Log{"release c", "release b", "release d", "leaving root a", "linkage a l.link -> a",
                   "target l.link -> null", "erase a", "release a"}));
    EXPECT_EQ(link->target(), nullptr);
    EXPECT_EQ(names(*tree.root), (Names{"l.link"}));
    // The watcher is declared after the tree and so dies before it; its subscriptions on the
    // surviving root and link have to go first. The one on a ended with a.
    watcher.unwatch(*tree.root);
    link->unregister_on_target_changed(&watcher);
}

// A chain of 100,000 folders, built bottom-up so that each insertion stays cheap.
Folder* deep_chain(std::size_t depth, Log* log = nullptr)
{
    // Only the leaf records, so the log stays at one release however deep the chain is.
    Folder* top = log ? new RecordingFolder("leaf", *log) : new Folder("leaf");
    // The leaf counts as the first level: a depth of 100,000 gives 99,999 folders named level
    // above it, and a depth of 1 the leaf alone. Equal names do not clash because each has its own
    // parent.
    for (std::size_t level = 1; level < depth; ++level) {
        auto* parent = new Folder("level");
        parent->push_back(top);
        top = parent;
    }
    return top;
}

// Neither erasing nor discarding a deep chain may recurse once per level.
TEST(FolderTest, DeepChainsAreErasedAndDiscardedWithoutRecursion)
{
    Log log;
    Tree tree;
    tree.root->push_back(deep_chain(100000, &log));
    tree.root->push_back<File>("after");
    log.clear();
    tree.root->erase("level");
    EXPECT_EQ(log, (Log{"release leaf"}));
    EXPECT_EQ(names(*tree.root), (Names{"after"}));
    // No folder owns this chain, and a plain delete of a non-empty folder would throw.
    discard_detached(deep_chain(100000));
}

// New folders hold nothing, so a chain made in one call never walks up from each new level;
// a folder that holds something is still refused below itself, wherever it is moved from.
TEST(FolderTest, ChainsAreMadeWithoutWalkingUpButCyclesAreStillRefused)
{
    Tree tree;
    Folder* leaf = tree.root->push_back_folders(Names(100000, "level"));
    ASSERT_NE(leaf, nullptr);
    Folder* top = tree.root->find<Folder>("level");
    // top lies 99,999 levels above leaf, so the refusal has to hold across the whole chain.
    EXPECT_THROW(leaf->move_back(top), assumption_failure);
    EXPECT_THROW(leaf->move_back(leaf), assumption_failure);
    EXPECT_EQ(top->folder(), tree.root.get());
    std::unique_ptr<ContextItem> taken(tree.root->extract("level"));
    ASSERT_EQ(taken.get(), top);
    // The same cycle is refused for a detached top, this time through push_back.
    EXPECT_THROW(leaf->push_back(top), assumption_failure);
    EXPECT_EQ(top->folder(), nullptr);
    // An empty folder goes anywhere but into itself.
    Folder* empty = leaf->push_back<Folder>("empty");
    EXPECT_NO_THROW(leaf->move_front(empty));
    EXPECT_EQ(leaf->items().front(), empty);
    // Ownership is given up by the unique_ptr first, since its delete would meet a folder with
    // children.
    discard_detached(taken.release());
}

TEST(FolderTest, ErasingTargetDetachesEveryLink)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    File* file = tree.root->push_back<File>("file");
    Link* one = tree.root->push_back<Link>("one", static_cast<ContextItem*>(file));
    Link* two = tree.root->push_back<Link>("two", static_cast<ContextItem*>(file));
    ASSERT_EQ(file->linkage()->size(), 2u);
    watcher.watch_item(*file);
    tree.root->erase("file");
    EXPECT_EQ(one->target(), nullptr);
    EXPECT_EQ(two->target(), nullptr);
    // rfind with position 0 matches at the start of the entry only, so this counts entries
    // beginning with "linkage file": one per link.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& l) { return l.rfind("linkage file", 0) == 0; }), 2);
    tree.root->erase("nothing"); // absent: nothing happens
    EXPECT_EQ(tree.root->extract("nothing"), nullptr);
    // Erasing by item never hits a same-named child in its place.
    File namesake("one");
    EXPECT_THROW(tree.root->erase(&namesake), assumption_failure);
    EXPECT_EQ(tree.root->find("one"), one);
}

TEST(FolderTest, ExtractThenMoveKeepsLinksAndInitializesAgain)
{
    Log log;
    Tree tree;
    Folder* src = tree.root->push_back<Folder>("src");
    Folder* dst = tree.root->push_back<Folder>("dst");
    auto* item = src->push_back<Recorder>("item", log);
    Link* link = tree.root->push_back<Link>("item.link", static_cast<ContextItem*>(item));
    ContextItem* out = src->extract("item");
    ASSERT_EQ(out, item);
    EXPECT_EQ(item->folder(), nullptr);
    dst->move_back(item);
    EXPECT_EQ(item->folder(), dst);
    EXPECT_EQ(link->target(), item);
    // Placement runs initialize both times, once in src and once in dst; no release is logged
    // because extracting does not destroy.
    EXPECT_EQ(log, (Log{"initialize item", "initialize item"}));
}

TEST(FolderTest, MoveWithinFolderTellsBothKinds)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    tree.root->push_back<File>("a");
    tree.root->push_back<File>("b");
    watcher.watch(*tree.root);
    // b is already last, yet the move still announces a leaving and an insertion; the order
    // changes only with the next move.
    tree.root->move_back(tree.root->find("b"));
    tree.root->move_before(tree.root->find("b"), "a");
    EXPECT_EQ(names(*tree.root), (Names{"b", "a"}));
    EXPECT_EQ(log, (Log{"leaving root b", "inserted root b", "leaving root b", "inserted root b"}));
    watcher.unwatch(*tree.root);
}

TEST(FolderTest, RefusedMoveChangesNothing)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    Folder* a = tree.root->push_back<Folder>("a");
    Folder* inner = a->push_back<Folder>("inner");
    File* x = a->push_back<File>("x");
    Folder* b = tree.root->push_back<Folder>("b");
    b->push_back<File>("x");
    b->push_back<File>("y");
    watcher.watch(*a);
    watcher.watch(*b);

    EXPECT_THROW(b->move_back(x), assumption_failure); // name clash in the destination
    EXPECT_THROW(b->move_before(a->find("inner"), "missing"), assumption_failure);
    EXPECT_THROW(b->move_after("missing", inner), assumption_failure);
    EXPECT_THROW(b->move_before(b->find("y"), "y"), assumption_failure); // before itself
    EXPECT_THROW(b->move_after("y", b->find("y")), assumption_failure);
    EXPECT_THROW(b->move_front(nullptr), assumption_failure);
    EXPECT_THROW(inner->move_back(a), assumption_failure); // into a folder below itself
    EXPECT_THROW(a->move_back(a), assumption_failure);

    EXPECT_EQ(x->folder(), a);
    EXPECT_EQ(names(*a), (Names{"inner", "x"}));
    EXPECT_EQ(names(*b), (Names{"x", "y"}));
    // An empty log shows that the checks come before any subscriber is told.
    EXPECT_TRUE(log.empty());
    watcher.unwatch(*a);
    watcher.unwatch(*b);
}

TEST(FolderTest, LocateResolvesPaths)
{
    Tree tree;
    // A path part of "/" needs the set root. It is cleared again at the end so that no pointer to
    // this tree outlives it.
    set_root(tree.root.get());
    Folder* osi = tree.root->push_back<Folder>("osi");
    Folder* runners = osi->push_back<Folder>("runners");
    File* window = osi->push_back<File>("window");
    struct Case {
        const Folder* from;
        Names path;
        const ContextItem* expected;
    };
    // From runners, ".." reaches osi and "window" its file, while an empty path yields the
    // starting folder itself. Climbing above the top, going below a file and an unknown name all
    // give null.
    const Case cases[] = {
        {runners, {"/", "osi", "window"}, window},
        {runners, {"..", "window"}, window},
        {runners, {".", ".."}, osi},
        {osi, {}, osi},
        {tree.root.get(), {".."}, nullptr},
        {tree.root.get(), {"osi", "window", "x"}, nullptr},
        {tree.root.get(), {"osi", "nothing"}, nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.from->locate(c.path), c.expected);
    set_root(nullptr);
}

TEST(FolderTest, PushFoldersCreatesOnlyWhatIsMissing)
{
    Log log;
    Tree tree;
    Recorder watcher("watcher", log);
    watcher.watch(*tree.root);
    Folder* b = tree.root->push_back_folders({"a", "b"});
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->path(tree.root.get()), (Names{"a", "b"}));
    EXPECT_EQ(tree.root->push_back_folders({"a", "b"}), b);
    // One entry is enough: b went into a, which nobody watches, and the repeated call made
    // nothing.
    EXPECT_EQ(log, (Log{"inserted root a"}));
    tree.root->push_back<File>("f");
    // f is a file, so it can be neither passed through nor returned as a folder.
    EXPECT_EQ(tree.root->push_front_folders({"f", "g"}), nullptr);
    EXPECT_EQ(tree.root->push_front_folders({"f"}), nullptr);
    Folder* z = tree.root->push_front_folders({"z"});
    EXPECT_EQ(z, tree.root->items().front());
    watcher.unwatch(*tree.root);
}

TEST(FolderTest, UniqueNamesShareOneCounter)
{
    Tree tree;
    tree.root->push_back<File>("sun.link");
    tree.root->push_back<File>("moon.link");
    EXPECT_EQ(tree.root->generate_unique_name("free", ""), "free");
    // sun.link is taken, so the shared counter supplies 0 and moves on; moon then gets 1 although
    // moon0.link is free. A name that is free as it stands, like "free", uses no number.
    EXPECT_EQ(tree.root->generate_unique_name("sun", ".link"), "sun0.link");
    EXPECT_EQ(tree.root->generate_unique_name("moon", ".link"), "moon1.link");
}

TEST(FolderTest, CachesFollowChanges)
{
    Tree tree;
    File* file = tree.root->push_back<File>("f");
    EXPECT_EQ(tree.root->files(), std::vector<File*>{file});
    Link* link = tree.root->push_back<Link>("l", static_cast<ContextItem*>(file));
    EXPECT_EQ(tree.root->links(), std::vector<Link*>{link});
    // links() was read before this erase, so a cached list left as it was would still hold the
    // destroyed link.
    tree.root->erase("l");
    EXPECT_TRUE(tree.root->links().empty());
    EXPECT_TRUE(tree.root->subfolders().empty());
}

TEST(FolderTest, EraseEmptyFoldersStopsAtStopOrTop)
{
    Tree tree;
    Folder* a = tree.root->push_back<Folder>("a");
    Folder* b = a->push_back<Folder>("b");
    Folder* c = b->push_back<Folder>("c");
    // c goes, which empties b, so b goes too; a is the stop and stays although it is now empty.
    erase_empty_folders(c, a);
    EXPECT_TRUE(a->empty());
    EXPECT_EQ(names(*tree.root), (Names{"a"}));

    Folder* d = a->push_back<Folder>("d");
    tree.root->push_back<File>("keep");
    Folder unrelated("unrelated");
    erase_empty_folders(d, &unrelated); // not above: walks to the top, never erasing it
    EXPECT_EQ(names(*tree.root), (Names{"keep"}));
}

TEST(FolderTest, DestroyingNonEmptyFolderFailsWithoutLeaking)
{
    auto* folder = new Folder("f");
    folder->push_back<Folder>("child")->push_back<File>("grandchild");
    // The destructor throws out of the delete, so it must be noexcept(false); otherwise the
    // program would terminate. The delete expression still frees the folder's own memory in that
    // case.
    EXPECT_THROW(delete folder, invariant_failure);
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

class FailingInit : public File {
public:
    using File::File;
    void initialize() override { throw std::runtime_error("no"); }
};

TEST(FolderTest, ItemWhoseInitializeThrowsStaysOwnedByTheFolder)
{
    Tree tree;
    // initialize runs after placement, so the exception reaches the caller while the folder
    // already owns the item. A refused insertion, in contrast, leaves nothing in the folder.
    EXPECT_THROW(tree.root->push_back<FailingInit>("bad"), std::runtime_error);
    ASSERT_NE(tree.root->find("bad"), nullptr);
    EXPECT_EQ(tree.root->find("bad")->folder(), tree.root.get());
    tree.root->erase("bad");
    EXPECT_TRUE(tree.root->empty());
}

// Erases whatever file is announced as leaving.
class Grabber : public File {
public:
    using File::File;
    // Re-enters the folder for the very item it is removing, which would destroy it twice if the
    // folder did not ignore the call.
    void on_file_erase(Folder* folder, File* item) override { folder->erase(item); }
    ContextItem* clone() override { return nullptr; }
};

TEST(FolderTest, LeavingChildCannotBeRemovedTwice)
{
    Tree tree;
    Grabber grabber("grabber");
    Folder* f = tree.root->push_back<Folder>("f");
    File* a = f->push_back<File>("a");
    f->push_back<File>("b");
    f->register_on_file_erase(&grabber);
    std::unique_ptr<ContextItem> out(f->extract("a")); // the subscriber's erase is ignored
    EXPECT_EQ(out.get(), a);
    f->erase("b");
    EXPECT_TRUE(f->empty());
    f->unregister_on_file_erase(&grabber);
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

// Runs an action on every file announced as leaving the watched folder.
class OnLeaving : public File {
public:
    OnLeaving(std::string name, std::function<void(Folder*, File*)> action)
        : File(std::move(name)), action_(std::move(action))
    {
    }
    void on_file_erase(Folder* folder, File* item) override { action_(folder, item); }
    ContextItem* clone() override { return nullptr; }

private:
    std::function<void(Folder*, File*)> action_;
};

TEST(FolderTest, SubscribersClearingOrErasingAroundALeavingChildNeitherHangNorCorrupt)
{
    Tree tree;
    Folder* f = tree.root->push_back<Folder>("f");
    f->push_back<File>("a");
    f->push_back<File>("b");
    // Clearing the folder of the child being erased erases the others and leaves that child
    // to the erase in progress.
    OnLeaving clearer("clearer", [](Folder* folder, File*) { folder->clear(); });
    f->register_on_file_erase(&clearer);
    f->erase("a");
    EXPECT_TRUE(f->empty());
    f->unregister_on_file_erase(&clearer);

    // Erasing the folder whose child is being extracted is refused; the extract completes.
    f->push_back<File>("c");
    f->push_back<File>("d");
    int refused = 0;
    // Catches the refusal inside the callback, so that it is counted and does not pass out through
    // the extract in progress.
    OnLeaving eraser("eraser", [&](Folder* folder, File*) {
        try {
            folder->folder()->erase(folder);
        } catch (const assumption_failure&) {
            ++refused;
        }
    });
    f->register_on_file_erase(&eraser);
    std::unique_ptr<ContextItem> out(f->extract("c"));
    EXPECT_EQ(refused, 1);
    EXPECT_EQ(out->folder(), nullptr);
    EXPECT_EQ(names(*f), (Names{"d"}));
    EXPECT_EQ(tree.root->find("f"), f);
    f->unregister_on_file_erase(&eraser);
}

TEST(FolderTest, PushFoldersRefusesEmptyNamesBeforeMakingAnything)
{
    Tree tree;
    // Names are checked before creation starts; otherwise a would be left behind when the empty
    // name is met.
    EXPECT_THROW(tree.root->push_back_folders({"a", "", "b"}), assumption_failure);
    EXPECT_TRUE(tree.root->empty());
    // a is made, ".." steps back to the root, and c lands beside a instead of inside it. a stays,
    // although it is not on the returned path.
    EXPECT_EQ(tree.root->push_back_folders({"a", "..", "/", ".", "c"})->path(tree.root.get()), (Names{"c"}));
    EXPECT_EQ(tree.root->push_back_folders({"..", "x"}), nullptr); // climbs above the top
    EXPECT_EQ(names(*tree.root), (Names{"a", "c"}));
}

TEST(FolderTest, MoveUndoneWhenTheDestinationChangesUnderIt)
{
    Tree tree;
    Folder* src = tree.root->push_back<Folder>("src");
    Folder* dst = tree.root->push_back<Folder>("dst");
    File* item = src->push_back<File>("item");
    src->push_back<File>("after");
    dst->push_back<File>("sibling");
    // The old folder's subscriber takes the sibling away while the item is out.
    OnLeaving taker("taker", [&](Folder*, File* leaving) {
        // The sibling was there when the move was asked for; it vanishes while item is leaving
        // src, so the move fails halfway and has to be rolled back.
        if (leaving == item)
            dst->erase("sibling");
    });
    src->register_on_file_erase(&taker);
    EXPECT_THROW(dst->move_before(item, "sibling"), assumption_failure);
    EXPECT_EQ(item->folder(), src); // back where it stood, not owned by nobody
    // item returns to its old place ahead of after, not to the end. The subscriber's own erase in
    // dst is not undone.
    EXPECT_EQ(names(*src), (Names{"item", "after"}));
    EXPECT_TRUE(dst->empty());
    src->unregister_on_file_erase(&taker);
}

} // namespace
} // namespace com::testing

namespace com::testing {
namespace {

TEST(FolderTest, EachSubscriptionKindHearsOnlyItsKind)
{
    Tree tree;
    Folder* f = tree.root->push_back<Folder>("f");
    using Register = void (Folder::*)(ContextItem*);
    struct Case {
        Register subscribe;
        Register unsubscribe;
        Log expected;
    };
    const Case cases[] = {
        {&Folder::register_on_folder_inserted, &Folder::unregister_on_folder_inserted, {"inserted f sub"}},
        {&Folder::register_on_file_inserted, &Folder::unregister_on_file_inserted, {"inserted f file"}},
        {&Folder::register_on_link_inserted, &Folder::unregister_on_link_inserted, {"inserted f link"}},
        {&Folder::register_on_folder_erase, &Folder::unregister_on_folder_erase, {"leaving f sub"}},
        {&Folder::register_on_file_erase, &Folder::unregister_on_file_erase, {"leaving f file"}},
        {&Folder::register_on_link_erase, &Folder::unregister_on_link_erase, {"leaving f link"}},
    };
    // Sized before the recorders are made, because they write to their elements later and a
    // growing vector would move those away.
    std::vector<Log> logs(std::size(cases));
    std::vector<std::unique_ptr<Recorder>> watchers;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        watchers.push_back(std::make_unique<Recorder>("w" + std::to_string(i), logs[i]));
        std::invoke(cases[i].subscribe, f, watchers.back().get());
    }
    // One insertion and one erasure of a folder, a file and a link give six announcements; each
    // recorder must log exactly the one of its own kind.
    f->push_back<Folder>("sub");
    f->push_back<File>("file");
    f->push_back<Link>("link", nullptr);
    f->erase("link");
    f->erase("file");
    f->erase("sub");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(logs[i], cases[i].expected) << i;
        std::invoke(cases[i].unsubscribe, f, watchers[i].get());
    }
    EXPECT_TRUE(f->registered_folder_handlers(Folder::link_erase_kind).empty());
}

} // namespace
} // namespace com::testing
