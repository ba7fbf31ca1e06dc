/*
 * Gives each renderer test a known camera and afterwards takes out what the test added to the
 * shared gfx systems. SetUp notes which lights exist and activates a camera folder called "test";
 * the test then builds materials, quads and objects through the helpers. The helpers file shaders
 * and materials below one common path, so TearDown can erase them by a single name. Teardown runs
 * from users to used: objects first, then camera, frames and lights, then materials, then shaders.
 */
#include "scene_fixture.hpp"

#include <set>

#include <epoxy/gl.h>

#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/light_system.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "renderer_testing.hpp"

namespace renderer_testing {

namespace {

const std::vector<std::string> test_path = {"renderer_test"};
using Graph = gfx::ShaderGraph;

// Returns copies of the names, so a caller can erase items from the folder while walking the
// result.
std::set<std::string> names_in(const com::Folder& folder)
{
    std::set<std::string> names;
    for (const com::ContextItem* item : folder.items())
        names.insert(item->name());
    return names;
}

// Wires slot 0 of the source to one input of the graph's master node. What an input number means
// depends on the shader type and lighting model, so the callers choose the numbers.
void feed(Graph& graph, std::size_t input, Graph::Node* source)
{
    graph.connect(graph.get_master_node(), input, source, 0);
}

} // namespace

void SceneTest::SetUp()
{
    // Taken before the test body runs, so lights that already exist survive TearDown.
    lights_before = names_in(*gfx::light_system()->get_lights_folder());
    gfx::CameraSystem& cameras = *gfx::camera_system();
    gfx::Camera* camera = cameras.insert_camera({"test"});
    // Absolute corners keep the view independent of the window size and the active viewport.
    camera->set_relative(false);
    // Half the width over the near distance is 0.25 / 0.25 = 1, the tangent of 45 degrees, which
    // gives 90 degrees in all. At z = -2 the view therefore reaches 2 units to each side.
    camera->set_min_corner({-0.25f, -0.25f});
    camera->set_max_corner({0.25f, 0.25f});
    camera->set_near(0.25f);
    camera->set_far(100.0f);
    com::Folder* folder = cameras.get_cameras_folder()->find<com::Folder>("test");
    cameras.set_frame(folder, make_frame("camera"));
    cameras.activate_camera(folder);
    gfx::renderer()->clear_render_buffers(false);
}

void SceneTest::TearDown()
{
    // Objects refer to the materials, buffers and frames, so they go before any of those.
    objects().clear();
    gfx::camera_system()->activate_default_camera();
    // The next case inserts its camera and frame again under the same names.
    gfx::CameraSystem& cameras = *gfx::camera_system();
    // The lookup lets a test erase the camera itself without upsetting the cleanup.
    if (auto* camera = cameras.get_cameras_folder()->find<com::Folder>("test"))
        cameras.erase_camera(camera);
    if (com::root()->find("renderer_test_frames"))
        com::root()->erase(std::string_view("renderer_test_frames"));
    com::Folder* lights = gfx::light_system()->get_lights_folder();
    for (const std::string& name : names_in(*lights))
        if (!lights_before.contains(name))
            lights->erase(std::string_view(name));
    // Materials before the shaders they use.
    for (com::Folder* system :
         {gfx::material_system()->get_materials_folder(), gfx::shader_system()->get_shaders_folder()})
        if (system->find(test_path.front()))
            system->erase(std::string_view(test_path.front()));
    // The scissor test is global GL state, and a test may have left it on for the next one.
    gfx::Renderer::configure_scissor_test(false);
    // The driver's worker threads are idle before the process ends.
    glFinish();
}

glm::u8vec4 SceneTest::window_pixel(int x, int y)
{
    // Framebuffer 0 is the window; a test may have left another one bound for reading. Coordinates
    // count from the lower left corner.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glm::u8vec4 pixel(0);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    return pixel;
}

// Drops alpha and maps bytes to 0..1, so 51 becomes 0.2.
glm::vec3 SceneTest::window_color(int x, int y) { return glm::vec3(window_pixel(x, y)) / 255.0f; }

glm::ivec2 SceneTest::window_size() { return glm::ivec2(osi::get_window()->size()); }

gfx::Material* SceneTest::unlit(const std::string& name, const glm::vec3& color)
{
    return gfx::material_system()->insert_default_material(name, test_path, color);
}

gfx::Material* SceneTest::translucent(const std::string& name, const glm::vec3& color, float alpha)
{
    auto* graph =
        gfx::shader_system()->insert_shader<Graph>(test_path, name, gfx::Shader::UNLIT, Graph::PHONG, Graph::BLENDED);
    // Input 1 takes the colour, 2 stays black and 3 takes the opacity.
    feed(*graph, 1, graph->insert<Graph::ConstantNode>(color));
    feed(*graph, 2, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)));
    feed(*graph, 3, graph->insert<Graph::ConstantNode>(alpha));
    return gfx::material_system()->insert_material(name, graph, test_path);
}

gfx::Material* SceneTest::deferred(const std::string& name, Graph::lighting_model model)
{
    auto* graph = gfx::shader_system()->insert_shader<Graph>(test_path, name, gfx::Shader::DEFERRED, model);
    // In the usual normal map encoding, c * 2 - 1, this is (0, 0, 1): the surface normal left as
    // it is.
    feed(*graph, 3, graph->insert<Graph::ConstantNode>(glm::vec3(0.5f, 0.5f, 1.0f)));
    // The models number their inputs differently: Phong takes colours on 4 to 7, the other branch
    // colours on 4 and 5 and single values on 6 to 8. Feeding one layout to the other model would
    // mix these up.
    if (model == Graph::PHONG) {
        feed(*graph, 4, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)));
        feed(*graph, 5, graph->insert<Graph::ConstantNode>(glm::vec3(0.8f)));
        feed(*graph, 6, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)));
        feed(*graph, 7, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)));
    } else {
        feed(*graph, 4, graph->insert<Graph::ConstantNode>(glm::vec3(0.8f)));
        feed(*graph, 5, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)));
        feed(*graph, 6, graph->insert<Graph::ConstantNode>(0.0f));
        feed(*graph, 7, graph->insert<Graph::ConstantNode>(0.8f));
        feed(*graph, 8, graph->insert<Graph::ConstantNode>(1.0f));
    }
    return gfx::material_system()->insert_material(name, graph, test_path);
}

gfx::Buffer* SceneTest::quad(float half_size)
{
    // Never reset between tests, so names run on as quad0, quad1 and no two quads share one.
    static int made = 0;
    return gfx::buffer_generators()->insert_procedural_rectangle(glm::vec2(half_size), "quad" + std::to_string(made++),
                                                                 test_path);
}

com::Folder* SceneTest::object(const std::vector<std::string>& path, gfx::Material* material, gfx::Buffer* buffer,
                               const std::vector<glm::vec3>& origins)
{
    com::Folder* object = gfx::object_system()->insert_object(path, material, buffer);
    // Shared by all objects, so two objects never ask for the same frame folder. With no origins
    // the object is left without frame links.
    static int made = 0;
    for (const glm::vec3& origin : origins)
        gfx::object_system()->push_frame_back(object, make_frame("object_frame" + std::to_string(made++), origin), "");
    return object;
}

com::Folder& SceneTest::objects() { return *gfx::object_system()->get_objects_folder(); }

} // namespace renderer_testing
