#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "nav/stages/compact_heightfield.hpp"
#include "nav/stages/heightfield.hpp"

namespace nav_stages_test {

// Small deterministic number source for generated test columns.
class Numbers {
public:
    explicit Numbers(std::uint32_t seed) : state_(seed) {}
    // A number in [0, range).
    int below(int range)
    {
        state_ = state_ * 1664525u + 1013904223u;
        return int((state_ >> 8) % std::uint32_t(range));
    }

private:
    std::uint32_t state_;
};

// A grid of w x h unit columns with unit height steps.
inline nav::Heightfield unit_grid(int w, int h, float top = 1000.0f)
{
    nav::GridBox box;
    box.min = glm::vec3(0.0f);
    box.max = glm::vec3(float(w), top, float(h));
    return nav::Heightfield(box, 1.0f, 1.0f, w, h);
}

// One floor per column from a picture: '.' walkable at height 0..1, '#' unwalkable floor at the
// same height, ' ' no floor. Row 0 of the picture is z = 0.
inline nav::Heightfield picture_grid(const std::vector<std::string>& rows)
{
    const int h = int(rows.size()), w = int(rows[0].size());
    nav::Heightfield hf = unit_grid(w, h);
    for (int z = 0; z < h; ++z)
        for (int x = 0; x < w; ++x) {
            const char c = rows[std::size_t(z)][std::size_t(x)];
            if (c == ' ')
                continue;
            hf.add_span(x, z, 0, 1, c == '.' ? 63 : 0, 1);
        }
    return hf;
}

// Compact heightfield of a picture (walkable height 2, climb 1), every walkable floor in region 1
// unless `regions` (same picture shape, digits) says otherwise.
inline nav::CompactHeightfield picture_compact_field(const std::vector<std::string>& rows,
                                                     const std::vector<std::string>& regions = {})
{
    nav::CompactHeightfield compact_field;
    nav::build_compact_heightfield(compact_field, picture_grid(rows), 2, 1);
    compact_field.regions.assign(compact_field.spans.size(), 0);
    std::uint16_t max_region = 0;
    compact_field.for_each_span([&](int x, int z, std::uint32_t i) {
        if (compact_field.areas[i] == 0)
            return;
        std::uint16_t r = 1;
        if (!regions.empty())
            r = std::uint16_t(regions[std::size_t(z)][std::size_t(x)] - '0');
        compact_field.regions[i] = r;
        max_region = std::max(max_region, r);
    });
    compact_field.max_regions = max_region;
    return compact_field;
}

inline std::vector<std::uint8_t> read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace nav_stages_test
