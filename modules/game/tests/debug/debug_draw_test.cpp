/*
 * Checks the debug drawers against a real graphics context and navigation scene by comparing what
 * they leave in the engine's folders with what the navigation queries return. The helpers look up
 * buffers, materials and objects by name, so a case can tell an erased object from a buffer or
 * material that is still there. DebugLines is tested first, down to pixels read back from the
 * window, because the navmesh and volume drawers expose their output as DebugLines too. The
 * environment is registered during static initialisation, and the cases share its folder tree, so
 * names and scenes must be cleaned up or kept distinct between them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/math_file.hpp"
#include "game/debug/debug_lines.hpp"
#include "game/debug/navmesh_debug_draw.hpp"
#include "game/debug/segments.hpp"
#include "game/debug/volume_debug_draw.hpp"
#include "game/index.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gl_testing/environment.hpp"
#include "nav/index.hpp"
#include "nav/inputs/geometry.hpp"
#include "nav/inputs/navmesh_config.hpp"
#include "nav/items/navmesh_node.hpp"
#include "nav/items/volume_node.hpp"
#include "nav/scene/navigation_system.hpp"
#include "nav/scene/scene_navigation.hpp"
#include "osi/gl.hpp"

namespace {

// The engine's modules, nav, and the bare game folder the drawers hang their frames in.
const auto* const environment = gl_testing::add_environment(
    {gl_testing::lfs(), gl_testing::com(), gl_testing::gfx(), osi::Module{nav::boot, nav::shutdown},
     osi::Module{[](com::Folder* root) { root->push_back<com::Folder>(std::string("game")); },
                 [](com::Folder* root) { root->erase("game"); }}});

// Returns null when no buffer has that name, which the cases use as proof that nothing was
// created.
com::ContextItem* buffer_named(const std::string& name)
{
    return gfx::buffer_system()->get_buffers_folder()->locate({"game", name});
}

// The cast gives null both for a missing item and for one of another type, so test the result
// before handing it to colour_of, which dereferences it unchecked.
gfx::Material* material_named(const std::string& name)
{
    return dynamic_cast<gfx::Material*>(gfx::material_system()->get_materials_folder()->locate({"game", name}));
}

glm::vec3 colour_of(const gfx::Material* material)
{
    return material->get_uniforms()->find<com::MathFile<glm::vec3>>("color")->get();
}

com::ContextItem* object_named(const std::string& name)
{
    return gfx::object_system()->get_objects_folder()->locate({"game", name});
}

// Counts end points, not segments: two separate segments give 4. A missing buffer or missing
// positions count as 0.
std::size_t point_count(const gam::DebugLines& lines)
{
    return lines.buffer() && lines.buffer()->get_positions() ? lines.buffer()->get_positions()->size() : 0;
}

} // namespace

TEST(DebugLines, PolylineSegments)
{
    const glm::vec3 a{0, 0, 0}, b{1, 0, 0}, c{1, 2, 0};
    struct Case {
        std::vector<glm::vec3> polyline, segments;
    };
    // Each inner point ends one segment and starts the next, so n points become 2(n-1): a, b, c
    // gives a, b, b, c. No points, or a single one, give an empty list.
    for (const Case& t : std::vector<Case>{{{}, {}}, {{a}, {}}, {{a, b}, {a, b}}, {{a, b, c}, {a, b, b, c}}})
        EXPECT_EQ(gam::to_segments(t.polyline), t.segments);
}

TEST(DebugLines, NothingHappensUnconfiguredOrWithoutEverHavingLines)
{
    gam::DebugLines unconfigured;
    // Lines given before configure are dropped, not kept for later.
    unconfigured.set_lines({{0, 0, 0}, {1, 0, 0}});
    EXPECT_TRUE(unconfigured.is_empty());

    gam::DebugLines lines;
    // Configuring alone creates neither buffer nor frame folder; the null checks at the end of the
    // case depend on that.
    lines.configure(gam::game_folder(), "never", {1, 0, 0}, "game");
    // An empty list on an object never made clears nothing (there is no object to erase).
    EXPECT_NO_THROW(lines.set_lines({}));
    EXPECT_NO_THROW(lines.clear());
    EXPECT_TRUE(lines.is_empty());
    EXPECT_EQ(buffer_named("never"), nullptr);
    EXPECT_EQ(gam::game_folder()->find("never"), nullptr);
}

TEST(DebugLines, ObjectComesAndGoesWhileBufferAndMaterialStay)
{
    // Declared outside the block so the address can still be compared once the first DebugLines is
    // gone.
    com::ContextItem* first_buffer = nullptr;
    {
        gam::DebugLines lines;
        lines.configure(gam::game_folder(), "wire", {1, 0, 0}, "game");
        lines.set_lines({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        ASSERT_FALSE(lines.is_empty());
        EXPECT_EQ(lines.render_object(), object_named("wire"));
        EXPECT_EQ(point_count(lines), 4u);
        EXPECT_NE(gam::game_folder()->find<com::Folder>("wire"), nullptr);
        first_buffer = buffer_named("wire");
        ASSERT_NE(first_buffer, nullptr);
        ASSERT_NE(material_named("wire_mat"), nullptr);
        // New points replace the old ones in the same buffer.
        lines.set_lines({{0, 0, 0}, {2, 0, 0}});
        EXPECT_EQ(point_count(lines), 2u);
        lines.set_lines({});
        EXPECT_TRUE(lines.is_empty());
        EXPECT_EQ(object_named("wire"), nullptr);
        EXPECT_EQ(gam::game_folder()->find("wire"), nullptr);
        // Lines are set again so the destructor has an object and a folder to remove; after the
        // empty list above, the checks below would pass without it.
        lines.set_lines({{0, 0, 0}, {1, 0, 0}});
    }
    // The destructor removed object and frame folder.
    EXPECT_EQ(object_named("wire"), nullptr);
    EXPECT_EQ(gam::game_folder()->find("wire"), nullptr);
    EXPECT_EQ(buffer_named("wire"), first_buffer);

    gam::DebugLines again;
    // The same name with another colour must find the old buffer again, yet turn the existing
    // material from red to blue.
    again.configure(gam::game_folder(), "wire", {0, 0, 1}, "game");
    again.set_lines({{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(again.buffer(), first_buffer);
    EXPECT_EQ(colour_of(material_named("wire_mat")), glm::vec3(0, 0, 1));
}

namespace {

// Rows of the window's back buffer in column x that hold the colour.
int rows_with_colour(int x, const glm::ivec3& rgb)
{
    // One column of 768 pixels at 4 bytes each, 3072 bytes in all.
    std::vector<std::uint8_t> column(768 * 4);
    // Framebuffer 0 is the window itself; without this bind the read could come from whichever
    // framebuffer was bound last.
    osi::gl_call(glBindFramebuffer, GL_READ_FRAMEBUFFER, 0u);
    osi::gl_call(glReadBuffer, static_cast<GLenum>(GL_BACK));
    // Keeps the one-pixel rows tightly packed, as the y * 4 index below expects; an alignment of 8
    // would pad each row to 8 bytes.
    osi::gl_call(glPixelStorei, GL_PACK_ALIGNMENT, 1);
    osi::gl_call(glReadPixels, x, 0, 1, 768, GL_RGBA, GL_UNSIGNED_BYTE, column.data());
    int rows = 0;
    for (int y = 0; y < 768; ++y) {
        const std::uint8_t* p = &column[static_cast<std::size_t>(y) * 4];
        // The comparison adds 0 or 1. Each channel may be off by 2 to allow for rounding, and
        // alpha is ignored.
        rows += std::abs(p[0] - rgb.r) <= 2 && std::abs(p[1] - rgb.g) <= 2 && std::abs(p[2] - rgb.b) <= 2;
    }
    return rows;
}

// A camera 10 m above the origin looking down, so a line along x crosses the middle column.
void look_down()
{
    // Folder and frame are looked up before being made, so repeated calls reuse one camera instead
    // of adding another.
    com::Folder* holder = gam::game_folder()->find<com::Folder>("camera");
    if (!holder)
        holder = gam::game_folder()->push_back<com::Folder>(std::string("camera"));
    auto* frame = holder->find<com::Frame>(com::Frame::default_name);
    if (!frame)
        frame = holder->push_back<com::Frame>();
    frame->set_origin({0, 0, 10});
    gfx::camera_system()->set_frame(frame);
}

} // namespace

TEST(DebugLines, WireIsDrawnInItsColourAtItsWidth)
{
    look_down();
    gam::DebugLines lines;
    lines.configure(gam::game_folder(), "wide", {0.2f, 0.6f, 1.0f}, "game");
    lines.set_lines({{-3, 0, 0}, {3, 0, 0}});
    // The float colour scaled to bytes: 0.2 * 255 = 51, 0.6 * 255 = 153, 1.0 * 255 = 255.
    const glm::ivec3 colour{51, 153, 255};
    for (const float width : {3.0f, 1.0f}) {
        // Without a clear on each turn, the 3 rows of the wide line would still be there when the
        // width of 1 is counted. The zero check confirms the column starts without the colour.
        gfx::renderer()->clear_render_buffers(false);
        EXPECT_EQ(rows_with_colour(512, colour), 0);
        lines.draw(width);
        EXPECT_EQ(rows_with_colour(512, colour), static_cast<int>(width)) << "width " << width;
    }
    // The width is set through a static call and outlives this case, so it is put back to 1.
    gfx::Renderer::configure_line_width(1.0f);
}

namespace {

nav::SceneNavigation* flat_scene()
{
    nav::SceneNavigation* scene = nav::navigation_system()->create_scene_nav("debug_draw");
    // A 20 by 20 square at z = 0, split along the diagonal from corner 0 to corner 2. Both
    // triangles run counter-clockwise seen from above.
    scene->create_mesh_data("ground", {-10, -10, 0, 10, -10, 0, 10, 10, 0, -10, 10, 0}, {0, 1, 2, 0, 2, 3});
    return scene;
}

// Erases the flat scene at the end of a case, so the next one makes it again.
struct FlatSceneErased {
    ~FlatSceneErased()
    {
        // Looked up by name rather than held as a pointer, so a case that has already erased the
        // scene itself leaves nothing to do here.
        if (nav::SceneNavigation* scene = nav::navigation_system()->find_scene_nav("debug_draw"))
            scene->folder()->erase(scene);
    }
};

nav::NavmeshNode* flat_navmesh()
{
    nav::SceneNavigation* scene = flat_scene();
    nav::NavmeshNode* navmesh = scene->create_navmesh("ground_mesh");
    navmesh->geometry()->add_geometry(scene->find_mesh_data("ground"), "walkable");
    // Geometry and settings have to be in place before generate, which builds the mesh from them.
    navmesh->config()->settings().cell_size = 0.5f;
    navmesh->generate();
    return navmesh;
}

} // namespace

TEST(NavmeshDebugDraw, WireOnceAndPathsSearchedAtEveryCall)
{
    // Declared first and so destroyed last, after the drawers that refer to the scene's navmesh.
    const FlatSceneErased erased;
    nav::NavmeshNode* navmesh = flat_navmesh();
    {
        gam::NavmeshDebugDraw drawer(navmesh, "nm");
        drawer.show_wire(true, {1, 0, 0});
        std::vector<glm::vec3> edges;
        navmesh->debug_lines(edges);
        ASSERT_FALSE(edges.empty());
        EXPECT_EQ(point_count(drawer.wire()), edges.size());
        // The wire is built once: a second call with green leaves the material red.
        drawer.show_wire(true, {0, 1, 0});
        EXPECT_EQ(colour_of(material_named("nm_wire_mat")), glm::vec3(1, 0, 0));

        drawer.show_path(true, {-8, -8, 0}, {8, 8, 0});
        EXPECT_EQ(point_count(drawer.path()), gam::to_segments(navmesh->find_path({-8, -8, 0}, {8, 8, 0})).size());
        // Guards the comparison above, which would also hold if both searches found nothing.
        EXPECT_GE(point_count(drawer.path()), 2u);
        EXPECT_EQ(colour_of(material_named("nm_path_mat")), glm::vec3(1.0f, 0.4f, 0.7f));
        // No path to a point far off the mesh: the old path goes, drawing still works.
        drawer.show_path(true, {-8, -8, 0}, {500, 500, 40});
        EXPECT_TRUE(drawer.path().is_empty());
        look_down();
        EXPECT_NO_THROW(drawer.draw());
    }
    EXPECT_EQ(object_named("nm_wire"), nullptr);
    EXPECT_EQ(gam::game_folder()->find("nm_wire"), nullptr);
    // As with plain DebugLines, the buffer outlasts the drawer while object and folder go.
    EXPECT_NE(buffer_named("nm_wire"), nullptr);

    // A drawer over a null navmesh accepts every call and stays empty.
    gam::NavmeshDebugDraw missing(nullptr, "none");
    missing.show_wire(true, {1, 1, 1});
    missing.show_path(true, {0, 0, 0}, {1, 1, 0});
    EXPECT_TRUE(missing.wire().is_empty());
    EXPECT_TRUE(missing.path().is_empty());
    EXPECT_NO_THROW(missing.draw());
}

TEST(VolumeDebugDraw, VolumePathsAndTheirVoxels)
{
    const FlatSceneErased erased;
    nav::SceneNavigation* scene = flat_scene();
    nav::VolumeNode* volume = scene->create_volume_nav("space");
    volume->geometry()->add_geometry(scene->find_mesh_data("ground"), "walkable");
    volume->config()->settings() = {1.0f, 1.0f, 0.3f};
    volume->generate();
    const glm::vec3 from{-6, -6, 2}, to{6, 5, 3};
    {
        gam::VolumeDebugDraw drawer(volume, "vol");
        drawer.show_volume(true, {0.2f, 0.6f, 1.0f});
        ASSERT_FALSE(drawer.volume_wire().is_empty());
        EXPECT_EQ(point_count(drawer.volume_wire()), volume->debug_lines().size());

        drawer.show_path(true, from, to, true);
        EXPECT_EQ(point_count(drawer.path()), gam::to_segments(volume->find_path_smooth(from, to)).size());
        // The voxels come from the unsmoothed path, while the line drawn above is the smoothed
        // one, so the two are compared with different searches.
        EXPECT_EQ(point_count(drawer.path_voxels()), volume->path_voxels(volume->find_path(from, to)).size());
        ASSERT_FALSE(drawer.path().is_empty());
        ASSERT_FALSE(drawer.path_voxels().is_empty());
        // Turning the last argument off must remove the voxels shown by the previous call but keep
        // the path, which is why both were asserted non-empty first.
        drawer.show_path(true, from, to, false);
        EXPECT_FALSE(drawer.path().is_empty());
        EXPECT_TRUE(drawer.path_voxels().is_empty());

        drawer.show_astar(true, from, to, true);
        // Here one search result serves both line and voxels, with no smoothing step between.
        const std::vector<glm::vec3> astar = volume->find_path_astar(from, to);
        EXPECT_EQ(point_count(drawer.astar_path()), gam::to_segments(astar).size());
        EXPECT_EQ(point_count(drawer.astar_voxels()), volume->path_voxels(astar).size());
        EXPECT_EQ(colour_of(material_named("vol_astar_mat")), glm::vec3(1.0f, 0.95f, 0.0f));
        EXPECT_EQ(colour_of(material_named("vol_astar_vox_mat")), glm::vec3(0.7f, 1.0f, 0.1f));
        look_down();
        EXPECT_NO_THROW(drawer.draw());
    }
    // Each name is the drawer's prefix "vol" plus a fixed suffix, hence the doubled
    // "vol_vol_wire".
    for (const char* name : {"vol_vol_wire", "vol_path", "vol_path_vox", "vol_astar", "vol_astar_vox"}) {
        EXPECT_EQ(object_named(name), nullptr) << name;
        EXPECT_EQ(gam::game_folder()->find(name), nullptr) << name;
    }
    // The drawer of a volume that went first shows and draws nothing.
    gam::VolumeDebugDraw orphan(volume, "orphan");
    // The volume goes with its scene, so the pointer above must not be dereferenced from here on;
    // the drawer has to notice the loss by itself.
    scene->folder()->erase(scene);
    orphan.show_volume(true, {1, 1, 1});
    EXPECT_TRUE(orphan.volume_wire().is_empty());
}
