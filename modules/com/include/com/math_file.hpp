#pragma once

// A file holding one math value: a named, observable parameter of the tree. `set` always
// announces a content change, also for an equal value. A clone is a plain com::File.

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "com/file.hpp"
#include "math/bounding_volume.hpp"

namespace com {

namespace detail {

// The kinds whose value has a reflected value class and so a reflected "set".
template <typename T>
inline constexpr bool math_file_settable = !std::is_same_v<T, AABB> && !std::is_same_v<T, std::vector<glm::mat4>>;

} // namespace detail

template <typename T> class MathFile : public File {
public:
    using value_type = T;

    MathFile(std::string name, const T& initial) : File(std::move(name)), value(initial) {}
    // The number, vector and matrix kinds start at T(0): 0, the zero vector, the all-zero matrix.
    explicit MathFile(std::string name)
        requires(detail::math_file_settable<T>)
        : File(std::move(name)), value(T(0))
    {
    }
    ~MathFile() noexcept(false) override = default;

    const T& get() const noexcept { return value; }

    void set(const T& new_value)
    {
        value = new_value;
        notify_content_changed();
    }

    void register_functions() override;

    T value;
};

using FileBool = MathFile<bool>;
using FileInt = MathFile<std::int32_t>;
using FileUInt = MathFile<std::uint32_t>;
using FileScalar = MathFile<float>;
using FileVec2i = MathFile<glm::ivec2>;
using FileVec3i = MathFile<glm::ivec3>;
using FileVec4i = MathFile<glm::ivec4>;
using FileVec2u = MathFile<glm::uvec2>;
using FileVec3u = MathFile<glm::uvec3>;
using FileVec4u = MathFile<glm::uvec4>;
using FileVec2 = MathFile<glm::vec2>;
using FileVec3 = MathFile<glm::vec3>;
using FileVec4 = MathFile<glm::vec4>;
using FileMat2x2 = MathFile<glm::mat2>;
using FileMat3x3 = MathFile<glm::mat3>;
using FileMat4x4 = MathFile<glm::mat4>;
using FileAABB = MathFile<AABB>;
using FileMat4x4Array = MathFile<std::vector<glm::mat4>>;

extern template class MathFile<bool>;
extern template class MathFile<std::int32_t>;
extern template class MathFile<std::uint32_t>;
extern template class MathFile<float>;
extern template class MathFile<glm::ivec2>;
extern template class MathFile<glm::ivec3>;
extern template class MathFile<glm::ivec4>;
extern template class MathFile<glm::uvec2>;
extern template class MathFile<glm::uvec3>;
extern template class MathFile<glm::uvec4>;
extern template class MathFile<glm::vec2>;
extern template class MathFile<glm::vec3>;
extern template class MathFile<glm::vec4>;
extern template class MathFile<glm::mat2>;
extern template class MathFile<glm::mat3>;
extern template class MathFile<glm::mat4>;
extern template class MathFile<AABB>;
extern template class MathFile<std::vector<glm::mat4>>;

// Makes the 18 kinds, "com::FileBool" to "com::FileMat4x4Array", constructible by type name.
void __com__reflection__detail__math_files_register_constructors();

} // namespace com
