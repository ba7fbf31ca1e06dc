#include "game/phx_net/side_by_side.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "game/index.hpp"
#include "game/phx_net/avatar.hpp"
#include "game/phx_net/body_record.hpp"
#include "game/phx_net/server_world.hpp"
#include "game/phx_net/session.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/window.hpp"
#include "phx/dyn/rigid_body.hpp"

namespace gam::phx_net {

namespace {

const glm::vec3 box_colour(0.75f, 0.6f, 0.4f);
const glm::vec3 sphere_colour(0.3f, 0.55f, 0.9f);
const glm::vec3 avatar_colour(0.95f, 0.2f, 0.25f);
const glm::vec3 ground_colour(0.35f, 0.4f, 0.35f);
// The ground slab's half size: the avatar's whole arena.
constexpr float ground_half = 20.0f;
// Each camera looks down on its world at this angle, from the +z side.
constexpr float view_elevation = 0.87f; // 50 degrees
// A text line: its box in pixels, its lower-left corner from its viewport's, its font.
const glm::ivec2 text_size(480, 32);
const glm::vec2 text_place(12.0f, 8.0f);
constexpr std::uint64_t font_size = 24;
// Where a sphere not thrown yet waits, out of sight.
const glm::vec3 hidden(0.0f, -100.0f, 0.0f);

com::Folder* shape_object(const std::string& side, const std::string& shape, gfx::Buffer* buffer,
                          const glm::vec3& colour, com::Folder* light)
{
    const std::vector<std::string> path{side};
    gfx::Material* material = gfx::material_system()->insert_default_lit_material(shape + "_mat", path, colour);
    com::Folder* object = gfx::object_system()->insert_object({side, shape}, material, buffer);
    if (light)
        gfx::object_system()->insert_light(object, light);
    return object;
}

com::Frame* new_frame(com::Folder* frames, com::Folder* object, const std::string& name, const glm::vec3& at)
{
    com::Frame* frame = frames->push_back<com::Folder>(name)->push_back<com::Frame>();
    frame->set_origin(at);
    gfx::object_system()->push_frame_back(object, frame, name);
    return frame;
}

// Where a camera looking along `toward` stands to see all of `world`, with the tangents of
// its half-angles across and up: the nearest eye from which every corner of the box lies
// within the view.
glm::vec3 framing_eye(const WorldBox& world, const glm::vec3& toward, const glm::vec2& tan_half)
{
    const glm::vec3 across = glm::normalize(glm::cross(toward, glm::vec3(0.0f, 1.0f, 0.0f)));
    const glm::vec3 up = glm::cross(across, toward);
    const glm::vec3 centre = 0.5f * (world.low + world.high);
    float distance = 0.0f;
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec3 p((corner & 1) ? world.high.x : world.low.x, (corner & 2) ? world.high.y : world.low.y,
                          (corner & 4) ? world.high.z : world.low.z);
        const glm::vec3 offset = p - centre;
        const float depth = glm::dot(offset, toward);
        distance = std::max({distance, std::abs(glm::dot(offset, across)) / tan_half.x - depth,
                             std::abs(glm::dot(offset, up)) / tan_half.y - depth});
    }
    return centre - toward * distance;
}

void set_pose(com::Frame* frame, const glm::vec3& position, const glm::quat& rotation)
{
    frame->set_origin(position);
    const float length = glm::length(rotation);
    if (length > 0.0f && std::isfinite(length))
        frame->set_rotation(rotation / length);
}

} // namespace

SideBySide::SideBySide(const Session& session, com::Folder* light)
{
    // The program's sun is set for z-up worlds; these are y-up, lit from above and in front.
    sun_frame_ = game_folder()->push_back<com::Folder>(std::string("phx_net_sun"));
    com::Frame* sun = sun_frame_->push_back<com::Frame>();
    sun->set_rotation(glm::angleAxis(-1.1f, glm::vec3(1.0f, 0.0f, 0.0f)) *
                      glm::angleAxis(0.4f, glm::vec3(0.0f, 1.0f, 0.0f)));
    sun_ = gfx::light_system()->insert_light<gfx::DirectionalLight>({"phx_net", "sun"}, sun,
                                                                    glm::vec4(2.6f, 2.5f, 2.3f, 1.0f));
    (void)light;
    // The arena, and every body where it starts: the pile before it falls, the spheres before
    // they are thrown.
    world_ = {glm::vec3(-ground_half, 0.0f, -ground_half), glm::vec3(ground_half, 0.0f, ground_half)};
    for (const BodyRecord* record : session.client_records()) {
        world_.low = glm::min(world_.low, record->position() - glm::vec3(0.5f));
        world_.high = glm::max(world_.high, record->position() + glm::vec3(0.5f));
    }
    server_.name = "phx_net_server";
    client_.name = "phx_net_client";
    build(server_, session, sun_, 0.0f);
    build(client_, session, sun_, 0.5f);
    gfx::ui_system()->insert_default_materials();
    lines_.resize(2);
}

SideBySide::~SideBySide()
{
    remove_lines();
    remove(server_);
    remove(client_);
    if (sun_)
        sun_->folder()->erase(sun_);
    if (sun_frame_)
        game_folder()->erase(sun_frame_);
    gfx::camera_system()->activate_default_camera();
    gfx::viewport_system()->set_active_viewport(gfx::viewport_system()->get_default_viewport());
}

void SideBySide::build(Side& side, const Session& session, com::Folder* light, float left)
{
    const std::vector<std::string> path{side.name};
    gfx::BufferGenerators* generators = gfx::buffer_generators();
    side.frames = game_folder()->push_back<com::Folder>(side.name + "_frames");
    com::Folder* ground = shape_object(
        side.name, "ground", generators->insert_procedural_box_solid({ground_half, 0.05f, ground_half}, "ground", path),
        ground_colour, light);
    new_frame(side.frames, ground, "ground", glm::vec3(0.0f, -0.05f, 0.0f));
    com::Folder* boxes = shape_object(
        side.name, "boxes", generators->insert_procedural_box_solid(glm::vec3(0.5f), "box", path), box_colour, light);
    com::Folder* spheres =
        shape_object(side.name, "spheres", generators->insert_procedural_sphere_solid(sphere_radius, 3, "sphere", path),
                     sphere_colour, light);
    for (const BodyRecord* record : session.client_records()) {
        const bool sphere = record->name().starts_with("sphere");
        side.bodies.push_back(new_frame(side.frames, sphere ? spheres : boxes, record->name(), hidden));
    }
    // The avatar in a collection of its own, drawn over the rest so that the pile never hides it.
    com::Folder* avatar = shape_object(
        side.name + "_avatar", "avatar",
        generators->insert_procedural_box_solid(glm::vec3(avatar_half_extent), "avatar", path), avatar_colour, light);
    side.avatar = new_frame(side.frames, avatar, "avatar", hidden);
    side.collection = gfx::object_system()->get_objects_folder()->find<com::Folder>(side.name);
    side.avatar_collection = gfx::object_system()->get_objects_folder()->find<com::Folder>(side.name + "_avatar");

    side.viewport = gfx::viewport_system()->insert_viewport(side.name, {});
    side.viewport->set_relative(true);
    side.viewport->set_min_corner({left, 0.0f});
    side.viewport->set_max_corner({left + 0.5f, 1.0f});
    gfx::Camera* camera = gfx::camera_system()->insert_camera({side.name});
    // The camera's relative corners are taken through the viewport's place in the window, not
    // only its extent: a viewport off the window's left edge needs them moved back by as much
    // for its view to stay centred.
    camera->set_min_corner({-2.0f * left, 0.0f});
    camera->set_max_corner({1.0f - 2.0f * left, 1.0f});
    side.camera = camera->folder();
    side.view = side.frames->push_back<com::Folder>(std::string("camera"))->push_back<com::Frame>();
    const glm::vec3 toward(0.0f, -std::sin(view_elevation), -std::cos(view_elevation));
    side.view->set_rotation(glm::quatLookAt(toward, glm::vec3(0.0f, 1.0f, 0.0f)));
    gfx::camera_system()->set_frame(side.camera, side.view);
}

void SideBySide::frame_world(const Side& side) const
{
    // The view's angles follow the viewport's size on the screen, known only once it is active.
    const gfx::Camera* camera = side.camera->find<gfx::Camera>(gfx::Camera::default_name);
    const glm::vec2 tan_half = 0.5f * (camera->get_max_corner() - camera->get_min_corner()) / camera->get_near();
    if (!(tan_half.x > 0.0f && tan_half.y > 0.0f))
        return;
    const glm::vec3 toward(0.0f, -std::sin(view_elevation), -std::cos(view_elevation));
    // A margin of a twentieth, so that nothing touches the half's edges.
    const glm::vec3 eye = framing_eye(world_, toward, 0.95f * tan_half);
    if (side.view->origin() != eye)
        side.view->set_origin(eye);
}

void SideBySide::add_lines()
{
    // One scene over the whole window: a scene in a viewport off the window's left edge is
    // placed by that offset twice over, so each line goes into its half by its own place.
    gfx::UiSystem* ui = gfx::ui_system();
    lines_pixel_size_ = osi::get_window()->get_pixel_size_in_meters();
    lines_scene_ = ui->create_scene("phx_net_lines");
    gfx::Camera* camera = gfx::camera_system()->insert_camera({"phx_net_lines"});
    camera->set_perspective(false);
    lines_camera_ = camera->folder();
    lines_camera_frame_ = server_.frames->push_back<com::Folder>(std::string("line_camera"));
    gfx::camera_system()->set_frame(lines_camera_, lines_camera_frame_->push_back<com::Frame>());
    ui->assign_camera_to_scene(lines_scene_, camera, false);
    com::Folder* layer = lines_scene_->find<com::Folder>(gfx::UiSystem::default_layer_name);
    for (Side* side : {&server_, &client_}) {
        side->text = ui->insert_element<gfx::StaticText>(side->name + "_line", lines_scene_, layer, text_size,
                                                         std::string(" "), false);
        side->text->set_horizontal_alignment(gfx::StaticText::LEFT);
        ui->insert_objects(side->text, false);
        side->text->request_fonts_to_load("OpenSans", font_size, false, false);
    }
}

void SideBySide::remove_lines()
{
    if (lines_scene_)
        gfx::ui_system()->erase_scene(lines_scene_);
    if (lines_camera_)
        gfx::camera_system()->erase_camera(lines_camera_);
    if (lines_camera_frame_)
        server_.frames->erase(lines_camera_frame_);
    lines_scene_ = lines_camera_ = lines_camera_frame_ = nullptr;
    server_.text = client_.text = nullptr;
}

void SideBySide::refresh_lines()
{
    // An element's box is fixed in metres when it is made, from the pixel size of that moment;
    // the run sets the display's pixel size only after the benchmark has started, so the lines
    // are made at the first draw and made again should the pixel size change.
    if (lines_scene_ && lines_pixel_size_ == osi::get_window()->get_pixel_size_in_meters())
        return;
    remove_lines();
    add_lines();
}

void SideBySide::place_lines() const
{
    // Placed at every draw: the place in metres follows the window's size and pixel size.
    // A window pixel in the scene's units: through the camera's box under the whole-window
    // viewport, which the scene's frame puts at the camera's centre; the box of an element is
    // its pixel size in window metres.
    const gfx::Camera* camera = lines_camera_->find<gfx::Camera>(gfx::Camera::default_name);
    const glm::vec2 low = camera->get_min_corner(), high = camera->get_max_corner(), centre = camera->get_center();
    const glm::vec2 window = glm::vec2(osi::get_window()->size());
    const glm::vec2 half_box = 0.5f * glm::vec2(text_size) * osi::get_window()->get_pixel_size_in_meters();
    for (const Side* side : {&server_, &client_}) {
        const glm::vec2 pixel = text_place + glm::vec2(side->viewport->get_absolute_min().x, 0.0f);
        const glm::vec3 at(low + pixel / window * (high - low) + centre + half_box, 0.0f);
        // Moved only when it changes: a move lays the element out again.
        com::Frame* frame = side->text->get_frame();
        if (frame->origin() != at)
            frame->set_origin(at);
    }
}

void SideBySide::remove(Side& side)
{
    if (side.camera)
        gfx::camera_system()->erase_camera(side.camera);
    if (side.viewport)
        gfx::viewport_system()->erase_viewport(side.viewport);
    if (side.collection)
        gfx::object_system()->get_objects_folder()->erase(side.collection);
    if (side.avatar_collection)
        gfx::object_system()->get_objects_folder()->erase(side.avatar_collection);
    if (side.frames)
        game_folder()->erase(side.frames);
    side = Side{};
}

void SideBySide::place(const Side& side, bool server, const Session& session) const
{
    const std::vector<phx::dyn::RigidBody*>& bodies = session.server_world().bodies();
    for (std::size_t i = 0; i < side.bodies.size(); ++i) {
        if (server) {
            // A body not stepped yet has no pose of its own: it waits out of sight too.
            const phx::dyn::RigidBody* body = bodies[i];
            const bool shown = body && body->is_prepared();
            set_pose(side.bodies[i], shown ? body->position() : hidden,
                     shown ? body->rotation() : glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        } else {
            const BodyRecord* record = session.client_records()[i];
            // A sphere the client has heard nothing of yet waits out of sight too.
            const bool unseen = record->name().starts_with("sphere") && !bodies[i];
            set_pose(side.bodies[i], unseen ? hidden : record->position(), record->rotation());
        }
    }
    const AvatarState& avatar = (server ? session.server_avatar() : session.client_avatar()).state();
    set_pose(side.avatar, avatar.position, glm::angleAxis(avatar.heading, glm::vec3(0.0f, 1.0f, 0.0f)));
}

void SideBySide::present(const Side& side) const
{
    gfx::viewport_system()->set_active_viewport(side.viewport);
    gfx::camera_system()->activate_camera(side.camera);
    side.viewport->activate();
    frame_world(side);
    gfx::renderer()->present_collection(side.collection, gfx::Renderer::FORWARD);
    clear_depth();
    gfx::renderer()->present_collection(side.avatar_collection, gfx::Renderer::FORWARD);
}

void SideBySide::clear_depth() { osi::gl_call(glClear, static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT)); }

void SideBySide::draw(const Session& session)
{
    place(server_, true, session);
    place(client_, false, session);
    refresh_lines();
    lines_[0] = fmt::format("server sends {:.1f} KB/s", session.to_client_bytes_per_s() / 1000.0);
    lines_[1] = fmt::format("client sends {:.1f} KB/s, error {:.4f} m", session.to_server_bytes_per_s() / 1000.0,
                            session.last_round_error());
    // Light text: below the framed arena the lines lie on the window's dark grey clear colour.
    server_.text->set_text("\\c[235,235,235]{" + lines_[0] + "}");
    client_.text->set_text("\\c[235,235,235]{" + lines_[1] + "}");
    gfx::renderer()->clear_render_buffers(false);
    present(server_);
    present(client_);
    gfx::viewport_system()->set_active_viewport(gfx::viewport_system()->get_default_viewport());
    place_lines();
    // Over the scene: no body nearer the camera than the lines' plane covers them.
    clear_depth();
    gfx::ui_system()->present_scene(lines_scene_, true, 1.0f);
    gfx::camera_system()->activate_default_camera();
    osi::set_window_title(lines_[0] + "  |  " + lines_[1]);
}

} // namespace gam::phx_net
