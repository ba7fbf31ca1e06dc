// The layout kept by patching the flat arrays where the tree changed against the one resolved
// from scratch, after every round of a seeded sequence of changes.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/detail/draw_layout.hpp"
#include "gfx/detail/layout_cache.hpp"
#include "gfx/detail/layout_watcher.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "renderer_testing.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace renderer_testing;
using gfx::detail::CollectionLayout;
using gfx::detail::DrawRecord;
using gfx::detail::WalkStep;

// Compares by content, following each step to its record, because patching may leave records and
// frames at other indices than a fresh resolve does: a step may point at record 7 in one layout
// and record 3 in the other. The ASSERT macros return from this function only, so the caller has
// to look for fatal failures itself.
void expect_same_layout(const CollectionLayout& kept, const CollectionLayout& fresh)
{
    // Equal sizes come first, since the loop indexes both layouts with the same i.
    ASSERT_EQ(kept.steps.size(), fresh.steps.size());
    ASSERT_EQ(kept.records.size(), fresh.records.size());
    // objects runs parallel to records: entry n of both belongs to the same object, which the loop
    // checks through a.object.
    ASSERT_EQ(kept.objects.size(), kept.records.size());
    ASSERT_EQ(kept.frames.size(), fresh.frames.size());
    EXPECT_EQ(kept.only_frame_links, fresh.only_frame_links);
    for (std::size_t i = 0; i < kept.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const WalkStep& a = kept.steps[i];
        const WalkStep& b = fresh.steps[i];
        ASSERT_EQ(a.kind, b.kind);
        // A scissor step is compared by the scissor it holds and has no record to follow.
        if (a.kind == WalkStep::SCISSOR) {
            EXPECT_EQ(a.scissor.get(), b.scissor.get());
            continue;
        }
        ASSERT_LT(a.object, kept.records.size());
        const DrawRecord& x = kept.records[a.object];
        const DrawRecord& y = fresh.records[b.object];
        EXPECT_EQ(x.object, y.object);
        EXPECT_EQ(kept.objects[a.object]->object.get(), x.object);
        EXPECT_EQ(x.material, y.material);
        EXPECT_EQ(x.buffer, y.buffer);
        EXPECT_EQ(x.lights, y.lights);
        EXPECT_EQ(x.plain, y.plain);
        ASSERT_EQ(x.frame_count, y.frame_count);
        // The frames of a record are a slice of one shared array. With first_frame 4 and
        // frame_count 3, the array needs at least 7 entries.
        ASSERT_LE(x.first_frame + x.frame_count, kept.frames.size());
        for (std::uint32_t k = 0; k < x.frame_count; ++k)
            EXPECT_EQ(kept.frames[x.first_frame + k], fresh.frames[y.first_frame + k]) << "frame " << k;
    }
}

// Changes of every kind the layout hears, at random places of a small tree.
class ChangingTree {
public:
    ChangingTree(com::Folder& collection_, gfx::Material* a, gfx::Material* b, gfx::Buffer* buffer_)
        : collection(collection_), materials{a, b}, buffer(buffer_)
    {
    }

    // Makes at most one change. Of the 11 equally likely picks, 0 to 6 alter the tree's structure
    // or scissors and the other four go to change_object. Some picks do nothing, for example when
    // the chosen folder has no subfolders.
    void change(std::mt19937& random)
    {
        // The distribution includes both ends, hence count - 1. A count of 0 would wrap around to
        // a huge bound, so callers make sure that there is something to pick from.
        const auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        // Gathered anew for every change, because the one before may have erased or moved folders.
        // The list of folders holds at least the collection itself.
        std::vector<com::Folder*> folders;
        std::vector<com::Folder*> objects;
        gather(&collection, folders, objects);
        com::Folder* folder = folders[pick(folders.size())];
        // The counter never goes back, so a new name cannot meet one that is already in the tree.
        const std::string name = "n" + std::to_string(made++);
        switch (pick(11)) {
        case 0:
            add_frame(gfx::object_system()->insert_object(path_of(folder, name), material(random), buffer));
            break;
        case 1:
            add_frame(gfx::object_system()->insert_object_front(path_of(folder, name), material(random), buffer));
            break;
        case 2: {
            const std::vector<com::Folder*>& siblings = folder->subfolders();
            if (siblings.empty())
                break;
            // Places an empty folder in front of a random sibling first, then gives insert_object
            // the same path. This reaches positions in the middle, which inserting at the front or
            // back does not.
            folder->insert_before<com::Folder>(siblings[pick(siblings.size())]->name(), name);
            add_frame(gfx::object_system()->insert_object(path_of(folder, name), material(random), buffer));
            break;
        }
        case 3:
            folder->push_back<com::Folder>(name);
            break;
        case 4:
            // The collection stays, since the cache and this class both hold on to it.
            if (folder != &collection)
                folder->folder()->erase(folder);
            break;
        case 5: {
            com::Folder* to = folders[pick(folders.size())];
            // Rules out moving a folder into itself or below itself, and into a parent that has a
            // child of that name. The last condition also excludes the current parent, so a move
            // always changes the parent.
            if (folder == &collection || to == folder || to->is_under(folder) || to->contains(folder->name()))
                break;
            if (pick(2) == 0)
                to->move_front(folder);
            else
                to->move_back(folder);
            break;
        }
        // Toggles the scissor: one that exists is erased, otherwise one is inserted. The width
        // grows with made, so later rectangles differ from earlier ones.
        case 6:
            if (auto* scissor = gfx::ObjectSystem::get_scissor_file(folder))
                folder->erase(scissor);
            else
                gfx::object_system()->insert_scissor_file(folder, glm::uvec4(0, 0, 10 + made, 10));
            break;
        default:
            change_object(random, objects, name);
        }
    }

private:
    void change_object(std::mt19937& random, const std::vector<com::Folder*>& objects, const std::string& name)
    {
        if (objects.empty())
            return;
        const auto pick = [&random](std::size_t count) {
            return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
        };
        com::Folder* object = objects[pick(objects.size())];
        // Not null, because gather lists a folder as an object only if it has frames.
        com::Folder* frames = gfx::ObjectSystem::get_frames(object);
        switch (pick(5)) {
        case 0:
            if (!frames->links().empty())
                frames->links()[pick(frames->links().size())]->set_target(make_frame("f" + name));
            break;
        case 1:
            add_frame(object);
            break;
        case 2:
            // The last link is kept, so objects made here, which start with one frame, never run
            // out of them.
            if (frames->links().size() > 1)
                frames->erase(frames->links().front());
            break;
        case 3:
            gfx::object_system()->set_material(object, material(random));
            break;
        // A walked child of the object before its draw.
        default:
            object->insert_before<com::Folder>("frames", name);
            break;
        }
    }

    gfx::Material* material(std::mt19937& random) { return materials[random() % 2]; }
    void add_frame(com::Folder* object)
    {
        gfx::object_system()->push_frame_back(object, make_frame("f" + std::to_string(made++)), "");
    }

    // Climbs from the folder to the objects folder and puts each name in front: for folder n3 in
    // "patched" and name n7 the result is {"patched", "n3", "n7"}. The folder has to lie under the
    // objects folder, or the climb would not meet its end.
    std::vector<std::string> path_of(com::Folder* folder, const std::string& name) const
    {
        std::vector<std::string> path{name};
        for (com::Folder* at = folder; at != gfx::object_system()->get_objects_folder(); at = at->folder())
            path.insert(path.begin(), at->name());
        return path;
    }

    // Collects parents before children. An object goes into both lists, so it can also become the
    // parent of new objects. Folders that the layout passes over, and "frames", are left out
    // together with all below them.
    static void gather(com::Folder* folder, std::vector<com::Folder*>& folders, std::vector<com::Folder*>& objects)
    {
        folders.push_back(folder);
        if (gfx::ObjectSystem::get_frames(folder) != nullptr)
            objects.push_back(folder);
        for (com::Folder* child : folder->subfolders())
            if (!gfx::detail::passed_over(*child) && child->name() != "frames")
                gather(child, folders, objects);
    }

    com::Folder& collection;
    gfx::Material* materials[2];
    gfx::Buffer* buffer;
    int made = 0;
};

class LayoutPatching : public SceneTest {};

TEST_F(LayoutPatching, EveryRoundOfChangesLeavesTheLayoutAFreshResolveGives)
{
    com::Folder* collection = objects().push_back<com::Folder>(std::string("patched"));
    // Made while the collection is still empty, so everything that follows reaches it as a change.
    gfx::detail::LayoutCache cache(collection);
    ChangingTree tree(*collection, unlit("red", {1, 0, 0}), unlit("blue", {0, 0, 1}), quad(0.5f));
    // The fixed seed repeats the same changes on each run, so the round named in a failure's trace
    // can be reached again.
    std::mt19937 random(20261228);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // One to four changes pass between two looks at the layout, so the cache also has to cope
        // with several changes at once.
        for (std::uint32_t k = 1 + random() % 4; k > 0; --k)
            tree.change(random);
        // The fresh resolve needs a watcher too; this one lasts for the round and its callback
        // does nothing.
        gfx::detail::LayoutWatcher watcher([] {});
        const CollectionLayout fresh = gfx::detail::resolve_collection(collection, watcher, 0);
        expect_same_layout(cache.layout(), fresh);
        // Later rounds build on this one, so after a mismatch they would only repeat it.
        if (HasFatalFailure())
            return;
    }
    // The tree grew and shrank on the way.
    EXPECT_GT(cache.layout().records.size(), 5u);
}

} // namespace
