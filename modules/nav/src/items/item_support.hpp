#pragma once

#include <vector>

#include <glm/vec3.hpp>

#include "com/folder.hpp"
#include "com/reflection/value.hpp"

namespace nav::detail {

// The "config" of type Config beside a geometry folder (a child of the folder holding it), or null.
template <class Config>
Config* config_beside(const com::Folder* geometry)
{
    const com::Folder* owner = geometry ? geometry->folder() : nullptr;
    return owner ? owner->find<Config>("config") : nullptr;
}

// A path as the elements of a reflected ARRAY: one VEC3 value per point, in order.
inline std::vector<com::Reflection::ValuePtr> point_values(const std::vector<glm::vec3>& points)
{
    std::vector<com::Reflection::ValuePtr> values;
    values.reserve(points.size());
    for (const glm::vec3& p : points)
        values.push_back(com::Reflection::make_value(p));
    return values;
}

} // namespace nav::detail
