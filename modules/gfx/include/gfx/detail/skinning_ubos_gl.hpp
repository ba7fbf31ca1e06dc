#pragma once

// The two uniform buffers that skinned drawing reads, shared by every buffer and shader: bone
// matrices at binding point 0, inverse bind matrices at binding point 1, both std140 arrays of
// column-major 4 x 4 matrices with the same capacity.

#include <cstdint>
#include <vector>

#include <glm/mat4x4.hpp>

namespace gfx::detail {

class SkinningUbosGL {
public:
    static constexpr std::uint32_t bone_binding = 0;
    static constexpr std::uint32_t inverse_binding = 1;
    static constexpr std::uint64_t initial_capacity = 32;
    static constexpr std::uint64_t matrix_bytes = 64;

    // Creates both buffers at the initial capacity unless they exist.
    static void initialize_ubos();
    // Grows both to exactly count matrices when they hold fewer; contents are undefined after.
    static void ensure_capacity(std::uint64_t count);
    // The buffers must exist (a skinned buffer was compiled); an empty array writes nothing.
    static void update_bone_ubo(const std::vector<glm::mat4>& matrices);
    static void update_inverse_ubo(const std::vector<glm::mat4>& matrices);
    // Deletes both buffers and zeroes the state; the gfx shutdown calls it before the context goes.
    static void release();

    static std::uint32_t bone_ubo() noexcept { return bone; }
    static std::uint32_t inverse_ubo() noexcept { return inverse; }
    static std::uint64_t capacity() noexcept { return matrices_capacity; }

private:
    static void initialize_ubo(std::uint32_t& slot, std::uint32_t binding, std::uint64_t capacity);
    static void update_ubo(std::uint32_t name, const std::vector<glm::mat4>& matrices);

    static inline std::uint32_t bone = 0;
    static inline std::uint32_t inverse = 0;
    static inline std::uint64_t matrices_capacity = 0;
};

} // namespace gfx::detail
