#include "nav/stages/compact_heightfield.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

#include "nav/stages/heightfield.hpp"
#include "utils/assumptions.hpp"

namespace nav {

void build_compact_heightfield(CompactHeightfield& compact_field, const Heightfield& hf, std::int32_t walkable_height,
                               std::int32_t walkable_climb)
{
    compact_field = CompactHeightfield{};
    compact_field.width = hf.width;
    compact_field.height = hf.height;
    compact_field.bounds = hf.bounds;
    compact_field.cell_size = hf.cell_size;
    compact_field.cell_height = hf.cell_height;
    compact_field.walkable_height = std::uint32_t(walkable_height);
    compact_field.walkable_climb = std::uint32_t(walkable_climb);

    const std::size_t cell_count = std::size_t(hf.width) * std::size_t(hf.height);
    std::size_t n = 0;
    for (std::size_t c = 0; c < cell_count; ++c)
        for (std::uint32_t i = hf.columns[c]; i != null_span; i = hf.span_pool[i].next)
            if (hf.span_pool[i].area != 0)
                ++n;
    INVARIANT(n < std::size_t(std::numeric_limits<std::uint32_t>::max()));

    compact_field.cells.resize(cell_count);
    compact_field.spans.resize(n);
    compact_field.areas.assign(n, 0);

    std::uint32_t running = 0;
    for (std::size_t c = 0; c < cell_count; ++c) {
        CompactCell& cell = compact_field.cells[c];
        cell.index = running;
        unsigned count = 0;
        for (std::uint32_t i = hf.columns[c]; i != null_span; i = hf.span_pool[i].next) {
            const HeightSpan& s = hf.span_pool[i];
            if (s.area == 0)
                continue;
            // The count field is 8 bits: a column with more walkable floors is not representable.
            if (count == 255)
                throw std::runtime_error("NavMesh: more than 255 walkable floors in one column");
            const int ceiling = s.next != null_span ? hf.span_pool[s.next].bottom : 0xffff;
            CompactSpan& cs = compact_field.spans[running];
            cs.y = s.top;
            cs.clearance = std::uint16_t(std::clamp(ceiling - int(s.top), 0, 0xffff));
            cs.connections = 0;
            compact_field.areas[running] = s.area;
            ++count;
            ++running;
        }
        cell.count = std::uint8_t(count);
    }

    // Cell offsets of the four neighbours; only cells on the grid's rim test the edges.
    const std::ptrdiff_t offset[4] = {-1, compact_field.width, 1, -std::ptrdiff_t(compact_field.width)};
    for (std::int32_t z = 0; z < compact_field.height; ++z)
        for (std::int32_t x = 0; x < compact_field.width; ++x) {
            const std::ptrdiff_t cell_index = std::ptrdiff_t(x) + std::ptrdiff_t(z) * compact_field.width;
            const CompactCell& cell = compact_field.cells[std::size_t(cell_index)];
            const bool rim = x == 0 || z == 0 || x == compact_field.width - 1 || z == compact_field.height - 1;
            // Per direction, the first neighbour floor not too far below the floors still to link:
            // the floors of a column rise, so one too far below stays so.
            std::uint32_t first_candidate[4] = {0, 0, 0, 0};
            for (std::uint32_t i = cell.index, e = cell.index + cell.count; i < e; ++i) {
                CompactSpan& s = compact_field.spans[i];
                const int floor = s.y, ceiling = floor + s.clearance;
                std::uint32_t links = 0;
                for (int d = 0; d < 4; ++d) {
                    std::uint32_t link = not_connected;
                    const std::int32_t nx = x + dir_dx[d], nz = z + dir_dz[d];
                    if (!rim || (nx >= 0 && nz >= 0 && nx < compact_field.width && nz < compact_field.height)) {
                        const CompactCell& beside = compact_field.cells[std::size_t(cell_index + offset[d])];
                        std::uint32_t k = first_candidate[d];
                        while (k < beside.count &&
                               int(compact_field.spans[beside.index + k].y) < floor - walkable_climb)
                            ++k;
                        first_candidate[d] = k;
                        // The first floor within climbing reach with room for an agent between both.
                        for (; k < beside.count; ++k) {
                            const CompactSpan& other = compact_field.spans[beside.index + k];
                            const int other_floor = other.y, other_ceiling = other_floor + other.clearance;
                            if (other_floor > floor + walkable_climb)
                                break;
                            if (std::min(ceiling, other_ceiling) - std::max(floor, other_floor) >= walkable_height) {
                                if (k < not_connected)
                                    link = k;
                                break;
                            }
                        }
                    }
                    links |= link << (6 * d);
                }
                s.connections = links;
            }
        }
}

namespace {

// Cell-table offsets of the four neighbour columns, by direction (-x, +z, +x, -z).
std::array<std::ptrdiff_t, 4> cell_offsets(std::int32_t width) { return {-1, width, 1, -std::ptrdiff_t(width)}; }

// Visits every floor in scan order with the index of its cell.
template <class Visitor>
void for_each_floor(const CompactHeightfield& compact_field, Visitor&& visit)
{
    const CompactCell* cells = compact_field.cells.data();
    for (std::ptrdiff_t cell = 0, end = std::ptrdiff_t(compact_field.cells.size()); cell < end; ++cell)
        for (std::uint32_t i = cells[cell].index, e = cells[cell].index + cells[cell].count; i < e; ++i)
            visit(cell, i);
}

// Marks with 0 every floor in scan order that `inner` rejects or that misses a link; `inner`
// gets the floor and, in direction order until one fails, the floors linked to it. Links never
// lead outside the grid, so no edge tests are needed.
template <class T, class Inner>
void mark_borders(const CompactHeightfield& compact_field, T* dist, Inner&& inner)
{
    const auto offset = cell_offsets(compact_field.width);
    const CompactCell* cells = compact_field.cells.data();
    const CompactSpan* spans = compact_field.spans.data();
    for_each_floor(compact_field, [&](std::ptrdiff_t cell, std::uint32_t i) {
        const std::uint32_t links = spans[i].connections;
        bool inside = inner(i, i);
        for (int d = 0; d < 4 && inside; ++d) {
            const std::uint32_t k = (links >> (6 * d)) & not_connected;
            inside = k != not_connected && inner(i, cells[cell + offset[std::size_t(d)]].index + k);
        }
        if (!inside)
            dist[i] = 0;
    });
}

// Two-pass chamfer sweep over dist with +2 straight and +3 diagonal steps; Cap bounds the sums.
template <class T, int Cap>
void chamfer(const CompactHeightfield& compact_field, T* dist)
{
    // Links never lead outside the grid.
    const auto offset = cell_offsets(compact_field.width);
    const CompactSpan* spans = compact_field.spans.data();
    const CompactCell* cells = compact_field.cells.data();
    // Floor i's distance lowered by what its straight neighbour in d1 and that one's neighbour in
    // d2 offer. Those lie in other columns, never at i, so a floor's value is carried through its
    // steps in a register and stored once.
    auto step = [&](std::ptrdiff_t cell, std::uint32_t i, int d1, int d2, int best) {
        const std::uint32_t k = spans[i].connection(d1);
        if (k == not_connected)
            return best;
        const std::ptrdiff_t beside_cell = cell + offset[std::size_t(d1)];
        const std::uint32_t a = cells[beside_cell].index + k;
        best = std::min(best, std::min(int(dist[a]) + 2, Cap));
        const std::uint32_t diagonal_link = spans[a].connection(d2);
        if (diagonal_link != not_connected)
            best = std::min(
                best, std::min(int(dist[cells[beside_cell + offset[std::size_t(d2)]].index + diagonal_link]) + 3, Cap));
        return best;
    };
    const std::ptrdiff_t cells_total = std::ptrdiff_t(compact_field.cells.size());
    for (std::ptrdiff_t cell = 0; cell < cells_total; ++cell) {
        const CompactCell& c = cells[cell];
        for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
            int best = dist[i];
            best = step(cell, i, 0, 3, best); // (x - 1, z), then (x - 1, z - 1)
            best = step(cell, i, 3, 2, best); // (x, z - 1), then (x + 1, z - 1)
            dist[i] = T(best);
        }
    }
    for (std::ptrdiff_t cell = cells_total - 1; cell >= 0; --cell) {
        const CompactCell& c = cells[cell];
        for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
            int best = dist[i];
            best = step(cell, i, 2, 1, best); // (x + 1, z), then (x + 1, z + 1)
            best = step(cell, i, 1, 0, best); // (x, z + 1), then (x - 1, z + 1)
            dist[i] = T(best);
        }
    }
}

} // namespace

void erode_by_radius(CompactHeightfield& compact_field, std::int32_t walkable_radius)
{
    ASSUMPTION(walkable_radius >= 0 && walkable_radius < 128);
    const std::size_t n = compact_field.spans.size();
    BuildVector<std::uint8_t> dist(n, 0xff);
    const std::uint8_t* areas = compact_field.areas.data();
    // A floor keeps its distance only when it and its four linked floors are walkable.
    mark_borders(compact_field, dist.data(), [&](std::uint32_t, std::uint32_t j) { return areas[j] != 0; });
    chamfer<std::uint8_t, 255>(compact_field, dist.data());
    const int threshold = std::uint8_t(walkable_radius * 2);
    for (std::size_t i = 0; i < n; ++i)
        if (dist[i] < threshold)
            compact_field.areas[i] = 0;
}

void compute_distances(CompactHeightfield& compact_field, BuildVector<std::uint16_t>& dist)
{
    dist.assign(compact_field.spans.size(), 0xffff);
    const std::uint8_t* areas = compact_field.areas.data();
    // A floor is inside when its four linked floors have exactly its own area.
    mark_borders(compact_field, dist.data(), [&](std::uint32_t i, std::uint32_t j) { return areas[j] == areas[i]; });
    // Sums are formed in int; an unreached neighbour (65535) never lowers a value.
    chamfer<std::uint16_t, std::numeric_limits<int>::max() / 2>(compact_field, dist.data());
    std::uint16_t mx = 0;
    for (std::uint16_t d : dist)
        mx = std::max(mx, d);
    compact_field.max_distance = mx;
}

void blur_distances(const CompactHeightfield& compact_field, const BuildVector<std::uint16_t>& src,
                    BuildVector<std::uint16_t>& dst)
{
    dst.assign(src.size(), 0);
    const auto offset = cell_offsets(compact_field.width);
    const CompactSpan* spans = compact_field.spans.data();
    const CompactCell* cells = compact_field.cells.data();
    for_each_floor(compact_field, [&](std::ptrdiff_t cell, std::uint32_t i) {
        const int cd = src[i];
        if (cd <= 2) {
            dst[i] = std::uint16_t(cd);
            return;
        }
        const CompactSpan& s = spans[i];
        int sum = cd;
        for (int d = 0; d < 4; ++d) {
            const std::uint32_t k = s.connection(d);
            if (k == not_connected) {
                sum += 2 * cd;
                continue;
            }
            const std::ptrdiff_t beside_cell = cell + offset[std::size_t(d)];
            const std::uint32_t a = cells[beside_cell].index + k;
            sum += src[a];
            const int d2 = (d + 1) & 3;
            const std::uint32_t diagonal_link = spans[a].connection(d2);
            sum += diagonal_link != not_connected
                ? int(src[cells[beside_cell + offset[std::size_t(d2)]].index + diagonal_link])
                : cd;
        }
        dst[i] = std::uint16_t((sum + 5) / 9);
    });
}

void build_distance_field(CompactHeightfield& compact_field)
{
    BuildVector<std::uint16_t> raw;
    compute_distances(compact_field, raw);
    blur_distances(compact_field, raw, compact_field.distances);
}

} // namespace nav
