/*
 * Tests caches that live as files in a folder tree, and the system object that creates and erases
 * them there. The first test uses a cache directly and counts its change notices through a
 * Listener. The others build a small tree in which the system sits in "phx" and the cached bodies
 * in "level", then check which bodies each cache picks up and what bad names or null folders do to
 * the tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cache_test_items.hpp"
#include "utils/assumptions.hpp"
#include "utils/cache.hpp"
#include "utils/cache_system.hpp"

namespace {

using namespace cache_test;

TEST(Cache, InsertAnnouncesAndEraseDoesNot)
{
    World world;
    auto* cache = world->push_back<utils::Cache<Body>>(utils::no_index, "plain.cache");
    Body a("a"), b("b");
    Listener listener(cache);
    cache->insert(&a);
    cache->insert_impl(&b);
    EXPECT_EQ(listener.changes, 1);
    cache->erase(0);
    EXPECT_EQ(listener.changes, 1);
    // Clearing gives one notice for the whole cache. It is also needed before the end of the test,
    // because a and b are destroyed before world, which still owns the cache.
    cache->clear();
    EXPECT_EQ(listener.changes, 2);
    EXPECT_EQ(b.storage_count(), 0u);
    listener.detach();
}

// world owns the tree and the other members only point into it. They dangle once a test erases the
// folder concerned, so the tests do that last.
struct CacheSystemTest : ::testing::Test {
    CacheSystemTest()
    {
        phx = world->push_back<com::Folder>("phx");
        system = phx->push_back<utils::CacheSystem>();
        level = world->push_back<com::Folder>("level");
    }
    World world;
    com::Folder* phx;
    utils::CacheSystem* system;
    com::Folder* level;
};

TEST_F(CacheSystemTest, IsALibraryWithItsFolder)
{
    EXPECT_EQ(system->name(), "cache_system.lib");
    // The system comes before the "caches" folder, which appears in phx without the test adding
    // it.
    EXPECT_EQ(phx->items().front(), system);
    ASSERT_NE(phx->find<com::Folder>("caches"), nullptr);
    EXPECT_EQ(system->folder(), phx->find<com::Folder>("caches"));
    world->erase("phx");
    EXPECT_EQ(world->find("phx"), nullptr);
}

TEST_F(CacheSystemTest, CreatesCachesInTheNamedFolderAndErasesThem)
{
    level->push_back<Body>("a");
    level->push_back<Body>("asleep", 0);
    // Both bodies are in the folder before the caches exist, so they must be picked up at
    // creation. The predicate accepts "a" with its default mass of 1 and rejects "asleep" with 0.
    auto* awake = system->insert_file_cache<Body>("awake.cache", level, level, false,
                                                  [](utils::IStorage*, Body* body) { return body->mass > 0; });
    auto* all = system->insert_file_cache<Body>("all.cache", level, level, false);
    EXPECT_EQ(level->items().back(), all);
    EXPECT_EQ(awake->folder(), level);
    EXPECT_EQ(awake->id(),
              static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(static_cast<utils::IStorage*>(awake))));
    EXPECT_EQ(names(*awake), (std::vector<std::string>{"a"}));
    EXPECT_EQ(names(*all), (std::vector<std::string>{"a", "asleep"}));
    // The caches went into the folder named in the call, not into the system's own.
    EXPECT_TRUE(system->folder()->empty());

    // A taken name is refused and adds nothing.
    EXPECT_THROW(system->insert_file_cache<Body>("all.cache", level, level, false), assumption_failure);
    // Two bodies and two caches; the refused call left no third cache behind.
    EXPECT_EQ(level->size(), 4u);
    EXPECT_THROW(system->insert_file_cache<Body>("x.cache", nullptr, level, false), assumption_failure);
    EXPECT_THROW(system->insert_file_cache<Body>("x.cache", level, nullptr, false), assumption_failure);
    EXPECT_EQ(level->find("x.cache"), nullptr);

    system->erase_file_cache(level, "absent.cache");
    system->erase_file_cache(level, "a"); // not a cache: left alone
    EXPECT_EQ(level->size(), 4u);
    system->erase_file_cache(level, "awake.cache");
    EXPECT_EQ(level->find("awake.cache"), nullptr);
    // The body was in both caches, so erasing one must take away exactly one of its two entries.
    EXPECT_EQ(level->find<Body>("a")->storage_count(), 1u);
    EXPECT_THROW(system->erase_file_cache(nullptr, "all.cache"), assumption_failure);
    world->erase("level");
}

} // namespace
