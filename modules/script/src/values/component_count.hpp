#pragma once

#include <cstddef>

#include "com/reflection/type.hpp"

namespace scr::detail {

// Components of a vector or quaternion type; 0 for every other type.
inline std::size_t vector_component_count(com::Reflection::Type type)
{
    using com::Reflection::Type;
    switch (type) {
    case Type::VEC2I:
    case Type::VEC2:
        return 2;
    case Type::VEC3I:
    case Type::VEC3:
        return 3;
    case Type::VEC4:
    case Type::QUAT:
        return 4;
    default:
        return 0;
    }
}

// Numbers a value of this type holds: vectors and quaternions by component, matrices by entry;
// 0 for every other type.
inline std::size_t component_count(com::Reflection::Type type)
{
    using com::Reflection::Type;
    if (type == Type::MAT3X3)
        return 9;
    if (type == Type::MAT4X4)
        return 16;
    return vector_component_count(type);
}

} // namespace scr::detail
