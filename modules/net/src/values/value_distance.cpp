/*
 * Measures how far apart two values of the same type are, using the absolute difference for FLOAT
 * and component_distance for vectors, matrices and quaternions. Null values, differing types and
 * types without a measure give the largest float, so they count as far apart under any ordinary
 * threshold.
 */
#include "net/value_distance.hpp"

#include <limits>

#include <glm/gtc/type_ptr.hpp>

namespace net {

using namespace com::Reflection;

namespace {

constexpr float no_distance = std::numeric_limits<float>::max();

// Treats the payload as a flat array: a MAT3X3 of 36 bytes with 4-byte components gives a count of
// 9. The casts are unchecked and rely on value_distance having compared the types.
template <typename V>
float distance_of(const ValuePtr& a, const ValuePtr& b)
{
    const auto& x = static_cast<const V&>(*a).value;
    const auto& y = static_cast<const V&>(*b).value;
    using Component = std::remove_cvref_t<decltype(*glm::value_ptr(x))>;
    constexpr std::size_t count = sizeof(x) / sizeof(Component);
    return component_distance<Component, count>(glm::value_ptr(x), glm::value_ptr(y));
}

} // namespace

float value_distance(const ValuePtr& a, const ValuePtr& b)
{
    if (!a || !b || a->type() != b->type())
        return no_distance;
    switch (a->type()) {
    case Type::FLOAT:
        return std::abs(static_cast<const ValueFLOAT&>(*a).value - static_cast<const ValueFLOAT&>(*b).value);
    case Type::VEC2I:
        return distance_of<ValueVEC2I>(a, b);
    case Type::VEC3I:
        return distance_of<ValueVEC3I>(a, b);
    case Type::VEC4I:
        return distance_of<ValueVEC4I>(a, b);
    case Type::VEC2U:
        return distance_of<ValueVEC2U>(a, b);
    case Type::VEC3U:
        return distance_of<ValueVEC3U>(a, b);
    case Type::VEC4U:
        return distance_of<ValueVEC4U>(a, b);
    case Type::VEC2:
        return distance_of<ValueVEC2>(a, b);
    case Type::VEC3:
        return distance_of<ValueVEC3>(a, b);
    case Type::VEC4:
        return distance_of<ValueVEC4>(a, b);
    case Type::MAT2X2:
        return distance_of<ValueMAT2X2>(a, b);
    case Type::MAT3X3:
        return distance_of<ValueMAT3X3>(a, b);
    case Type::MAT4X4:
        return distance_of<ValueMAT4X4>(a, b);
    case Type::QUAT:
        return distance_of<ValueQUAT>(a, b);
    // INT, UINT and BOOL land here too, even when both values are equal.
    default:
        return no_distance;
    }
}

} // namespace net
