/*
 * Runs a file cache of bodies against a small tree of folders and checks which items it holds, in
 * what order, and what it reports. A test pushes, erases, extracts, moves or copies items in the
 * tree, or changes a mass, and the cache responds through callbacks that the fixture writes into
 * three name lists. A separate listener counts the announcements, which cover a batch of changes
 * rather than single items. Changes that arise during for_each wait for the end of the outermost
 * iteration, except that an item leaving the tree is dropped immediately.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cache_test_items.hpp"
#include "com/link.hpp"
#include "utils/assumptions.hpp"
#include "utils/file_cache.hpp"

namespace {

using namespace cache_test;

// A cache of the bodies of mass > 0 living in the world it watches, recording its callbacks.
struct Fixture : ::testing::Test {
    // The folder home owns the new cache and watched is the folder it fills from. They may be the
    // same folder, parent and child, or siblings, and the tests below use all three arrangements.
    // The returned pointer is valid only while the cache stays in the tree.
    BodyCache* make_cache(com::Folder* home, com::Folder* watched, bool notify_item_changes = false)
    {
        auto* cache = home->push_back<BodyCache>(
            utils::no_index, "bodies.cache", notify_item_changes,
            [this](utils::IStorage* storage, Body* body) {
                // The predicate is told which storage it decides for; the check catches a call
                // made on behalf of another one.
                EXPECT_EQ(storage, static_cast<utils::IStorage*>(cache_));
                return body->mass > 0;
            },
            [this](utils::IStorage*, Body*& body) { inserted.push_back(body->name()); },
            [this](utils::IStorage*, Body*& body) { removed.push_back(body->name()); },
            [this](utils::IStorage*, Body*& body) { changed.push_back(body->name()); });
        // Must be set before watch_folder: filling calls the predicate, which compares its storage
        // argument with cache_. The other way round, the first fill would be compared with null or
        // with an earlier cache.
        cache_ = cache;
        cache->watch_folder(watched);
        return cache;
    }

    // Points at the cache that make_cache built last, without owning it, and is not reset when
    // that cache is destroyed.
    utils::IStorage* cache_ = nullptr;
    // Names are kept instead of pointers, so the entries stay readable after the bodies are
    // erased.
    std::vector<std::string> inserted, removed, changed;
    World world; // last, so it goes first and its callbacks still find the lists
};

using FileCacheTest = Fixture;

// The tree is complete before the cache exists, so this covers the initial fill and not the
// following of later insertions.
TEST_F(FileCacheTest, FillsBreadthFirstWithTheItemsThatPass)
{
    world->push_back<Body>("a");
    auto* sub = world->push_back<com::Folder>("sub");
    auto* deep = sub->push_back<com::Folder>("deep");
    deep->push_back<Body>("d");
    sub->push_back<Body>("c");
    world->push_back<Body>("light", 0);
    world->push_back<Note>("note");
    // Stands apart from the world, so its body can be reached from there only through the link.
    com::Folder outside("outside");
    auto* linked = outside.push_back<Body>("linked");
    world->push_back<com::Link>("linked.link", linked);
    world->push_back<Body>("b");

    BodyCache* cache = make_cache(world.get(), world.get());
    // The first level gives a and b, sub then gives c, and deep gives d. The body light fails with
    // mass 0, and the note is no body.
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(inserted, names(*cache));
    EXPECT_EQ(cache->watched_folder(), world.get());

    // The light body stays subscribed: when it passes, it is appended with an announcement.
    Listener listener(cache);
    world->find<Body>("light")->set_mass(2);
    EXPECT_EQ(names(*cache).back(), "light");
    EXPECT_EQ(listener.changes, 1);
    // A link target is not followed.
    linked->set_mass(5);
    EXPECT_FALSE(cache->contains(linked));
    listener.detach();
    // The folder outside is a local and dies before the fixture's world, so the link pointing into
    // it is taken out first.
    world->erase("linked.link");
    outside.clear();
}

TEST_F(FileCacheTest, FollowsInsertionsAndErasuresAnywhereBelow)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    Listener listener(cache);

    world->push_back<Body>("a");
    EXPECT_EQ(listener.changes, 1);

    // A folder holding three bodies (one of them deeper) arrives with one announcement.
    auto group = std::make_unique<com::Folder>("group");
    // The children are added as g1, inner, g2, yet g2 is cached before g3: an arriving subtree is
    // walked breadth first, like the initial fill.
    group->push_back<Body>("g1");
    group->push_back<com::Folder>("inner")->push_back<Body>("g3");
    group->push_back<Body>("g2");
    // Ownership passes to the world here; group is null afterwards, so the folder is looked up
    // again below.
    world->push_back(group.release());
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"a", "g1", "g2", "g3"}));
    EXPECT_EQ(listener.changes, 2);

    // Deep insertion into a folder that arrived later.
    auto* inner = world->find<com::Folder>("group")->find<com::Folder>("inner");
    inner->push_back<com::Folder>("x")->push_back<com::Folder>("y")->push_back<Body>("deep");
    EXPECT_TRUE(cache->contains(inner->find<com::Folder>("x")->find<com::Folder>("y")->find<Body>("deep")));

    // Erasing a body removes it with on_remove and no announcement.
    int before = listener.changes;
    world->erase("a");
    EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
    EXPECT_EQ(listener.changes, before);

    // A whole subtree at once.
    world->erase("group");
    EXPECT_TRUE(cache->empty());
    // One for a, then four for the group: g1, g2, g3 and deep.
    EXPECT_EQ(removed.size(), 5u);
    EXPECT_EQ(listener.changes, before);

    // Indices were released and are reused, the last released (g2's, erased last) first.
    world->push_back<Body>("again");
    // Indices were given out in order of insertion: a 0, g1 1, g2 2, g3 3, deep 4. The 2 of g2 is
    // taken again before the 0 of a, which was released earlier.
    EXPECT_EQ(world->find<Body>("again")->item_index(cache->id()), 2u);
}

TEST_F(FileCacheTest, ExtractedItemsLeaveTheCacheAndComeBack)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    world->push_back<Body>("a");
    auto* sub = world->push_back<com::Folder>("sub");
    sub->push_back<Body>("b");
    sub->push_back<com::Folder>("deeper")->push_back<Body>("c");
    ASSERT_EQ(cache->size(), 3u);

    // The extracted item is not destroyed by the world, so the caller has to take ownership of the
    // pointer.
    std::unique_ptr<com::ContextItem> a(world->extract("a"));
    EXPECT_FALSE(cache->contains(static_cast<Body*>(a.get())));
    // A mass of 9 passes the predicate, so a leftover subscription would bring the body back and
    // the size would be 3 instead of 2.
    static_cast<Body*>(a.get())->set_mass(9); // no longer followed
    EXPECT_EQ(cache->size(), 2u);

    std::unique_ptr<com::ContextItem> folder(world->extract("sub"));
    EXPECT_TRUE(cache->empty());
    EXPECT_EQ(removed, (std::vector<std::string>{"a", "b", "c"}));
    // The extracted items carry no entry and no subscription: they can be destroyed freely...
    auto* extracted = static_cast<com::Folder*>(folder.get());
    extracted->find<com::Folder>("deeper")->push_back<Body>("unseen");
    EXPECT_EQ(cache->size(), 0u);

    // ...or come back, also into a deeper place, without being subscribed twice.
    world->push_back<com::Folder>("other")->push_back(a.release());
    world->push_back(folder.release());
    // The body a returned first. The folder then brings b from its own level, and c and unseen
    // from the level below.
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"a", "b", "c", "unseen"}));
    // A move inside the watched tree: a lost entry would leave fewer than 4 bodies, a doubled one
    // more.
    world->find<com::Folder>("other")->move_back(world->find("sub"));
    EXPECT_EQ(cache->size(), 4u);
}

TEST_F(FileCacheTest, MovingWithinTheSubtreeKeepsTheItem)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    auto* a = world->push_back<Body>("a");
    auto* sub = world->push_back<com::Folder>("sub");
    sub->move_back(a);
    EXPECT_TRUE(cache->contains(a));
    EXPECT_EQ(cache->size(), 1u);
    // The subscription must survive the move as well as the entry. Without it, the new mass would
    // go unnoticed and the body would stay in the cache.
    a->set_mass(0);
    EXPECT_FALSE(cache->contains(a));
}

TEST_F(FileCacheTest, ContentChangesOfHeldItems)
{
    struct Case {
        bool notify_item_changes;
        int expected_announcements;
    };
    for (Case c : {Case{false, 0}, Case{true, 1}}) {
        // Each round has its own world with the cache inside it, and both go when the round ends.
        // The fixture's lists live on, hence the clear below.
        World w;
        changed.clear();
        BodyCache* cache = make_cache(w.get(), w.get(), c.notify_item_changes);
        auto* body = w->push_back<Body>("a");
        Listener listener(cache);
        // A mass of 3 still passes, so the body stays and the change callback runs either way;
        // only the announcement depends on the flag.
        body->set_mass(3);
        EXPECT_EQ(changed, (std::vector<std::string>{"a"}));
        EXPECT_EQ(listener.changes, c.expected_announcements);
        // Failing the predicate removes it at once, with an announcement.
        body->set_mass(0);
        EXPECT_FALSE(cache->contains(body));
        EXPECT_EQ(listener.changes, c.expected_announcements + 1);
        listener.detach();
    }
}

TEST_F(FileCacheTest, IterationHoldsStillUntilItEnds)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    auto* a = world->push_back<Body>("a");
    auto* b = world->push_back<Body>("b");
    auto* c = world->push_back<Body>("c");
    auto* light = world->push_back<Body>("light", 0);
    Listener listener(cache);
    removed.clear();

    std::vector<std::string> visited;
    cache->for_each([&](Body*& body) {
        visited.push_back(body->name());
        // Everything happens during the visit of a, the first of three held bodies. Since b is
        // still to come, its erasure has to take it out of a walk that is already under way.
        if (body == a) {
            a->set_mass(0);     // fails: held until the end
            light->set_mass(1); // passes: added at the end
            world->push_back<Body>("new");
            world->erase("b"); // leaves at once and is not visited
            EXPECT_EQ(removed, (std::vector<std::string>{"b"}));
            EXPECT_TRUE(cache->contains(a));
            EXPECT_TRUE(cache->iterating());
        }
    });
    // The walk goes on to c across the gap left by b, and the pending light and new are not
    // visited.
    EXPECT_EQ(visited, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(cache->iterating());
    EXPECT_EQ(cache->pending_count(), 0u);
    EXPECT_FALSE(cache->contains(a));
    EXPECT_TRUE(cache->contains(light));
    EXPECT_TRUE(cache->contains(world->find<Body>("new")));
    // With a and b gone, the pending insertions follow c in the order in which they arose.
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"c", "light", "new"}));
    EXPECT_EQ(listener.changes, 1); // one announcement for the whole flush
    (void)b;
    (void)c;
}

TEST_F(FileCacheTest, ItemsThatLeaveWhilePendingAreForgotten)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    auto* host = world->push_back<Body>("host");
    auto* light = world->push_back<Body>("light", 0);
    auto* doomed = world->push_back<Body>("doomed");
    // Declared outside the lambda so that the extracted body outlives the iteration and can be
    // changed after it.
    std::unique_ptr<com::ContextItem> carried;
    cache->for_each([&](Body*& body) {
        if (body != host)
            return;
        light->set_mass(1);                      // pending insertion...
        // The erasure has to cancel the pending insertion too, or the flush would work on a
        // destroyed body.
        world->erase("light");                   // ...of an item that is destroyed
        doomed->set_mass(0);                     // pending removal...
        carried.reset(world->extract("doomed")); // ...of an item that leaves
    });
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"host"}));
    // A mass of 5 would pass the predicate, so the size of 1 shows that no subscription ties the
    // extracted body to the cache.
    static_cast<Body*>(carried.get())->set_mass(5);
    EXPECT_EQ(cache->size(), 1u);
}

TEST_F(FileCacheTest, ThrowingIterationStillFlushesAndRestoresImmediateChanges)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    auto* a = world->push_back<Body>("a");
    auto* light = world->push_back<Body>("light", 0);
    // The very first visit throws, so the insertion of light is still pending when the exception
    // leaves for_each, and the flush has to take place during unwinding.
    EXPECT_THROW(cache->for_each([&](Body*&) {
        light->set_mass(1);
        throw std::runtime_error("callback failed");
    }),
                 std::runtime_error);
    EXPECT_FALSE(cache->iterating());
    EXPECT_TRUE(cache->contains(light));
    // Later changes apply at once again.
    a->set_mass(0);
    EXPECT_FALSE(cache->contains(a));
    // And an item erased after the failed iteration leaves nothing behind.
    world->erase("light");
    EXPECT_TRUE(cache->empty());
}

TEST_F(FileCacheTest, NestedIterationFlushesAtTheOutermostEnd)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    auto* a = world->push_back<Body>("a");
    world->push_back<Body>("b");
    int inner_visits = 0;
    cache->for_each([&](Body*& body) {
        if (body != a)
            return;
        cache->for_each([&](Body*&) { ++inner_visits; });
        a->set_mass(0);
        // This second inner walk still meets a, because the end of an inner walk flushes nothing.
        // Two walks over two bodies make the 4 visits expected below.
        cache->for_each([&](Body*&) { ++inner_visits; });
        EXPECT_TRUE(cache->contains(a));
    });
    EXPECT_EQ(inner_visits, 4);
    EXPECT_FALSE(cache->contains(a));
}

TEST_F(FileCacheTest, WatchingAnotherFolderMovesTheCache)
{
    auto* first = world->push_back<com::Folder>("first");
    auto* second = world->push_back<com::Folder>("second");
    first->push_back<Body>("f");
    second->push_back<Body>("s");
    BodyCache* cache = make_cache(world.get(), first);
    // Switching folders releases the old items through on_remove, so f is reported although it
    // still exists in its folder.
    cache->watch_folder(second);
    EXPECT_EQ(removed, (std::vector<std::string>{"f"}));
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"s"}));
    first->push_back<Body>("ignored");
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_THROW(cache->watch_folder(nullptr), assumption_failure);
}

TEST_F(FileCacheTest, ClearEndsTheWatchingAndTellsTheElements)
{
    BodyCache* cache = make_cache(world.get(), world.get());
    auto* a = world->push_back<Body>("a");
    auto* b = world->push_back<com::Folder>("sub")->push_back<Body>("b");
    Listener listener(cache);
    cache->clear();
    EXPECT_TRUE(cache->empty());
    EXPECT_EQ(cache->watched_folder(), nullptr);
    // Two bodies leave, but the listener hears of it once.
    EXPECT_EQ(listener.changes, 1);
    // No stale entry is left for a later storage at the same address to misread.
    EXPECT_EQ(a->storage_count(), 0u);
    EXPECT_EQ(b->storage_count(), 0u);
    EXPECT_EQ(removed.size(), 2u);
    world->push_back<Body>("later");
    EXPECT_TRUE(cache->empty());
    try {
        // The first clear ended the watching, and clearing with no watched folder is an assumption
        // failure.
        cache->clear();
        FAIL();
    } catch (const assumption_failure& failure) {
        std::string text = failure.what();
        // The message is checked as well as the type: it must name the lambda inside clear_impl
        // and, in the next check, the cache type with its namespace and template argument.
        EXPECT_NE(text.find("::clear_impl::<lambda_1>::operator ()} : Assumption failure."), std::string::npos) << text;
        EXPECT_NE(text.find("utils::FileCache<cache_test::Body>"), std::string::npos) << text;
    }
    // Watching again starts over with fresh indices.
    cache->watch_folder(world.get());
    EXPECT_EQ(a->item_index(cache->id()), 0u);
    listener.detach();
}

TEST_F(FileCacheTest, ErasingTheWatchedFolderEmptiesACacheOutsideIt)
{
    auto* home = world->push_back<com::Folder>("home");
    auto* watched = world->push_back<com::Folder>("watched");
    watched->push_back<com::Folder>("sub")->push_back<Body>("a");
    // The cache lives in a sibling of the watched folder, so it survives the erasure below and
    // must forget the folder by itself.
    BodyCache* cache = make_cache(home, watched);
    Listener listener(cache);
    world->erase("watched");
    EXPECT_TRUE(cache->empty());
    EXPECT_EQ(cache->watched_folder(), nullptr);
    EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
    EXPECT_THROW(cache->clear(), assumption_failure);
    listener.detach();
}

TEST_F(FileCacheTest, ErasingTheCacheLetsGoOfEverything)
{
    auto* watched = world->push_back<com::Folder>("watched");
    auto* a = watched->push_back<Body>("a");
    make_cache(world.get(), watched);
    // The world owns the cache, so this destroys it while the watched folder and its body live on.
    world->erase("bodies.cache");
    EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
    EXPECT_EQ(a->storage_count(), 0u);
    // Nobody is subscribed any more: items and folders can go without failing their checks.
    EXPECT_TRUE(a->registered_on_content_changed().empty());
    world->erase("watched");
}

TEST_F(FileCacheTest, CacheInsideTheFolderItWatchesGoesWithIt)
{
    auto* level = world->push_back<com::Folder>("level");
    level->push_back<Body>("a");
    BodyCache* cache = make_cache(level, level);
    // A second cache in the same folder is not a body and is passed over.
    auto* all = level->push_back<BodyCache>(utils::no_index, "all.cache");
    all->watch_folder(level);
    EXPECT_EQ(cache->size(), 1u);
    EXPECT_EQ(all->size(), 1u);
    // The body carries one entry for each cache that holds it.
    EXPECT_EQ(level->find<Body>("a")->storage_count(), 2u);
    world->erase("level");
    // Only the first cache was given the recording callbacks, so a is listed once although two
    // caches release it.
    EXPECT_EQ(removed, (std::vector<std::string>{"a"}));
}

TEST_F(FileCacheTest, CopiesOfTheFolderLeaveTheCacheOut)
{
    auto* level = world->push_back<com::Folder>("level");
    level->push_back<Body>("a");
    make_cache(level, level);
    auto* copy = static_cast<com::Folder*>(world->copy_back(level, "copy"));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->find("bodies.cache"), nullptr);
    // The body shows that the folder's contents were copied, so the absent cache was left out on
    // purpose and not for want of copying.
    EXPECT_NE(copy->find("a"), nullptr);
}

TEST_F(FileCacheTest, SubtreeCopiedInIsCachedOnce)
{
    auto* source = world->push_back<com::Folder>("source");
    source->push_back<Body>("a");
    source->push_back<com::Folder>("sub")->push_back<Body>("b");
    auto* target = world->push_back<com::Folder>("target");
    // The source lies outside the watched target, so only the copied bodies can appear in the
    // cache.
    BodyCache* cache = make_cache(world.get(), target);
    Listener listener(cache);
    auto* copy = static_cast<com::Folder*>(target->copy_back(source, "copy"));
    EXPECT_EQ(names(*cache), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(cache->contains(copy->find<Body>("a")));
    // The number of announcements for a copied subtree is left open; one is the minimum.
    EXPECT_GE(listener.changes, 1);
    target->erase("copy");
    EXPECT_TRUE(cache->empty());
    listener.detach();
}

TEST_F(FileCacheTest, DestroyedWhileWatchingLetsGo)
{
    auto* a = world->push_back<Body>("a");
    {
        // Belongs to this block and to no folder, so its destructor alone has to release a body
        // that outlives it.
        BodyCache cache(utils::no_index, "loose.cache");
        cache.watch_folder(world.get());
        EXPECT_TRUE(cache.contains(a));
    }
    EXPECT_EQ(a->storage_count(), 0u);
    EXPECT_TRUE(a->registered_on_content_changed().empty());
}

} // namespace
