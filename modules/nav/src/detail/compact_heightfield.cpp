/*
 * Turns a heightfield into compact spans, which keep just the walkable floors, their headroom and
 * their links to four neighbours, and derives distances to borders from them.
 * build_compact_heightfield comes first, since the other functions walk the cells and links it
 * fills. erode_by_radius clears areas near borders, and build_distance_field reads those areas, so
 * erosion has to run earlier if the distances are to reflect it. Both measure with the same
 * two-pass chamfer sweep.
 */
#include "nav/detail/compact_heightfield.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "nav/detail/heightfield.hpp"
#include "utils/assumptions.hpp"

namespace nav {

void build_compact_heightfield(CompactHeightfield& chf, const Heightfield& hf, std::int32_t walkable_height,
                               std::int32_t walkable_climb) {
    // Starts from an empty object, so nothing from an earlier build survives.
    chf = CompactHeightfield{};
    chf.width = hf.width;
    chf.height = hf.height;
    chf.bounds = hf.bounds;
    chf.cell_size = hf.cell_size;
    chf.cell_height = hf.cell_height;
    chf.walkable_height = std::uint32_t(walkable_height);
    chf.walkable_climb = std::uint32_t(walkable_climb);

    const std::size_t ncells = std::size_t(hf.width) * std::size_t(hf.height);
    // A first pass counts the walkable spans, so that the arrays get their final size before the
    // second pass writes into them by index.
    std::size_t n = 0;
    for (std::size_t c = 0; c < ncells; ++c)
        for (std::uint32_t i = hf.columns[c]; i != null_span; i = hf.span_pool[i].next)
            if (hf.span_pool[i].area != 0) ++n;
    // Span indices are stored in 32 bits, so the total has to stay below that range.
    INVARIANT(n < std::size_t(std::numeric_limits<std::uint32_t>::max()));

    chf.cells.resize(ncells);
    chf.spans.resize(n);
    chf.areas.assign(n, 0);

    std::uint32_t running = 0;
    for (std::size_t c = 0; c < ncells; ++c) {
        CompactCell& cell = chf.cells[c];
        // The spans of a column lie next to each other in list order; index is the first of them
        // and count their number. An empty column gets a count of 0.
        cell.index = running;
        unsigned count = 0;
        for (std::uint32_t i = hf.columns[c]; i != null_span; i = hf.span_pool[i].next) {
            const HeightSpan& s = hf.span_pool[i];
            // A span that is not walkable gets no entry of its own, but it still limits the
            // headroom of the floor below it.
            if (s.area == 0) continue;
            // The count field is 8 bits: a column with more walkable floors is not representable.
            if (count == 255) throw std::runtime_error("NavMesh: more than 255 walkable floors in one column");
            // Headroom ends at the bottom of the next span, walkable or not. A top of 10 below a
            // bottom of 30 leaves 20; the topmost span is open up to 0xffff.
            const int ceiling = s.next != null_span ? hf.span_pool[s.next].bottom : 0xffff;
            CompactSpan& cs = chf.spans[running];
            cs.y = s.top;
            cs.clearance = std::uint16_t(std::clamp(ceiling - int(s.top), 0, 0xffff));
            cs.connections = 0;
            chf.areas[running] = s.area;
            ++count;
            ++running;
        }
        cell.count = std::uint8_t(count);
    }

    // Links are made in a second pass because they look at columns on all four sides, and half of
    // those come later in the order above.
    const int wh = walkable_height, wc = walkable_climb;
    for (std::int32_t z = 0; z < chf.height; ++z)
        for (std::int32_t x = 0; x < chf.width; ++x) {
            const CompactCell& c = chf.cells[std::size_t(x) + std::size_t(z) * std::size_t(chf.width)];
            for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
                CompactSpan& s = chf.spans[i];
                std::uint32_t conn = 0;
                for (int d = 0; d < 4; ++d) {
                    std::uint32_t link = not_connected;
                    const std::int32_t nx = x + dir_dx[d], nz = z + dir_dz[d];
                    if (nx >= 0 && nz >= 0 && nx < chf.width && nz < chf.height) {
                        const CompactCell& nc = chf.cells[std::size_t(nx) + std::size_t(nz) * std::size_t(chf.width)];
                        const int sy = s.y, stop = sy + s.clearance;
                        for (std::uint32_t k = 0; k < nc.count; ++k) {
                            const CompactSpan& ns = chf.spans[nc.index + k];
                            const int ny = ns.y, ntop = ny + ns.clearance;
                            // The open spaces must overlap by at least the walking height and the
                            // floors differ by no more than the climb. For 10 to 30 beside 12 to
                            // 40 the overlap is 30 - 12 = 18 and the step is 2.
                            if (std::min(stop, ntop) - std::max(sy, ny) >= wh && std::abs(ny - sy) <= wc) {
                                // k is the floor's position within its column, not a global index.
                                // One too large for the link field leaves this side unconnected,
                                // and the first floor that fits ends the search.
                                if (k < not_connected) link = k;
                                break;
                            }
                        }
                    }
                    // Each direction takes six bits, so direction 2 starts at bit 12.
                    conn |= link << (6 * d);
                }
                s.connections = conn;
            }
        }
}

namespace {

// Two-pass chamfer sweep over dist with +2 straight and +3 diagonal steps; Cap bounds the sums.
template <class T, int Cap> void chamfer(const CompactHeightfield& chf, T* dist) {
    // Lowers dist[i] if the way through the neighbour is shorter. The sum is formed in int, and a
    // value is stored only when it is below the present one, so it fits in T.
    auto relax = [&](std::uint32_t i, std::uint32_t from, int step) {
        const int cand = std::min(int(dist[from]) + step, Cap);
        if (cand < int(dist[i])) dist[i] = T(cand);
    };
    const std::int32_t w = chf.width;
    const CompactSpan* spans = chf.spans.data();
    const CompactCell* cells = chf.cells.data();
    // The first pass runs with rising x and z, so the neighbours at x - 1 and z - 1 have already
    // been updated in this pass.
    for (std::int32_t z = 0; z < chf.height; ++z)
        for (std::int32_t x = 0; x < w; ++x) {
            const CompactCell& c = cells[std::size_t(x) + std::size_t(z) * std::size_t(w)];
            for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
                const CompactSpan& s = spans[i];
                if (s.connection(0) != not_connected) {
                    const std::uint32_t a = cells[std::size_t(x - 1) + std::size_t(z) * std::size_t(w)].index + s.connection(0);
                    relax(i, a, 2);
                    const CompactSpan& as = spans[a];
                    // The diagonal is reached through the neighbour's own link, so a distance
                    // spreads over corners only where the floors connect.
                    if (as.connection(3) != not_connected) {
                        const std::uint32_t b = cells[std::size_t(x - 1) + std::size_t(z - 1) * std::size_t(w)].index + as.connection(3);
                        relax(i, b, 3);
                    }
                }
                if (s.connection(3) != not_connected) {
                    const std::uint32_t a = cells[std::size_t(x) + std::size_t(z - 1) * std::size_t(w)].index + s.connection(3);
                    relax(i, a, 2);
                    const CompactSpan& as = spans[a];
                    if (as.connection(2) != not_connected) {
                        const std::uint32_t b = cells[std::size_t(x + 1) + std::size_t(z - 1) * std::size_t(w)].index + as.connection(2);
                        relax(i, b, 3);
                    }
                }
            }
        }
    // The second pass runs backwards and mirrors the first with directions 2 and 1, bringing in
    // distances from borders on the far sides.
    for (std::int32_t z = chf.height - 1; z >= 0; --z)
        for (std::int32_t x = w - 1; x >= 0; --x) {
            const CompactCell& c = cells[std::size_t(x) + std::size_t(z) * std::size_t(w)];
            for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
                const CompactSpan& s = spans[i];
                if (s.connection(2) != not_connected) {
                    const std::uint32_t a = cells[std::size_t(x + 1) + std::size_t(z) * std::size_t(w)].index + s.connection(2);
                    relax(i, a, 2);
                    const CompactSpan& as = spans[a];
                    if (as.connection(1) != not_connected) {
                        const std::uint32_t b = cells[std::size_t(x + 1) + std::size_t(z + 1) * std::size_t(w)].index + as.connection(1);
                        relax(i, b, 3);
                    }
                }
                if (s.connection(1) != not_connected) {
                    const std::uint32_t a = cells[std::size_t(x) + std::size_t(z + 1) * std::size_t(w)].index + s.connection(1);
                    relax(i, a, 2);
                    const CompactSpan& as = spans[a];
                    if (as.connection(0) != not_connected) {
                        const std::uint32_t b = cells[std::size_t(x - 1) + std::size_t(z + 1) * std::size_t(w)].index + as.connection(0);
                        relax(i, b, 3);
                    }
                }
            }
        }
}

} // namespace

void erode_by_radius(CompactHeightfield& chf, std::int32_t walkable_radius) {
    // Twice the radius has to fit in a byte: 127 gives 254.
    ASSUMPTION(walkable_radius >= 0 && walkable_radius < 128);
    const std::size_t n = chf.spans.size();
    // 0xff stands for not reached yet and is also the cap of the sweep.
    std::vector<std::uint8_t> dist(n, 0xff);
    chf.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
        if (chf.areas[i] == 0) {
            dist[i] = 0;
            return;
        }
        const CompactSpan& s = chf.spans[i];
        for (int d = 0; d < 4; ++d) {
            // A walkable span beside a missing link or an unwalkable neighbour is a border and
            // starts at 0 too.
            if (s.connection(d) == not_connected || chf.areas[chf.neighbour(x, z, i, d)] == 0) {
                dist[i] = 0;
                return;
            }
        }
    });
    chamfer<std::uint8_t, 255>(chf, dist.data());
    // A straight step counts 2, so the radius is doubled. With a radius of 2 the threshold is 4:
    // spans at 0 and 2 are cleared and the one at 4 stays.
    const int threshold = std::uint8_t(walkable_radius * 2);
    for (std::size_t i = 0; i < n; ++i)
        if (dist[i] < threshold) chf.areas[i] = 0;
}

void compute_distances(CompactHeightfield& chf, std::vector<std::uint16_t>& dist) {
    dist.assign(chf.spans.size(), 0xffff);
    chf.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
        const CompactSpan& s = chf.spans[i];
        const std::uint8_t area = chf.areas[i];
        for (int d = 0; d < 4; ++d) {
            // A change of area counts as a border here, even between two walkable areas, whereas
            // erosion looks only for area 0.
            if (s.connection(d) == not_connected || chf.areas[chf.neighbour(x, z, i, d)] != area) {
                dist[i] = 0;
                return;
            }
        }
    });
    // Sums are formed in int; an unreached neighbour (65535) never lowers a value.
    chamfer<std::uint16_t, std::numeric_limits<int>::max() / 2>(chf, dist.data());
    // The maximum is taken from the distances before blurring; an empty field gives 0.
    std::uint16_t mx = 0;
    for (std::uint16_t d : dist) mx = std::max(mx, d);
    chf.max_distance = mx;
}

void blur_distances(const CompactHeightfield& chf, const std::vector<std::uint16_t>& src, std::vector<std::uint16_t>& dst) {
    dst.assign(src.size(), 0);
    chf.for_each_span([&](std::int32_t x, std::int32_t z, std::uint32_t i) {
        const int cd = src[i];
        // Values at or next to a border are copied as they are, so the blur does not move the
        // borders.
        if (cd <= 2) {
            dst[i] = std::uint16_t(cd);
            return;
        }
        const CompactSpan& s = chf.spans[i];
        // The mean is over nine values: the span itself, four straight neighbours and four
        // diagonal ones.
        int sum = cd;
        for (int d = 0; d < 4; ++d) {
            if (s.connection(d) == not_connected) {
                // A missing side would have supplied a straight and a diagonal value, so the
                // span's own distance stands in for both.
                sum += 2 * cd;
                continue;
            }
            const std::int32_t ax = x + dir_dx[d], az = z + dir_dz[d];
            const std::uint32_t a = chf.cell(ax, az).index + s.connection(d);
            sum += src[a];
            // From each straight neighbour the walk turns to the next direction, so the four sides
            // reach the four diagonals once each.
            const int d2 = (d + 1) & 3;
            const CompactSpan& as = chf.spans[a];
            if (as.connection(d2) != not_connected)
                sum += src[chf.cell(ax + dir_dx[d2], az + dir_dz[d2]).index + as.connection(d2)];
            else
                sum += cd;
        }
        // Adding 5 rounds the division: nine values of 4 give 41 / 9 = 4, and a sum of 40 gives 45
        // / 9 = 5.
        dst[i] = std::uint16_t((sum + 5) / 9);
    });
}

void build_distance_field(CompactHeightfield& chf) {
    // The blur reads neighbouring values while it writes, so it needs a source apart from its
    // destination.
    std::vector<std::uint16_t> raw;
    compute_distances(chf, raw);
    blur_distances(chf, raw, chf.distances);
}

} // namespace nav
