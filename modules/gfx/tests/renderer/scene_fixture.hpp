#pragma once

// A small drawing scene for the renderer tests: a camera at the origin looking down -z with a
// 90 degree view, unlit, half-transparent and deferred materials, quads and the window's pixels.

#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/gtc/type_precision.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "gfx/shader_graph/shader_graph.hpp"

namespace gfx {
class Buffer;
class Material;
} // namespace gfx

namespace renderer_testing {

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The window's pixel, read before any swap.
    static glm::u8vec4 window_pixel(int x, int y);
    static glm::vec3 window_color(int x, int y);
    static glm::ivec2 window_size();

    static gfx::Material* unlit(const std::string& name, const glm::vec3& color);
    // Unlit with alpha blending at the given opacity.
    static gfx::Material* translucent(const std::string& name, const glm::vec3& color, float alpha);
    // Writes a grey, lit surface into the G-buffer.
    static gfx::Material* deferred(const std::string& name, gfx::ShaderGraph::lighting_model model);
    // A square of the given half size in the xy plane, facing +z.
    static gfx::Buffer* quad(float half_size);

    // An object at `path` with one frame link per origin.
    static com::Folder* object(const std::vector<std::string>& path, gfx::Material* material, gfx::Buffer* buffer,
                               const std::vector<glm::vec3>& origins);
    static com::Folder& objects();

private:
    // What the lights folder held before the case; TearDown erases the rest.
    std::set<std::string> lights_before;
};

} // namespace renderer_testing
