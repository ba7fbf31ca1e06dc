// The presenter: grid, lights, the round's drawing and the benchmark scene.

#include "game/shell/presenter.hpp"

#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/index.hpp"
#include "game/program_options.hpp"
#include "game/shell/scene_factory.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_system.hpp"
#include "osi/index.hpp"
#include "shell/runner_link.hpp"

namespace gam {

namespace {

// initialize() creates the light folders under these names and release() erases them by the same
// names.
const std::string ambient_name = "ambient_light";
const std::string directional_name = "dir_light";
constexpr float grid_depth_offset = 0.02f;

void add_grid()
{
    gfx::Buffer* buffer = gfx::buffer_generators()->insert_procedural_grid(50.0f, "grid", {"procedural"});
    gfx::Material* material = gfx::material_system()->insert_material(
        "grid_material", gfx::shader_system()->forward_unlit_vertex_color_shader(), {"game"});
    gfx::ObjectSystem* objects = gfx::object_system();
    com::Folder* object = objects->insert_object({"grid"}, material, buffer);
    // Pushes the shared grid frame only if the object lacks it, so the grid is not placed twice by
    // one frame.
    if (!objects->has_frame(object, grid_frame()))
        objects->push_frame_back(object, grid_frame(), "");
    // Just below the ground (navigation data is z-up), so what lies on z = 0 draws over the grid
    // instead of fighting its lines for depth.
    grid_frame()->set_position_in_world_space({0.0f, 0.0f, -grid_depth_offset});
}

// A folder of the game holding the frame that places a light.
com::Frame* light_frame(const std::string& name)
{
    return game_folder()->push_back<com::Folder>(name)->push_back<com::Frame>();
}

// Gathers what a scene needs to start. The benchmark's name is left out because make_scene() reads
// it from the options itself.
SceneContext scene_context(com::Folder* light)
{
    const auto options = get_program_options();
    SceneContext context;
    context.light = light;
    context.visual = options->visual();
    context.variant = options->variant();
    context.solver = options->solver();
    return context;
}

} // namespace

Presenter::Presenter() : com::Runner(default_name(), false) {}

Presenter::~Presenter() = default;

void Presenter::initialize()
{
    com::Runner::initialize();
    // First among the presenters: the game's frame is drawn before anything else's.
    detail::link_runner(osi::get_presenters(), this, detail::GroupPlace::first);

    add_grid();
    gfx::LightSystem* lights = gfx::light_system();
    lights->insert_light<gfx::AmbientLight>({"global", "ambient"}, light_frame(ambient_name),
                                            glm::vec4(1.5f, 1.5f, 1.5f, 1.0f));
    com::Frame* sun = light_frame(directional_name);
    // The angle is in radians, about 60 degrees around the x axis.
    sun->set_rotation(glm::angleAxis(1.0471976f, glm::vec3(1.0f, 0.0f, 0.0f)));
    com::Folder* directional =
        lights->insert_light<gfx::DirectionalLight>({"global", "dir_light"}, sun, glm::vec4(3.0f, 2.9f, 2.6f, 1.0f));

    // The lights come before this point because the context hands the directional one to the
    // scene.
    const SceneContext context = scene_context(directional);
    scene_ = make_scene();
    // A factory may return null; the presenter then goes on with just the grid and the lights.
    if (scene_)
        scene_->start(context);
}

void Presenter::next_round()
{
    gfx::Renderer::configure_line_width(1.0f);
    gfx::Renderer* renderer = gfx::renderer();
    // Clearing has to come first, or it would wipe what this round draws. The scene's update
    // follows the presentation of the objects.
    renderer->clear_render_buffers(false);
    renderer->present_collection(gfx::object_system()->get_objects_folder(), gfx::Renderer::FORWARD);
    if (scene_)
        scene_->update();
}

void Presenter::release()
{
    // The scene was started with the directional light, so it stops while the folder with that
    // light's frame still exists. Resetting the pointer also makes a second release skip this
    // step.
    if (scene_) {
        scene_->stop();
        scene_.reset();
    }
    // Must happen while the runner still has the name it was linked under, since the link is found
    // by that name.
    detail::unlink_runner(osi::get_presenters(), this);
    // The game folder may already be gone at shutdown, and then there are no light folders left to
    // erase.
    if (com::Folder* game = game_folder()) {
        game->erase(ambient_name);
        game->erase(directional_name);
    }
    com::Runner::release();
}

} // namespace gam
