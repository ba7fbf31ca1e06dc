#pragma once

// Base of every shader item: owns at most one linked GL program and uploads uniform values into
// it. Derived kinds produce the GLSL text (build) and bind what they own (activate).

#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat2x2.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "com/file.hpp"
#include "gfx/detail/shader_gl.hpp"
#include "utils/assumptions.hpp"

namespace com {
class Folder;
}

namespace gfx {

class Light;
struct LightCounts;

// Uniform names shared by the renderer, the generated shaders and the built-in shader texts.
namespace uniform_names {
inline const std::string view = "view";
inline const std::string projection = "projection";
inline const std::string camera_pos = "camera_pos";
inline const std::string model = "model";
inline const std::string normal_matrix = "normal_matrix";
inline const std::string time_vert = "time_vert";
inline const std::string time_frag = "time_frag";
inline const std::string background_color = "background_color";
} // namespace uniform_names

// The value types a shader uploads by name (arrays of matrices only through detail::ShaderGL).
template <typename T>
concept UniformValue = std::same_as<T, std::int32_t> || std::same_as<T, float> || std::same_as<T, glm::vec2> ||
    std::same_as<T, glm::vec3> || std::same_as<T, glm::vec4> || std::same_as<T, glm::mat2> ||
    std::same_as<T, glm::mat3> || std::same_as<T, glm::mat4>;

class Shader : public com::File {
public:
    enum lighting : std::int32_t { UNLIT = 0, LIT = 1, DEFERRED = 2 };

    Shader(std::string name, lighting lighting_mode);
    // Deletes the program's GL objects.
    ~Shader() noexcept(false) override;

    // Makes the program when there is none (a failed program counts as one until invalidated).
    virtual void build() = 0;
    // Makes the program current and binds the derived kind's textures; it must be built.
    virtual void activate() = 0;

    lighting get_lighting() const noexcept { return lighting_mode; }
    // Null before the first build and after invalidate; a failed build leaves an empty one.
    detail::ShaderGL* get_program() const noexcept { return program.get(); }
    // Whether a linked program of this shader is the one GL draws with now: images that arrive
    // late are bound at once only then, never by making the program current behind another's back.
    bool program_is_current() const;

    // Replaces the program by one compiled from the two texts; the old one is deleted first.
    // On failure the shader keeps an empty program object and the failure passes on.
    void build_program(const std::string& vertex_text, const std::string& fragment_text);
    // Drops the program and tells the subscribers, so that the next build starts again.
    void invalidate();

    // The first line of every stage.
    static const std::string& version_header();

    // Both require a program object (assumption failure otherwise). set_uniform requires the
    // uniform to be active; try_set_uniform skips a missing one and says whether it uploaded.
    template <UniformValue T>
    void set_uniform(const std::string& name, const T& value)
    {
        ASSUMPTION(program != nullptr);
        program->set_uniform(name, value);
    }
    template <UniformValue T>
    bool try_set_uniform(const std::string& name, const T& value)
    {
        ASSUMPTION(program != nullptr);
        if (!program->has_uniform(name))
            return false;
        program->set_uniform(name, value);
        return true;
    }

    // Try-uploads of the shared uniforms.
    void set_camera_uniforms(const glm::mat4& view, const glm::mat4& projection, const glm::vec3& camera_pos);
    void set_model_uniforms(const glm::mat4& model, const glm::mat4& normal_matrix);
    void set_time(std::int32_t milliseconds);

    // Light uniforms
    // The lights of one lights folder (links to light folders), in its order, then the three
    // counts. A light beyond its kind's limit (1 ambient, 1 directional, 20 point) is neither
    // uploaded nor counted; uniforms the program lacks are skipped.
    void set_lights(const com::Folder* lights);
    // As above over several folders, each light at most once; returns the counts.
    LightCounts set_lights(const std::vector<const com::Folder*>& lights_folders);
    // Uploads one light at its kind's next index and advances that counter.
    void set_light(const Light& light, std::uint32_t& point_count, std::uint32_t& directional_count,
                   std::uint32_t& ambient_count);

private:
    lighting lighting_mode;
    std::unique_ptr<detail::ShaderGL> program;
};

} // namespace gfx
