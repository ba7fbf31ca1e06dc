#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <glm/vec3.hpp>

#include "nav/navmesh/navmesh_data.hpp"

namespace nav {

// Best-first search over neighbouring polygons from start to end; writes at most capacity
// references of the corridor (the ones nearest the start when longer). False when there is no corridor.
bool polygon_path(const NavmeshData* data, PolygonRef start, PolygonRef end, const glm::vec3& start_point,
                  const glm::vec3& end_point, const AreaFilter& filter, PolygonRef* out, std::int32_t& count,
                  std::int32_t capacity);

// Whether the end points handed to straight_path still need their heights from the detail surface,
// or already lie on it (points of the nearest-polygon search), so that looking them up again is waste.
enum class PathEnds { lift_to_surface, on_surface };

// String pulling through the corridor's portals; writes 3 floats per point with detail heights.
bool straight_path(const NavmeshData* data, const glm::vec3& start_point, const glm::vec3& end_point,
                   const PolygonRef* corridor, std::int32_t corridor_length, float* out, std::int32_t& count,
                   std::int32_t capacity, PathEnds ends = PathEnds::lift_to_surface);

// End points of the edge of polygon `polygon` that leads to `neighbour`.
std::optional<std::pair<glm::vec3, glm::vec3>> portal_edge(const NavmeshData& data, std::int32_t polygon,
                                                           PolygonRef neighbour);
// Height of the polygon's detail surface under the point.
std::optional<float> surface_height(const NavmeshData& data, std::int32_t polygon, const glm::vec3& point);
bool append_point(const NavmeshData& data, std::int32_t polygon, const glm::vec3& point, float* out,
                  std::int32_t& count, std::int32_t capacity);

} // namespace nav
