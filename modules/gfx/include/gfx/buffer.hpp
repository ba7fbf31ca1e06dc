#pragma once

// A mesh: the vertex and index arrays of one drawable shape and how they are assembled. The
// arrays live in main memory; their GL mirror is built by compile and dropped by every change,
// so edits are free and a changed buffer uploads once, at its next compile.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "com/file.hpp"
#include "math/bounding_volume.hpp"

namespace gfx {

namespace detail {
class BufferGL;
}

class Buffer : public com::File {
public:
    enum PrimitiveType : std::int32_t { POINTS = 0, LINES = 1, TRIANGLES = 2 };

    using Indices = std::vector<std::uint32_t>;
    using Vec2s = std::vector<glm::vec2>;
    using Vec3s = std::vector<glm::vec3>;
    using Vec4s = std::vector<glm::vec4>;
    using Bones = std::vector<glm::uvec4>;
    using Matrices = std::vector<glm::mat4>;

    Buffer(std::string name, PrimitiveType primitive_type);
    // Drops the GL object first, then the arrays; tells nobody.
    ~Buffer() noexcept(false) override;

    // Each copies a non-empty array into an absent slot (else assumption failure, nothing changes).
    void insert_indices(const Indices& values);
    void insert_positions(const Vec3s& values); // also fits the box around them
    void insert_normals(const Vec3s& values);
    void insert_tangents(const Vec3s& values);
    void insert_texcoords(const Vec2s& values);
    void insert_weights(const Vec4s& values);
    void insert_colors(const Vec3s& values);
    void insert_bones(const Bones& values);

    // Each drops a present array; an absent one is left alone without a word.
    void erase_indices();
    void erase_positions(); // keeps the box
    void erase_normals();
    void erase_tangents();
    void erase_texcoords();
    void erase_weights();
    void erase_colors();
    void erase_bones();
    // Erases all eight, indices first, bones last: one notification per present array.
    void clear();

    PrimitiveType get_primitive_type() const noexcept { return primitive_type; }
    const Indices* get_indices() const noexcept { return indices.get(); }
    const Vec3s* get_positions() const noexcept { return positions.get(); }
    const Vec3s* get_normals() const noexcept { return normals.get(); }
    const Vec3s* get_tangents() const noexcept { return tangents.get(); }
    const Vec2s* get_texcoords() const noexcept { return texcoords.get(); }
    const Vec4s* get_weights() const noexcept { return weights.get(); }
    const Vec3s* get_colors() const noexcept { return colors.get(); }
    const Bones* get_bones() const noexcept { return bones.get(); }
    const AABB& get_aabb() const noexcept { return aabb; }

    bool is_compiled() const noexcept { return gl_buffer != nullptr; }
    // The vertex array of the GL object, 0 when uncompiled.
    std::uint32_t get_vertex_array() const noexcept;

    // Uploads the arrays when there is no GL object; a refused compile creates no GL name and
    // leaves the buffer uncompiled with its arrays intact.
    void compile();
    // Binds the vertex array; the buffer must be compiled.
    void activate();

    // Upload to the skinning uniform buffers that all buffers share; this buffer takes no part.
    void update_bone_matrices(const Matrices& matrices);
    void update_inverse_bind_matrices(const Matrices& matrices);

private:
    template <typename T>
    void insert(std::unique_ptr<T>& slot, const T& values);
    template <typename T>
    void erase(std::unique_ptr<T>& slot);
    // Drops the GL object and tells the content subscribers.
    void invalidate();

    PrimitiveType primitive_type;
    std::unique_ptr<Indices> indices;
    std::unique_ptr<Vec3s> positions;
    std::unique_ptr<Vec3s> normals;
    std::unique_ptr<Vec3s> tangents;
    std::unique_ptr<Vec2s> texcoords;
    std::unique_ptr<Vec4s> weights;
    std::unique_ptr<Vec3s> colors;
    std::unique_ptr<Bones> bones;
    AABB aabb;
    std::unique_ptr<detail::BufferGL> gl_buffer;
};

} // namespace gfx
