#pragma once

// The uniforms of one present pass. Camera and time hold for the whole pass: each program gets
// them before its first draw of the pass. Lights (told by the lights their folder links to) and
// model matrices go up only when they differ from what the program got last in this pass. Outside a pass everything
// goes up every time.

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace com {
class Folder;
}

namespace gfx {
class Material;
class Shader;
} // namespace gfx

namespace gfx::detail {

class ShaderGL;

// What decides a lights folder's uploads: its children in order, each link by its target.
void light_sources(const com::Folder& lights, std::vector<const void*>& out);

class PassUniforms {
public:
    void begin(const glm::mat4& view, const glm::mat4& projection, const glm::vec3& camera_position);
    void end() noexcept;

    // Whether the material was the last one activated in this pass: nothing but the pass itself
    // activates another until it ends.
    bool holds_material(const Material* material) const noexcept { return active && material == last_material; }
    void note_material(const Material* material) noexcept { last_material = material; }

    void upload_frame_values(Shader& shader, const glm::mat4& view, const glm::mat4& projection,
                             const glm::vec3& camera_position);
    void upload_lights(Shader& shader, const com::Folder* lights);
    // The same for a folder known to hold the numbered light list of a layout: nothing is read
    // when the program got that list last.
    void upload_light_set(Shader& shader, const com::Folder* lights, std::uint32_t light_set);
    void upload_model(Shader& shader, const glm::mat4& model);

private:
    struct Held {
        const ShaderGL* program = nullptr;
        std::uint32_t name = 0;
        // The targets of the lights folder uploaded last, in its order.
        bool lights_known = false;
        std::vector<const void*> lights;
        bool light_set_known = false;
        std::uint32_t light_set = 0;
        bool model_known = false;
        glm::mat4 model{0.0f};
        std::int32_t model_location = -1;
        std::int32_t normal_location = -1;
    };
    // The program's record in this pass, made at its first use (with the frame values sent).
    Held& held(Shader& shader);
    Held& first_use(Shader& shader, Held& record);

    bool active = false;
    const Material* last_material = nullptr;
    std::int32_t ticks = 0;
    const glm::mat4* view = nullptr;
    glm::mat4 projection{1.0f};
    glm::vec3 camera_position{0.0f};
    std::vector<Held> programs;
    Held outside;
    std::vector<const void*> sources;
};

} // namespace gfx::detail
