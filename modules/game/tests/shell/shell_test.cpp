#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <typeinfo>

#include <glm/gtc/quaternion.hpp>

#include "com/frame.hpp"
#include "game/camera/updater.hpp"
#include "game/benchmarks/visuals.hpp"
#include "game/debug/debug_lines.hpp"
#include "game/index.hpp"
#include "game/reports/xml_report.hpp"
#include "game/shell/presenter.hpp"
#include "game/shell/run_end.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/light.hpp"
#include "gfx/light_system.hpp"
#include "gfx/object_system.hpp"
#include "support/game_run.hpp"

namespace {

std::vector<std::string> names_of(const com::Folder* folder)
{
    std::vector<std::string> names;
    for (const com::ContextItem* item : folder->items())
        names.push_back(item->name());
    return names;
}

// What a run saw of the game's items, kept for after the tree is gone.
struct Layout {
    std::vector<std::string> game_items;
    std::string first_presenter_group;
    std::vector<std::string> presenter_group;
    std::vector<std::string> updater_group;
    bool index_matches_tree = false;
    glm::quat sun_rotation{1, 0, 0, 0};
    glm::vec3 ambient_colour{0.0f};
    bool grid_object_linked_to_grid_frame = false;
};

Layout look_at_layout()
{
    Layout seen;
    com::Folder* game = com::root()->find<com::Folder>("game");
    seen.game_items = names_of(game);
    com::Folder* presenters = osi::get_presenters();
    seen.first_presenter_group = presenters->items().front()->name();
    seen.presenter_group = names_of(presenters->find<com::Folder>("game"));
    seen.updater_group = names_of(osi::get_updaters()->find<com::Folder>("game"));
    seen.index_matches_tree = gam::game_folder() == game &&
        gam::camera_frame() == game->find<com::Folder>("camera")->find<com::Frame>("frame") &&
        gam::grid_frame() == game->find<com::Folder>("grid")->find<com::Frame>("frame");
    seen.sun_rotation = game->find<com::Folder>("dir_light")->find<com::Frame>("frame")->rotation();
    auto* ambient = static_cast<com::Folder*>(gfx::light_system()->get_lights_folder()->locate({"global", "ambient"}));
    seen.ambient_colour = gfx::light_system()->get_light_props(ambient)->get_color();
    auto* grid = static_cast<com::Folder*>(gfx::object_system()->get_objects_folder()->find("grid"));
    seen.grid_object_linked_to_grid_frame = gfx::object_system()->has_frame(grid, gam::grid_frame());
    return seen;
}

} // namespace

TEST(GameShell, BootBuildsTheGameItemsAndEachRunItsOwnIndex)
{
    const game_run::IdleByDefault idle;
    for (int run = 0; run < 2; ++run) {
        Layout seen;
        EXPECT_EQ(game_run::run({[&] { seen = look_at_layout(); }}), 0);
        EXPECT_EQ(
            seen.game_items,
            (std::vector<std::string>{"camera", "grid", "updater.run", "presenter.run", "ambient_light", "dir_light"}));
        EXPECT_EQ(seen.first_presenter_group, "game");
        EXPECT_EQ(seen.presenter_group, std::vector<std::string>{"presenter.run.link"});
        EXPECT_EQ(seen.updater_group, std::vector<std::string>{"updater.run.link"});
        EXPECT_TRUE(seen.index_matches_tree) << "run " << run;
        const glm::quat sixty_about_x = glm::angleAxis(glm::radians(60.0f), glm::vec3(1, 0, 0));
        EXPECT_NEAR(std::abs(glm::dot(seen.sun_rotation, sixty_about_x)), 1.0f, 1e-6f);
        EXPECT_EQ(seen.ambient_colour, glm::vec3(1.5f));
        EXPECT_TRUE(seen.grid_object_linked_to_grid_frame);
        // The shutdown took the items away and the index with them.
        EXPECT_EQ(gam::index()->game_folder, nullptr);
    }
}

namespace {

// Window pixel of a world point seen by the active camera (row 0 at the bottom).
glm::ivec2 window_pixel(const glm::vec3& world)
{
    gfx::Camera* camera = gfx::camera_system()->get_active_camera();
    const glm::vec4 clip =
        camera->matrix_projection() * gfx::camera_system()->get_active_frame()->in() * glm::vec4(world, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    return {static_cast<int>(std::floor((ndc.x + 1.0f) * 0.5f * 1024.0f)),
            static_cast<int>(std::floor((ndc.y + 1.0f) * 0.5f * 768.0f))};
}

bool near_colour(const std::array<std::uint8_t, 4>& pixel, glm::ivec3 rgb, int tolerance = 3)
{
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(pixel[i]) - rgb[i]) > tolerance)
            return false;
    return true;
}

// Whether one of the pixels within a pixel of p has the colour: a one-pixel line may fall on
// either side of the exact projection.
bool colour_around(glm::ivec2 p, glm::ivec3 rgb)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (near_colour(game_run::back_pixel(p.x + dx, p.y + dy), rgb))
                return true;
    return false;
}

} // namespace

TEST(GameShell, GridIsDrawnEveryRoundFromTheStartPose)
{
    const game_run::IdleByDefault idle;
    int rounds_with_axis = 0, rounds_with_background = 0;
    const auto look = [&] {
        // The red x axis of the grid, between two grid lines; and the middle of a cell.
        EXPECT_TRUE(gam::camera_frame()->frame().origin == gam::Updater::start_pose().origin);
        rounds_with_axis += colour_around(window_pixel({30.5f, 0.0f, 0.0f}), {255, 0, 0});
        rounds_with_background +=
            near_colour(game_run::back_pixel(window_pixel({30.5f, 0.5f, 0.0f}).x, window_pixel({30.5f, 0.5f, 0.0f}).y),
                        {64, 64, 64});
    };
    EXPECT_EQ(game_run::run({look, look, look}), 0);
    EXPECT_EQ(rounds_with_axis, 3);
    EXPECT_EQ(rounds_with_background, 3);
}

namespace {

// A scene that writes down what the presenter does with it.
struct Journal {
    std::vector<std::string> calls;
    gam::SceneContext context;
    bool grid_drawn_before_update = true;
    com::Folder* dir_light = nullptr;
};

struct RecordingScene : gam::Scene {
    explicit RecordingScene(Journal* journal) : journal(journal) {}
    ~RecordingScene() override { journal->calls.push_back("destroyed"); }
    void start(const gam::SceneContext& context) override
    {
        journal->calls.push_back("start");
        journal->context = context;
        journal->dir_light =
            static_cast<com::Folder*>(gfx::light_system()->get_lights_folder()->locate({"global", "dir_light"}));
    }
    void stop() override { journal->calls.push_back("stop"); }
    void update() override
    {
        journal->calls.push_back("update");
        journal->grid_drawn_before_update =
            journal->grid_drawn_before_update && colour_around(window_pixel({30.5f, 0.0f, 0.0f}), {255, 0, 0});
        // The end is requested from the scene: this round is still drawn whole.
        if (journal->calls.size() == 3)
            gam::request_end(gam::RunEnd::success);
    }
    Journal* journal;
};

} // namespace

TEST(GameShell, PresenterStartsDrivesAndStopsTheScene)
{
    Journal journal;
    game_run::use_options({"--visual", "--variant", "7"});
    gam::set_scene_factory([&journal] { return std::make_unique<RecordingScene>(&journal); });
    std::vector<game_run::Step> forever(100, [] {});
    EXPECT_EQ(game_run::run(forever), 0);
    gam::set_scene_factory({});
    EXPECT_EQ(journal.calls, (std::vector<std::string>{"start", "update", "update", "stop", "destroyed"}));
    EXPECT_TRUE(journal.context.visual);
    EXPECT_EQ(journal.context.variant, 7);
    EXPECT_NE(journal.context.light, nullptr);
    EXPECT_EQ(journal.context.light, journal.dir_light);
    EXPECT_TRUE(journal.grid_drawn_before_update);
}

TEST(GameShell, ReleaseLeavesTheEmptyGroupsAndTheGrid)
{
    const game_run::IdleByDefault idle;
    std::vector<std::string> presenter_group{"x"}, updater_group{"x"}, game_items;
    bool grid_kept = false;
    EXPECT_EQ(game_run::run({[&] {
                  com::Folder* game = gam::game_folder();
                  game->erase(gam::Presenter::default_name());
                  game->erase(gam::Updater::default_name());
                  presenter_group = names_of(osi::get_presenters()->find<com::Folder>("game"));
                  updater_group = names_of(osi::get_updaters()->find<com::Folder>("game"));
                  game_items = names_of(game);
                  grid_kept = gfx::object_system()->get_objects_folder()->find("grid") != nullptr;
              }}),
              0);
    EXPECT_TRUE(presenter_group.empty());
    EXPECT_TRUE(updater_group.empty());
    EXPECT_EQ(game_items, (std::vector<std::string>{"camera", "grid"}));
    EXPECT_TRUE(grid_kept);
}

TEST(GameShell, SceneTableFallsBackToTheTerrainPathBenchmark)
{
    const auto kind = [](const std::unique_ptr<gam::Scene>& scene) -> std::string {
        return scene ? typeid(*scene).name() : "none";
    };
    const std::string terrain = kind(gam::make_scene_named("nav_terrain"));
    for (const char* other : {"", "bogus", "AIR_RVO", "nav_terrain "})
        EXPECT_EQ(kind(gam::make_scene_named(other)), terrain) << other;
    // An unknown name is named in one warning line first; no name at all warns of nothing.
    for (const auto& [name, warning] : std::vector<std::pair<std::string, std::string>>{
             {"bogus", "Warning: Unknown benchmark 'bogus'; running nav_terrain.\n"}, {"", ""}, {"nav_terrain", ""}}) {
        testing::internal::CaptureStderr();
        gam::make_scene_named(name);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), warning) << name;
    }
    for (const char* named : {"air_rvo", "terrain_rvo", "nav_gen", "nav_path_scale"}) {
        const std::string chosen = kind(gam::make_scene_named(named));
        if (chosen != "none") {
            EXPECT_NE(chosen, terrain) << named;
        }
    }
}

namespace {

// Writes a report it cannot place and ends the run as the benchmarks do.
struct LostReportScene : gam::Scene {
    void start(const gam::SceneContext&) override {}
    void stop() override {}
    void update() override
    {
        gam::XmlReport report("no_such_folder/lost_benchmark.xml");
        report.open("lost_benchmark").nest().close("lost_benchmark");
        const bool written = gam::close_report(report, "lost", "[lost] lost_benchmark.xml written\n");
        gam::request_end(written ? gam::RunEnd::success : gam::RunEnd::failure);
    }
};

} // namespace

TEST(GameShell, LostReportEndsTheProgramWithAFailure)
{
    gam::set_scene_factory([] { return std::make_unique<LostReportScene>(); });
    gl_testing::pin_gl_driver();
    const char* argv[] = {"game", "--visual"};
    std::ostringstream out, err;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int status = gam::run_program(2, argv, out, err);
    const std::string console = testing::internal::GetCapturedStdout();
    const std::string errors = testing::internal::GetCapturedStderr();
    gam::set_scene_factory({});
    EXPECT_EQ(status, osi::failure_status);
    EXPECT_EQ(errors, "[lost] could not write no_such_folder/lost_benchmark.xml\n");
    EXPECT_EQ(console.find("written"), std::string::npos);
    EXPECT_EQ(err.str(), "");
}

namespace {

// Pixels of the colour along the line's minor axis through its middle: a wide line of the
// driver's aliased kind covers exactly its width there.
int width_in_pixels(glm::vec3 a, glm::vec3 b, glm::ivec3 rgb)
{
    const glm::ivec2 pa = window_pixel(a), pb = window_pixel(b), mid = window_pixel(0.5f * (a + b));
    const bool x_major = std::abs(pb.x - pa.x) >= std::abs(pb.y - pa.y);
    int count = 0;
    for (int d = -20; d <= 20; ++d)
        count += near_colour(game_run::back_pixel(mid.x + (x_major ? 0 : d), mid.y + (x_major ? d : 0)), rgb);
    return count;
}

// A debug wire across the view: the presenter draws it with everything else at width 1, then
// the scene draws it again at its own width.
struct WireScene : gam::Scene {
    static inline const glm::vec3 a{30.0f, -4.0f, 0.05f}, b{30.0f, 4.0f, 0.05f};
    explicit WireScene(std::vector<int>* widths) : widths(widths) {}
    void start(const gam::SceneContext&) override
    {
        wire.configure(gam::game_folder(), "twice", {1.0f, 0.0f, 1.0f}, "game");
        wire.set_lines({a, b});
    }
    void stop() override { wire.clear(); }
    void update() override
    {
        widths->push_back(width_in_pixels(a, b, {255, 0, 255}));
        wire.draw(3.0f);
        widths->push_back(width_in_pixels(a, b, {255, 0, 255}));
    }
    gam::DebugLines wire;
    std::vector<int>* widths;
};

} // namespace

TEST(GameShell, DebugLinesAreDrawnTwiceARound)
{
    std::vector<int> widths;
    gam::set_scene_factory([&widths] { return std::make_unique<WireScene>(&widths); });
    EXPECT_EQ(game_run::run({[] {}, [] {}}), 0);
    gam::set_scene_factory({});
    // Two rounds, and the round in which the end was asked for is drawn whole too.
    EXPECT_EQ(widths, (std::vector<int>{1, 3, 1, 3, 1, 3}));
}

namespace {

// A flat yard lying on the ground plane over the grid's red x axis.
struct GroundYardScene : gam::Scene {
    void start(const gam::SceneContext& context) override
    {
        gfx::Buffer* buffer = gfx::buffer_generators()->insert_procedural_rectangle({6.0f, 3.0f}, "yard", {"game"});
        yard =
            gam::detail::add_lit_visual(buffer, "yard", {0.2f, 0.3f, 0.9f}, {30.5f, 0.0f, 0.0f}, context.light).object;
    }
    void stop() override { gam::detail::remove_visual(yard, "yard"); }
    void update() override {}
    com::Folder* yard = nullptr;
};

} // namespace

// The grid lies just below the ground, so what stands on z = 0 is drawn whole over it instead of
// fighting its lines for depth.
TEST(GameShell, WhatLiesOnTheGroundDrawsOverTheGrid)
{
    gam::set_scene_factory([] { return std::make_unique<GroundYardScene>(); });
    int axis_seen = 0;
    const auto look = [&] {
        for (float x = 27.0f; x <= 34.0f; x += 0.25f)
            axis_seen += colour_around(window_pixel({x, 0.0f, 0.0f}), {255, 0, 0});
    };
    EXPECT_EQ(game_run::run({[] {}, look}), 0);
    gam::set_scene_factory({});
    EXPECT_EQ(axis_seen, 0);
}
