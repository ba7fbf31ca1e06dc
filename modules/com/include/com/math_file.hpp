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

template <typename T>
class MathFile : public File {
public:
    using value_type = T;

    MathFile(std::string name, const T& initial) : File(std::move(name)), value(initial) {}
    // The number, vector and matrix kinds start at T(0): 0, the zero vector, the all-zero matrix.
    // A member template, so that the explicit instantiations of the other kinds never touch it
    // (clang 14 instantiates constrained non-template members there).
    template <typename U = T>
    requires(detail::math_file_settable<U>) explicit MathFile(std::string name) : File(std::move(name)), value(U(0)) {}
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

// The 18 kinds in the order of their registration: X(alias, value type).
#define VORN_MATH_FILE_KINDS(X)                                                                                        \
    X(FileBool, bool)                                                                                                  \
    X(FileInt, std::int32_t)                                                                                           \
    X(FileUInt, std::uint32_t)                                                                                         \
    X(FileScalar, float)                                                                                               \
    X(FileVec2i, glm::ivec2)                                                                                           \
    X(FileVec3i, glm::ivec3)                                                                                           \
    X(FileVec4i, glm::ivec4)                                                                                           \
    X(FileVec2u, glm::uvec2)                                                                                           \
    X(FileVec3u, glm::uvec3)                                                                                           \
    X(FileVec4u, glm::uvec4)                                                                                           \
    X(FileVec2, glm::vec2)                                                                                             \
    X(FileVec3, glm::vec3)                                                                                             \
    X(FileVec4, glm::vec4)                                                                                             \
    X(FileMat2x2, glm::mat2)                                                                                           \
    X(FileMat3x3, glm::mat3)                                                                                           \
    X(FileMat4x4, glm::mat4)                                                                                           \
    X(FileAABB, AABB)                                                                                                  \
    X(FileMat4x4Array, std::vector<glm::mat4>)

// Instantiated once, in the com library.
#define VORN_MATH_FILE_DECLARE_(Alias, T)                                                                              \
    using Alias = MathFile<T>;                                                                                         \
    extern template class MathFile<T>;
VORN_MATH_FILE_KINDS(VORN_MATH_FILE_DECLARE_)
#undef VORN_MATH_FILE_DECLARE_

// Makes the 18 kinds, "com::FileBool" to "com::FileMat4x4Array", constructible by type name.
void __com__reflection__detail__math_files_register_constructors();

} // namespace com
