/*
 * Checks the life of the folder that a com::System manages beside itself. Placing the system in a
 * parent folder walks its path from there, creating or taking over the folder at the end, and
 * erasing the system erases that folder too. Moving or extracting the system carries this
 * ownership to the new parent. The tests compare system->folder() with what the parent finds by
 * name, and the Tree fixture empties the root at the end.
 */
#include <memory>
#include <vector>

#include "com/library.hpp"
#include "com/system.hpp"
#include "helpers.hpp"
#include "utils/assumptions.hpp"

namespace {

using com::Folder;
using com::System;

using SystemTree = items_test::Tree;

TEST_F(SystemTree, CreatesItsFolderBesideItselfAndErasesIt)
{
    Folder* module = root.push_back<Folder>("module");
    auto* system = module->push_back<System>("caches.lib", std::vector<std::string>{"caches"});
    // The folder is there as soon as push_back returns, without a further call.
    ASSERT_NE(system->folder(), nullptr);
    EXPECT_EQ(system->folder(), module->find("caches"));
    // System has its own folder() for the managed folder, which hides the one of com::ContextItem.
    // The qualified call is needed to get the parent.
    EXPECT_EQ(system->ContextItem::folder(), module);
    // The file makes sure that erasing the system also removes a folder that is not empty.
    system->folder()->push_back<com::File>("inside");
    module->erase("caches.lib");
    EXPECT_EQ(module->find("caches"), nullptr);
    EXPECT_TRUE(module->empty());
}

TEST_F(SystemTree, TakesOverAnExistingFolder)
{
    Folder* module = root.push_back<Folder>("module");
    Folder* existing = module->push_back<Folder>("input");
    existing->push_back<com::File>("kept");
    auto* system = module->push_back<System>("input_system.lib", std::vector<std::string>{"input"});
    // Same object, not a new folder of the same name, so pointers to it and its content stay good.
    EXPECT_EQ(system->folder(), existing);
    EXPECT_NE(existing->find("kept"), nullptr);
    module->erase("input_system.lib");
    // Taking over means owning: the folder goes with the system although it stood there first, and
    // "kept" goes with it.
    EXPECT_EQ(module->find("input"), nullptr);
}

TEST_F(SystemTree, RefusesPathsThatDoNotEndBelowIt)
{
    Folder* module = root.push_back<Folder>("module");
    // A path has to end at a folder below the parent. {"..", "elsewhere"} names a real folder, but
    // it lies beside "module" and not in it, so it is refused as well.
    for (std::vector<std::string> path : {std::vector<std::string>{}, {"."}, {".."}, {"..", "elsewhere"}, {"/"}}) {
        EXPECT_THROW(module->push_back<System>("bad.lib", path), assumption_failure) << path.size();
        // The failed system stays where it was placed, without a folder, and can be erased.
        auto* system = module->find<System>("bad.lib");
        ASSERT_NE(system, nullptr);
        EXPECT_EQ(system->folder(), nullptr);
        // Erasing frees the name, so the next round finds its own "bad.lib" and not the one left
        // by this round.
        module->erase("bad.lib");
    }
    // Folders that the walk created stay.
    EXPECT_NE(root.find("elsewhere"), nullptr);
}

TEST_F(SystemTree, NestedPathErasesOnlyItsOwnFolder)
{
    Folder* module = root.push_back<Folder>("module");
    // The walk creates both folders, but the system owns only the last one, "inner".
    auto* system = module->push_back<System>("deep.lib", std::vector<std::string>{"outer", "inner"});
    Folder* outer = module->find<Folder>("outer");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(system->folder(), outer->find("inner"));
    outer->push_back<com::File>("neighbour");
    module->erase("deep.lib");
    EXPECT_EQ(outer->find("inner"), nullptr);
    // "outer" is left standing with its other content, even though it came into being for this
    // system.
    EXPECT_NE(outer->find("neighbour"), nullptr);
}

TEST_F(SystemTree, ReleaseRefusesAFolderThatWasMovedAway)
{
    Folder* module = root.push_back<Folder>("module");
    auto* system = module->push_back<System>("worlds.lib", std::vector<std::string>{"worlds"});
    Folder* worlds = system->folder();
    // Moving keeps the object, so worlds stays a usable pointer while the folder is no longer
    // below the system's parent.
    root.move_back(worlds);
    // The system erases its folder only where it expects it. A folder found elsewhere stops the
    // erase before anything is removed.
    EXPECT_THROW(module->erase("worlds.lib"), assumption_failure);
    EXPECT_NE(root.find("worlds"), nullptr); // nothing was erased
    // The failed erase left the system in place; let it go with its folder back below it.
    module->move_back(worlds);
    module->erase("worlds.lib");
    EXPECT_EQ(module->find("worlds"), nullptr);
}

TEST_F(SystemTree, ErasingTheHolderAfterTheFolderWentFirst)
{
    // The folder stands before the system, so erasing the holder destroys it first.
    Folder* module = root.push_back<Folder>("module");
    module->push_back<Folder>("input");
    auto* system = module->push_back<System>("input_system.lib", std::vector<std::string>{"input"});
    ASSERT_NE(system->folder(), nullptr);
    // By the time the system is destroyed its folder is already gone, so its cleanup must not
    // reach for it.
    EXPECT_NO_THROW(root.erase("module"));
    EXPECT_TRUE(root.empty());
}

TEST_F(SystemTree, MovedSystemTakesItsFolderAlong)
{
    Folder* first = root.push_back<Folder>("first");
    Folder* second = root.push_back<Folder>("second");
    auto* system = first->push_back<System>("worlds.lib", std::vector<std::string>{"worlds"});
    system->folder()->push_back<com::File>("world");

    // Within its folder the system keeps its folder and what is in it.
    first->push_front<com::File>("neighbour");
    // A move within the same parent also takes the system out and places it again, so it must not
    // cost the folder its content.
    first->move_front(system);
    ASSERT_NE(system->folder(), nullptr);
    EXPECT_EQ(system->folder(), first->find("worlds"));
    EXPECT_NE(system->folder()->find("world"), nullptr);

    // Elsewhere it owns a folder there and no longer the one it left.
    second->move_back(system);
    // Only the managed folder leaves "first". The unrelated "neighbour" stays.
    EXPECT_EQ(first->find("worlds"), nullptr);
    EXPECT_NE(first->find("neighbour"), nullptr);
    ASSERT_NE(system->folder(), nullptr);
    EXPECT_EQ(system->folder(), second->find("worlds"));

    // Extracted and placed again: the same.
    std::unique_ptr<com::ContextItem> held(second->extract("worlds.lib"));
    ASSERT_EQ(held.get(), system);
    first->push_back(held.release());
    // Checked after the second placement: the folder in "second" must not outlast the system's
    // stay there.
    EXPECT_EQ(second->find("worlds"), nullptr);
    EXPECT_EQ(system->folder(), first->find("worlds"));
    first->erase("worlds.lib");
    EXPECT_EQ(first->find("worlds"), nullptr);
}

TEST(Library, IsAPlainNamedFile)
{
    // The library needs no tree: it is built on its own and has just a name and the file flag.
    com::Library library("loader.lib");
    EXPECT_EQ(library.name(), "loader.lib");
    EXPECT_TRUE(library.is_file());
}

} // namespace
