#pragma once
// Integer geometry on the x/z plane of outline points, shared by contour hole joining and ear
// clipping. Contours turn so that their interior lies on the negative side of every edge.
// 64-bit products: grids reach 65535 cells.

#include <algorithm>
#include <cstdint>

#include "nav/stages/contours.hpp"

namespace nav::outline {

inline std::int64_t turn(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c)
{
    return std::int64_t(b.x - a.x) * std::int64_t(c.z - a.z) - std::int64_t(c.x - a.x) * std::int64_t(b.z - a.z);
}
inline bool strictly_left(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c)
{
    return turn(a, b, c) < 0;
}
inline bool left_or_on(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c)
{
    return turn(a, b, c) <= 0;
}
inline bool collinear(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c)
{
    return turn(a, b, c) == 0;
}
inline bool same_position(const ContourVertex& a, const ContourVertex& b) { return a.x == b.x && a.z == b.z; }

// The segments cross at one point inside both; touching or overlapping does not count.
inline bool cross_properly(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c,
                           const ContourVertex& d)
{
    if (collinear(a, b, c) || collinear(a, b, d) || collinear(c, d, a) || collinear(c, d, b))
        return false;
    return strictly_left(a, b, c) != strictly_left(a, b, d) && strictly_left(c, d, a) != strictly_left(c, d, b);
}

// c lies on the closed segment ab.
inline bool on_segment(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c)
{
    if (!collinear(a, b, c))
        return false;
    const auto within = [](std::int32_t p, std::int32_t v, std::int32_t q) {
        return std::min(p, q) <= v && v <= std::max(p, q);
    };
    return a.x != b.x ? within(a.x, c.x, b.x) : within(a.z, c.z, b.z);
}

inline bool touch_or_cross(const ContourVertex& a, const ContourVertex& b, const ContourVertex& c,
                           const ContourVertex& d)
{
    return cross_properly(a, b, c, d) || on_segment(a, b, c) || on_segment(a, b, d) || on_segment(c, d, a) ||
        on_segment(c, d, b);
}

} // namespace nav::outline
