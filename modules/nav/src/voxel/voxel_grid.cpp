/*
 * Turns a triangle soup into a grid of free voxels and converts between world points, voxel
 * coordinates and interleaved codes. A build goes through check_volume_build, then
 * rasterize_volume_geometry, then build_voxel_grid, and the later two rely on the limits the first
 * has enforced. The heightfield has y as its height axis while the grid has z, so the two axes are
 * swapped on the way in and back again on the way out. The finished grid holds the same free set
 * twice, as a byte mask and as a sorted code list.
 */
#include "nav/voxel/voxel_grid.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "math/finite.hpp"
#include "nav/build/heightfield.hpp"
#include "nav/inputs/settings.hpp"
#include "utils/assumptions.hpp"

namespace nav {

// Moves bit i of the low 21 bits to bit 3 * i by repeatedly splitting the value into halves and
// spacing them apart. For 5, bits 0 and 2 go to 0 and 6, giving 65. Higher bits of v are dropped.
std::uint64_t spread_bits(std::uint32_t v)
{
    std::uint64_t x = v & 0x1fffffu;
    x = (x | x << 32) & 0x1f00000000ffffull;
    x = (x | x << 16) & 0x1f0000ff0000ffull;
    x = (x | x << 8) & 0x100f00f00f00f00full;
    x = (x | x << 4) & 0x10c30c30c30c30c3ull;
    x = (x | x << 2) & 0x1249249249249249ull;
    return x;
}

// Undoes spread_bits by closing the gaps in the reverse order, so 65 becomes 5 again. The first
// mask removes the bits of the other two axes.
std::uint32_t compact_bits(std::uint64_t c)
{
    std::uint64_t x = c & 0x1249249249249249ull;
    x = (x ^ (x >> 2)) & 0x10c30c30c30c30c3ull;
    x = (x ^ (x >> 4)) & 0x100f00f00f00f00full;
    x = (x ^ (x >> 8)) & 0x1f0000ff0000ffull;
    x = (x ^ (x >> 16)) & 0x1f00000000ffffull;
    x = (x ^ (x >> 32)) & 0x1fffffull;
    return std::uint32_t(x);
}

// Interleaves the axes with x in the lowest bit: (1,2,3) gives 1 | 16 | 36 = 53. Coordinates must
// lie in [0, 2^21); a negative or larger one loses its upper bits and yields the code of another
// voxel.
std::uint64_t voxel_code(std::int32_t x, std::int32_t y, std::int32_t z)
{
    return spread_bits(std::uint32_t(x)) | spread_bits(std::uint32_t(y)) << 1 | spread_bits(std::uint32_t(z)) << 2;
}

// Shifting by the axis number brings that axis to the bits compact_bits reads, so 53 gives back
// (1,2,3).
glm::ivec3 voxel_from_code(std::uint64_t code)
{
    return {std::int32_t(compact_bits(code)), std::int32_t(compact_bits(code >> 1)),
            std::int32_t(compact_bits(code >> 2))};
}

glm::vec3 VoxelGrid::voxel_center(std::int32_t x, std::int32_t y, std::int32_t z) const
{
    return origin +
        glm::vec3((float(x) + 0.5f) * cell_size, (float(y) + 0.5f) * cell_size, (float(z) + 0.5f) * cell_height);
}

namespace {

// floor(v) limited to [lo, hi] before the integer conversion, so far or non-finite points stay
// defined; NaN goes to lo.
std::int32_t clamped_floor(float v, float lo, float hi)
{
    const float f = std::floor(v);
    // Written as a negation because a comparison with NaN is false, which sends NaN into this
    // branch.
    if (!(f >= lo))
        return std::int32_t(lo);
    if (f > hi)
        return std::int32_t(hi);
    return std::int32_t(f);
}

} // namespace

// A point outside the grid gets the nearest border voxel, so the result does not tell whether p
// was inside. The max with 0 keeps the limits in order for a grid without voxels.
glm::ivec3 VoxelGrid::world_to_voxel(const glm::vec3& p) const
{
    return {clamped_floor((p.x - origin.x) / cell_size, 0.0f, float(std::max(size_x - 1, 0))),
            clamped_floor((p.y - origin.y) / cell_size, 0.0f, float(std::max(size_y - 1, 0))),
            clamped_floor((p.z - origin.z) / cell_height, 0.0f, float(std::max(size_z - 1, 0)))};
}

// Searches cube shells of growing size around p's voxel and returns the first open one. Nearest
// therefore means fewest voxels along the longest axis, not world distance, and ties go to the
// lowest dz, then dy, then dx.
std::uint64_t VoxelGrid::nearest_free_voxel(const glm::vec3& p, int radius) const
{
    if (!geometry::finite(p) || radius < 0 || empty())
        return no_voxel;
    // A base voxel further than radius outside the grid reaches nothing, so clamping it to just
    // beyond that reach changes no answer.
    const float reach = float(radius) + 1.0f;
    // With radius 2 a point far below the grid is moved to -3, from where the search gets no
    // further than -1 and still finds nothing.
    const glm::ivec3 b(clamped_floor((p.x - origin.x) / cell_size, -reach, float(size_x) + reach),
                       clamped_floor((p.y - origin.y) / cell_size, -reach, float(size_y) + reach),
                       clamped_floor((p.z - origin.z) / cell_height, -reach, float(size_z) + reach));
    for (int s = 0; s <= radius; ++s)
        for (int dz = -s; dz <= s; ++dz)
            for (int dy = -s; dy <= s; ++dy)
                for (int dx = -s; dx <= s; ++dx) {
                    // Keeps only the surface of the cube, as smaller shells were tested in earlier
                    // rounds: for s = 1 that is 26 of 27 offsets.
                    if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) != s)
                        continue;
                    const glm::ivec3 v = b + glm::ivec3(dx, dy, dz);
                    // The mask holds exactly the voxels of free_codes.
                    if (is_open(v))
                        return voxel_code(v);
                }
    return no_voxel;
}

// Returns an empty string if the build may go ahead, otherwise a message for the first rule
// broken. The cell sizes are tested first because the later checks divide by them.
std::string check_volume_build(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                               const VolumeSettings& s)
{
    if (!std::isfinite(s.cell_size) || !(s.cell_size > 0.0f))
        return fmt::format("cell_size must be a positive finite number (got {}).", s.cell_size);
    if (!std::isfinite(s.cell_height) || !(s.cell_height > 0.0f))
        return fmt::format("cell_height must be a positive finite number (got {}).", s.cell_height);
    const float radius_cells = std::ceil(s.agent_radius / s.cell_size);
    // The negated comparison also catches a NaN radius. The upper limit is what lets the caller
    // convert the cell count to an integer.
    if (!(s.agent_radius >= 0.0f) || !std::isfinite(radius_cells) || radius_cells > float(max_voxel_axis))
        return fmt::format("agent_radius must be a finite number of at least 0 (got {}).", s.agent_radius);
    for (float v : vertices)
        if (!std::isfinite(v))
            return "Geometry has a non-finite vertex coordinate.";
    const std::size_t vertex_count = vertices.size() / 3;
    for (std::int32_t i : indices)
        if (i < 0 || std::size_t(i) >= vertex_count)
            return fmt::format("Index {} is outside the {} vertices.", i, vertex_count);
    // The bounds below read the first vertex, so a set without vertices has to leave here.
    if (vertex_count == 0)
        return {};
    glm::vec3 lo(vertices[0], vertices[1], vertices[2]), hi = lo;
    for (std::size_t v = 1; v < vertex_count; ++v)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], vertices[3 * v + std::size_t(k)]);
            hi[k] = std::max(hi[k], vertices[3 * v + std::size_t(k)]);
        }
    // The same single-precision expressions as the build, checked before any integer conversion.
    const float fx = (hi.x - lo.x) / s.cell_size + 0.5f;
    const float fy = (hi.y - lo.y) / s.cell_size + 0.5f;
    // Adds 4 world units of room above the highest vertex. Heights from 0 to 2 with a cell_height
    // of 0.5 make 12 steps, and so 13 voxel layers.
    const float steps = std::ceil(((hi.z + 4.0f) - lo.z) / s.cell_height);
    const float axis_limit = float(max_voxel_axis);
    // Compared as floats because converting an out-of-range float to an integer is undefined. The
    // extra 1 on steps stands for the additional top layer.
    if (!std::isfinite(fx) || !std::isfinite(fy) || !std::isfinite(steps) || fx >= axis_limit || fy >= axis_limit ||
        steps + 1.0f >= axis_limit)
        return fmt::format("Grid axes must stay below {} voxels (cell size {}, cell height {}).", max_voxel_axis,
                           s.cell_size, s.cell_height);
    if (steps > float(max_voxel_height_steps))
        return fmt::format("Grid height of {} steps exceeds {} (cell height {}).", std::int64_t(steps),
                           max_voxel_height_steps, s.cell_height);
    const std::int64_t sx = std::int64_t(fx), sy = std::int64_t(fy), sz = std::int64_t(steps) + 1;
    if (sx * sy * sz > max_voxel_count)
        return fmt::format("Grid of {} x {} x {} voxels exceeds {} voxels.", sx, sy, sz, max_voxel_count);
    return {};
}

// Expects input that check_volume_build has accepted, since neither indices nor sizes are tested
// again.
Heightfield rasterize_volume_geometry(const std::vector<float>& vertices, const std::vector<std::int32_t>& indices,
                                      const VolumeSettings& s)
{
    const std::size_t vertex_count = vertices.size() / 3;
    ASSUMPTION(vertex_count > 0);
    glm::vec3 lo(vertices[0], vertices[1], vertices[2]), hi = lo;
    for (std::size_t v = 1; v < vertex_count; ++v)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], vertices[3 * v + std::size_t(k)]);
            hi[k] = std::max(hi[k], vertices[3 * v + std::size_t(k)]);
        }
    GridBox box;
    // The second component is the height here, so y and z trade places, as they do for each vertex
    // in swapped.
    box.min = {lo.x, lo.z, lo.y};
    // Must match the headroom used in check_volume_build, or the size checked there would differ
    // from the one built.
    box.max = {hi.x, hi.z + 4.0f, hi.y};
    Heightfield hf(box, s.cell_size, s.cell_height);
    const auto swapped = [&](std::int32_t i) {
        const std::size_t b = std::size_t(i) * 3;
        return glm::vec3(vertices[b], vertices[b + 2], vertices[b + 1]);
    };
    // One or two leftover indices at the end are ignored.
    const std::size_t triangles = indices.size() / 3;
    for (std::size_t t = 0; t < triangles; ++t)
        rasterize_triangle(hf, swapped(indices[3 * t]), swapped(indices[3 * t + 1]), swapped(indices[3 * t + 2]), 63,
                           1);
    return hf;
}

namespace {

// Marks every voxel within r (Chebyshev) of a set voxel, one axis at a time with a sliding count.
void dilate_axis(std::vector<std::uint8_t>& marks, std::vector<std::uint8_t>& scratch, std::size_t length,
                 std::size_t stride, std::size_t lines_inner, std::size_t inner_stride, std::size_t lines_outer,
                 std::size_t outer_stride, std::int32_t r)
{
    // The output goes to a second buffer because the sliding count still reads original marks up
    // to r behind; writing in place would let new marks spread further.
    scratch.assign(marks.size(), 0);
    const std::ptrdiff_t n = std::ptrdiff_t(length), rr = r;
    for (std::size_t o = 0; o < lines_outer; ++o)
        for (std::size_t i = 0; i < lines_inner; ++i) {
            const std::size_t base = o * outer_stride + i * inner_stride;
            // count = marks in [k - r, k + r]
            std::int64_t count = 0;
            // Loads only the first r marks, since the first round below adds the mark at r itself.
            // The min covers lines shorter than r.
            for (std::ptrdiff_t k = 0; k < std::min(rr, n); ++k)
                count += marks[base + std::size_t(k) * stride];
            for (std::ptrdiff_t k = 0; k < n; ++k) {
                if (k + rr < n)
                    count += marks[base + std::size_t(k + rr) * stride];
                if (k - rr - 1 >= 0)
                    count -= marks[base + std::size_t(k - rr - 1) * stride];
                scratch[base + std::size_t(k) * stride] = count > 0 ? 1 : 0;
            }
        }
    // The result ends up in marks, and the old buffer is kept for the next pass.
    marks.swap(scratch);
}

// Least-significant-digit radix sort over the bits a code of this grid can have.
void sort_codes(std::vector<std::uint64_t>& codes, std::uint64_t largest)
{
    int bits = 0;
    while (bits < 64 && (largest >> bits) != 0)
        ++bits;
    constexpr int digit = 11;
    // Short lists go to std::sort, which avoids the extra buffer and count table.
    if (codes.size() < 4096) {
        std::sort(codes.begin(), codes.end());
        return;
    }
    std::vector<std::uint64_t> buffer(codes.size());
    std::vector<std::size_t> counts(std::size_t(1) << digit);
    // Each pass sorts by 11 bits, so codes of 27 bits take three passes.
    for (int shift = 0; shift < bits; shift += digit) {
        std::fill(counts.begin(), counts.end(), 0);
        const std::uint64_t mask = (std::uint64_t(1) << digit) - 1;
        for (std::uint64_t c : codes)
            ++counts[(c >> shift) & mask];
        std::size_t sum = 0;
        // Turns counts into the first output position of each digit value: 2, 3, 1 becomes 0, 2,
        // 5.
        for (std::size_t& n : counts) {
            const std::size_t here = n;
            n = sum;
            sum += here;
        }
        // Going forward keeps codes with equal digits in their earlier order, and the later passes
        // depend on that.
        for (std::uint64_t c : codes)
            buffer[counts[(c >> shift) & mask]++] = c;
        codes.swap(buffer);
    }
}

} // namespace

// Builds the free set for an agent with a clearance of r voxels. A voxel is free if no solid voxel
// lies in the cube reaching r voxels to each side, and if that cube stays within the grid.
VoxelGrid build_voxel_grid(const Heightfield& hf, float cell_height, std::int32_t r)
{
    VoxelGrid g;
    // Swaps y and z back, so that z is the height axis again.
    g.origin = {hf.bounds.min.x, hf.bounds.min.z, hf.bounds.min.y};
    g.cell_size = hf.cell_size;
    g.cell_height = cell_height;
    g.size_x = hf.width;
    g.size_y = hf.height;
    // The same step count plus one top layer that check_volume_build tested; the two must stay in
    // step.
    g.size_z = std::int32_t(std::ceil((hf.bounds.max.y - hf.bounds.min.y) / cell_height)) + 1;
    const std::size_t sx = std::size_t(g.size_x), sy = std::size_t(g.size_y), sz = std::size_t(g.size_z);
    const std::size_t n = sx * sy * sz;
    ASSUMPTION(std::int64_t(n) <= max_voxel_count);

    // free: outside the first 64 spans of the column; solid: inside any span.
    std::vector<std::uint8_t> free(n, 1);
    // Left empty for r = 0, where nothing is widened and free alone decides.
    std::vector<std::uint8_t> solid(r > 0 ? n : 0, 0);
    constexpr int listed_spans = 64;
    for (std::size_t y = 0; y < sy; ++y)
        for (std::size_t x = 0; x < sx; ++x) {
            int k = 0;
            for (const HeightSpan* s = hf.first_span(std::int32_t(x), std::int32_t(y)); s; s = hf.next_span(*s), ++k) {
                // top is exclusive, and capping it at sz keeps the index inside the arrays.
                const std::size_t top = std::min<std::size_t>(s->top, sz);
                for (std::size_t z = s->bottom; z < top; ++z) {
                    const std::size_t i = x + sx * (y + sy * z);
                    // The limit matters only for r = 0. Otherwise spans past it still go into
                    // solid, which clears free further down.
                    if (k < listed_spans)
                        free[i] = 0;
                    if (r > 0)
                        solid[i] = 1;
                }
            }
        }

    if (r > 0) {
        std::vector<std::uint8_t> scratch;
        // Widening along x, then y, then z turns each solid voxel into a full cube. The strides 1,
        // sx and sx * sy follow the index formula x + sx * (y + sy * z).
        dilate_axis(solid, scratch, sx, 1, sy, sx, sz, sx * sy, r);
        dilate_axis(solid, scratch, sy, sx, sx, 1, sz, sx * sy, r);
        dilate_axis(solid, scratch, sz, sx * sy, sx, 1, sy, sx, r);
        // Voxels whose cube leaves the grid are dropped as well.
        const auto inner = [r](std::size_t c, std::size_t size) {
            return std::int64_t(c) >= r && std::int64_t(c) + r < std::int64_t(size);
        };
        for (std::size_t z = 0; z < sz; ++z)
            for (std::size_t y = 0; y < sy; ++y)
                for (std::size_t x = 0; x < sx; ++x) {
                    const std::size_t i = x + sx * (y + sy * z);
                    if (solid[i] || !inner(x, sx) || !inner(y, sy) || !inner(z, sz))
                        free[i] = 0;
                }
    }

    // Counted first so that the code list is allocated only once.
    std::size_t count = 0;
    for (std::uint8_t f : free)
        count += f;
    g.free_codes.reserve(count);
    for (std::size_t z = 0; z < sz; ++z)
        for (std::size_t y = 0; y < sy; ++y)
            for (std::size_t x = 0; x < sx; ++x)
                if (free[x + sx * (y + sy * z)])
                    g.free_codes.push_back(voxel_code(std::int32_t(x), std::int32_t(y), std::int32_t(z)));
    // The scan runs by z, y and x, which is not code order, hence the sort. A code grows with
    // every coordinate, so the far corner has the largest one; the | 1 gives the sort at least one
    // bit to work on.
    sort_codes(g.free_codes, voxel_code(g.size_x - 1, g.size_y - 1, g.size_z - 1) | 1);
    // Moved only now, after the last read of free, so the mask and the code list describe the same
    // voxels.
    g.free_mask = std::move(free);
    // Comes last, once sizes, codes and mask are all in place.
    g.prepare_jumps();
    return g;
}

} // namespace nav
