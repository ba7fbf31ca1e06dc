/*
 * Gives each polygon of a coarse mesh a small triangle mesh that follows the floor heights. For
 * one polygon at a time, the heights around it are gathered into a patch, its edges are split
 * where the floor departs from them, and inside points are added where the surface is furthest
 * off. The points and triangles are then appended to common arrays, with an entry of offsets and
 * counts per polygon. One set of work buffers and one patch serve all polygons in turn, so each
 * stage resets what it uses before filling it.
 */
#include "nav/detail/detail_mesh.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "nav/detail/compact_heightfield.hpp"
#include "nav/detail/detail_triangulation.hpp"
#include "nav/detail/poly_mesh.hpp"

namespace nav {

namespace {

// Point indices within a polygon stay below this, so they fit in the byte fields of the triangle
// keys and of the final triangles.
constexpr std::int32_t max_points = 127;
constexpr std::int32_t max_triangles = 255;
// Bounds the fixed arrays used while an edge is split.
constexpr std::int32_t max_edge_points = 32;
constexpr std::uint16_t unset = HeightPatch::unset;

// Scratch buffers kept from one polygon to the next, so that their memory is reused.
struct Work {
    std::vector<std::int32_t> edges;
    std::vector<std::int32_t> triangles;
    // Flat triples of x, z and span index.
    std::vector<std::int32_t> queue;
    // Four values per sample: grid x, height in cells, grid z and a flag that is set once the
    // sample has become a point.
    std::vector<std::int32_t> samples;
    std::vector<float> points;      // room for max_points
    // Point indices around the outline in order, including the points added on the edges.
    std::vector<std::int32_t> hull;
    std::vector<float> polygon;     // the current polygon's vertices, local units
    // Sample index per grid cell, or -1 where no sample was taken.
    std::vector<std::int32_t> sample_grid;
    std::vector<float> sample_points;
    // Smallest distance found from each sample to the triangles that reach it, FLT_MAX while there
    // is none.
    std::vector<float> sample_distances;
    // Marks the samples whose distance has to be measured again in the next round.
    std::vector<std::uint8_t> sample_dirty;
    // Sorted triangle keys from before the last insertion; comparing them with new_keys shows
    // which triangles changed.
    std::vector<std::uint32_t> old_keys;
    std::vector<std::uint32_t> new_keys;
};

// Used when no span in the patch carries the polygon's region. It finds the floor closest in
// height to one of the polygon's vertices, walks from there towards the centre, and leaves a
// single height in the patch and a single entry in the queue for the flood in get_height_data.
void seed_from_polygon_centre(const CompactHeightfield& chf, const std::uint16_t* poly, std::int32_t npoly,
                              const std::uint16_t* verts, std::int32_t bs, HeightPatch& hp, std::vector<std::int32_t>& queue) {
    // Offsets to the vertex's own cell and then the eight around it. Trying nine cells helps where
    // the vertex cell itself has no suitable floor.
    static constexpr std::int32_t offsets[9 * 2] = {0, 0, -1, -1, 0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0};
    std::int32_t start_x = 0, start_z = 0, start_span = -1;
    // Starts above the usable height differences, so the first floor found is taken; an exact
    // match of 0 ends all the loops.
    std::int32_t dmin = unset;
    for (std::int32_t j = 0; j < npoly && dmin > 0; ++j) {
        const std::uint16_t* v = &verts[std::size_t(poly[j]) * 3];
        for (std::int32_t k = 0; k < 9 && dmin > 0; ++k) {
            const std::int32_t ax = std::int32_t(v[0]) + offsets[k * 2 + 0];
            const std::int32_t ay = std::int32_t(v[1]);
            const std::int32_t az = std::int32_t(v[2]) + offsets[k * 2 + 1];
            // Vertices and the patch are in coordinates without the border; bs is added only to
            // address the heightfield.
            if (ax < hp.x || ax >= hp.x + hp.width || az < hp.z || az >= hp.z + hp.depth) continue;
            const CompactCell& c = chf.cell(ax + bs, az + bs);
            for (std::uint32_t i = c.index, e = c.index + c.count; i < e && dmin > 0; ++i) {
                const std::int32_t d = std::abs(ay - std::int32_t(chf.spans[i].y));
                if (d < dmin) {
                    start_x = ax;
                    start_z = az;
                    start_span = std::int32_t(i);
                    dmin = d;
                }
            }
        }
    }
    // No floor near any vertex: the patch stays unset and the queue empty, so sampling finds no
    // height later.
    if (start_span < 0) return;

    std::int32_t pcx = 0, pcz = 0;
    for (std::int32_t j = 0; j < npoly; ++j) {
        pcx += verts[std::size_t(poly[j]) * 3 + 0];
        pcz += verts[std::size_t(poly[j]) * 3 + 2];
    }
    // The centre is the average of the vertices in whole cells, with the fraction dropped.
    pcx /= npoly;
    pcz /= npoly;

    // Walk towards the centre, preferring the direct step, marking visited cells in the patch.
    std::fill(hp.data.begin(), hp.data.begin() + std::ptrdiff_t(hp.width) * hp.depth, std::uint16_t(0));
    // During the walk the patch holds visited marks instead of heights, which is why it is filled
    // with unset again afterwards.
    hp.data[std::size_t(start_x - hp.x) + std::size_t(start_z - hp.z) * std::size_t(hp.width)] = 1;
    queue.clear();
    queue.insert(queue.end(), {start_x, start_z, start_span});
    std::int32_t dirs[4] = {0, 1, 2, 3};
    std::int32_t cx = start_x, cz = start_z, ci = start_span;
    while (!queue.empty()) {
        // Entries come off the back in reverse order of pushing: span, z, then x. Taking the
        // newest first makes this a depth-first walk.
        ci = queue.back();
        queue.pop_back();
        cz = queue.back();
        queue.pop_back();
        cx = queue.back();
        queue.pop_back();
        // If the centre cannot be reached the queue runs empty, and the last cell visited serves
        // as the seed.
        if (cx == pcx && cz == pcz) break;
        std::int32_t direct;
        if (cx == pcx)
            direct = pcz > cz ? 1 : 3;
        else
            direct = pcx > cx ? 2 : 0;
        // The direct direction is moved to the last place, so it is pushed last and popped first.
        // With the centre at a larger x, that is direction 2.
        std::swap(dirs[direct], dirs[3]);
        const CompactSpan& cs = chf.spans[std::size_t(ci)];
        for (std::int32_t i = 0; i < 4; ++i) {
            const std::int32_t dir = dirs[i];
            if (cs.connection(dir) == not_connected) continue;
            const std::int32_t nx = cx + dir_offset_x(dir);
            const std::int32_t nz = cz + dir_offset_z(dir);
            const std::int32_t hx = nx - hp.x, hz = nz - hp.z;
            if (hx < 0 || hz < 0 || hx >= hp.width || hz >= hp.depth) continue;
            std::uint16_t& mark = hp.data[std::size_t(hx) + std::size_t(hz) * std::size_t(hp.width)];
            if (mark != 0) continue;
            mark = 1;
            const std::int32_t ni = std::int32_t(chf.cell(nx + bs, nz + bs).index + cs.connection(dir));
            queue.insert(queue.end(), {nx, nz, ni});
        }
        // Undoes the swap, so that dirs[direct] names the right direction again for the next cell.
        std::swap(dirs[direct], dirs[3]);
    }
    queue.clear();
    // The queue is handed over in heightfield coordinates, so the border is added here.
    queue.insert(queue.end(), {cx + bs, cz + bs, ci});
    std::fill(hp.data.begin(), hp.data.begin() + std::ptrdiff_t(hp.width) * hp.depth, unset);
    hp.data[std::size_t(cx - hp.x) + std::size_t(cz - hp.z) * std::size_t(hp.width)] = chf.spans[std::size_t(ci)].y;
}

// Fills the patch with floor heights, first from spans of the polygon's own region, then by
// spreading outwards into the cells still unset. The spread follows span links, so it stays on
// connected floors instead of jumping to one above or below.
void get_height_data(const CompactHeightfield& chf, const std::uint16_t* poly, std::int32_t npoly,
                     const std::uint16_t* verts, std::int32_t bs, HeightPatch& hp, std::vector<std::int32_t>& queue,
                     std::uint16_t region) {
    queue.clear();
    std::fill(hp.data.begin(), hp.data.begin() + std::ptrdiff_t(hp.width) * hp.depth, unset);
    bool empty = true;
    // Region 0 is not used for matching; such a polygon goes straight to the seed from its
    // vertices.
    if (region != 0) {
        for (std::int32_t hz = 0; hz < hp.depth; ++hz) {
            const std::int32_t z = hp.z + hz + bs;
            for (std::int32_t hx = 0; hx < hp.width; ++hx) {
                const std::int32_t x = hp.x + hx + bs;
                const CompactCell& c = chf.cell(x, z);
                for (std::uint32_t i = c.index, e = c.index + c.count; i < e; ++i) {
                    if (chf.regions[i] != region) continue;
                    const CompactSpan& s = chf.spans[i];
                    hp.data[std::size_t(hx) + std::size_t(hz) * std::size_t(hp.width)] = s.y;
                    empty = false;
                    bool border = false;
                    for (int dir = 0; dir < 4; ++dir) {
                        if (s.connection(dir) == not_connected) continue;
                        const std::uint32_t ai = chf.neighbour(x, z, i, dir);
                        // Only spans on the rim of the region enter the queue, since those inside
                        // have no unset cells to spread to across their links.
                        if (chf.regions[ai] != region) {
                            border = true;
                            break;
                        }
                    }
                    if (border) queue.insert(queue.end(), {x, z, std::int32_t(i)});
                    // One floor per cell is enough: the first span of the region gives the height.
                    break;
                }
            }
        }
    }
    if (empty) seed_from_polygon_centre(chf, poly, npoly, verts, bs, hp, queue);

    // Used entries are removed in blocks of 256 triples. This keeps the queue short without
    // shifting it at every step.
    constexpr std::size_t retract = 256;
    std::size_t head = 0;
    // head counts triples, so the comparison and the indexing multiply it by 3.
    while (head * 3 < queue.size()) {
        const std::int32_t cx = queue[head * 3 + 0];
        const std::int32_t cz = queue[head * 3 + 1];
        const std::int32_t ci = queue[head * 3 + 2];
        ++head;
        if (head >= retract) {
            head = 0;
            queue.erase(queue.begin(), queue.begin() + std::ptrdiff_t(retract * 3));
        }
        const CompactSpan& cs = chf.spans[std::size_t(ci)];
        for (int dir = 0; dir < 4; ++dir) {
            if (cs.connection(dir) == not_connected) continue;
            const std::int32_t ax = cx + dir_offset_x(dir);
            const std::int32_t az = cz + dir_offset_z(dir);
            const std::int32_t hx = ax - hp.x - bs;
            const std::int32_t hz = az - hp.z - bs;
            if (hx < 0 || hz < 0 || hx >= hp.width || hz >= hp.depth) continue;
            std::uint16_t& cell = hp.data[std::size_t(hx) + std::size_t(hz) * std::size_t(hp.width)];
            // A cell keeps the first height it gets. As the queue is worked off from the front,
            // that comes from the fewest steps away.
            if (cell != unset) continue;
            const std::int32_t ai = std::int32_t(chf.cell(ax, az).index + cs.connection(dir));
            cell = chf.spans[std::size_t(ai)].y;
            queue.insert(queue.end(), {ax, az, ai});
        }
    }
}

// Builds one polygon's points (work.points, returned count) and triangles (work.triangles).
std::int32_t build_polygon_detail(std::int32_t nin, float sample_dist, float max_error, std::int32_t radius,
                                  const CompactHeightfield& chf, const HeightPatch& hp, Work& w) {
    const float* in = w.polygon.data();
    float* verts = w.points.data();
    // The polygon's own vertices keep the first nin places and their order; points on edges and
    // inside are appended after them.
    std::int32_t nverts = nin;
    std::copy_n(in, std::size_t(nin) * 3, verts);
    w.edges.clear();
    w.triangles.clear();
    w.hull.clear();

    const float cs = chf.cell_size;
    const float ch = chf.cell_height;
    const float ics = 1.0f / cs;
    // The smallest extent decides below whether the polygon is wide enough for inside samples.
    const float min_extent = polygon_min_extent(verts, nverts);

    if (sample_dist > 0) {
        float edge[(max_edge_points + 1) * 3];
        std::int32_t idx[max_edge_points];
        for (std::int32_t i = 0, j = nin - 1; i < nin; j = i++) {
            const float* vj = &in[std::size_t(j) * 3];
            const float* vi = &in[std::size_t(i) * 3];
            // Remembers that the ends were exchanged, because the hull must still run in the
            // polygon's direction.
            bool swapped = false;
            // Both polygons of a shared edge sample it from the same end.
            if (std::fabs(vj[0] - vi[0]) < 1e-6f) {
                if (vj[2] > vi[2]) {
                    std::swap(vj, vi);
                    swapped = true;
                }
            } else if (vj[0] > vi[0]) {
                std::swap(vj, vi);
                swapped = true;
            }
            const float dx = vi[0] - vj[0], dy = vi[1] - vj[1], dz = vi[2] - vj[2];
            const float d = std::sqrt(dx * dx + dz * dz);
            // An edge of length 5 with a sample distance of 2 gets 1 + 2 = 3 parts and thus four
            // points, both ends included.
            std::int32_t nn = 1 + std::int32_t(std::floor(d / sample_dist));
            // At most 31 parts, that is 32 points, fit the arrays.
            if (nn >= max_edge_points) nn = max_edge_points - 1;
            // Keeps the polygon below max_points even if all points of this edge were kept.
            if (nverts + nn >= max_points) nn = max_points - 1 - nverts;
            for (std::int32_t k = 0; k <= nn; ++k) {
                const float u = nn > 0 ? float(k) / float(nn) : 0.0f;
                float* pos = &edge[k * 3];
                pos[0] = vj[0] + dx * u;
                pos[1] = vj[1] + dy * u;
                pos[2] = vj[2] + dz * u;
                const std::uint16_t h = sample_height(pos[0], pos[1], pos[2], ics, ch, radius, hp);
                // An edge without floor data keeps its interpolated height.
                if (h != unset) pos[1] = float(h) * ch;
            }
            // idx lists the edge points that are kept, starting with just the two ends.
            idx[0] = 0;
            idx[1] = nn;
            std::int32_t nidx = 2;
            // Splits the edge at the point that deviates most until all dropped points lie within
            // max_error of the line between their kept neighbours.
            for (std::int32_t k = 0; k < nidx - 1;) {
                const std::int32_t a = idx[k], b = idx[k + 1];
                const float* va = &edge[a * 3];
                const float* vb = &edge[b * 3];
                float maxd = 0;
                std::int32_t maxi = -1;
                for (std::int32_t m = a + 1; m < b; ++m) {
                    const float dev = point_segment_distance_sq(&edge[m * 3], va, vb);
                    if (dev > maxd) {
                        maxd = dev;
                        maxi = m;
                    }
                }
                // The deviation is a squared distance, so the limit is squared as well.
                if (maxi != -1 && maxd > max_error * max_error) {
                    // Makes room for the new point after k. k stays put, so the shorter first part
                    // is tested again before moving on.
                    for (std::int32_t m = nidx; m > k; --m) idx[m] = idx[m - 1];
                    idx[k + 1] = maxi;
                    ++nidx;
                } else {
                    ++k;
                }
            }
            // The start vertex enters the hull by its original index. The two ends of idx are
            // skipped below because they are the polygon's own vertices.
            w.hull.push_back(j);
            if (swapped) {
                // The samples run against the polygon's direction here, so they are added from
                // back to front.
                for (std::int32_t k = nidx - 2; k > 0; --k) {
                    std::copy_n(&edge[idx[k] * 3], 3, &verts[std::size_t(nverts) * 3]);
                    w.hull.push_back(nverts++);
                }
            } else {
                for (std::int32_t k = 1; k < nidx - 1; ++k) {
                    std::copy_n(&edge[idx[k] * 3], 3, &verts[std::size_t(nverts) * 3]);
                    w.hull.push_back(nverts++);
                }
            }
        }
    } else {
        // Without a sample distance the polygon's own outline is the hull.
        for (std::int32_t i = 0, j = nin - 1; i < nin; j = i++) w.hull.push_back(j);
    }

    // A polygon this narrow is left with its outline. With a sample distance of 0 the test does
    // not hold, and the triangulation below is used.
    if (min_extent < sample_dist * 2) {
        triangulate_hull(verts, w.hull, nin, w.triangles);
        set_triangle_flags(w.triangles, w.hull);
        return nverts;
    }
    triangulate_hull(verts, w.hull, nin, w.triangles);
    // Without a triangulation there is no surface to measure samples against, so the points are
    // returned with no triangles.
    if (w.triangles.empty()) return nverts;

    if (sample_dist > 0) {
        float bmin[3] = {in[0], in[1], in[2]};
        float bmax[3] = {in[0], in[1], in[2]};
        for (std::int32_t i = 1; i < nin; ++i)
            for (int k = 0; k < 3; ++k) {
                bmin[k] = std::min(bmin[k], in[std::size_t(i) * 3 + std::size_t(k)]);
                bmax[k] = std::max(bmax[k], in[std::size_t(i) * 3 + std::size_t(k)]);
            }
        // Sample positions are whole multiples of the sample distance, not offsets from the
        // polygon. For an extent of 3 to 9 and a distance of 2 the range is 1 up to but not
        // including 5, so the samples lie at 2, 4, 6 and 8.
        const std::int32_t x0 = std::int32_t(std::floor(bmin[0] / sample_dist));
        const std::int32_t x1 = std::int32_t(std::ceil(bmax[0] / sample_dist));
        const std::int32_t z0 = std::int32_t(std::floor(bmin[2] / sample_dist));
        const std::int32_t z1 = std::int32_t(std::ceil(bmax[2] / sample_dist));
        w.samples.clear();
        for (std::int32_t z = z0; z < z1; ++z)
            for (std::int32_t x = x0; x < x1; ++x) {
                const float p[3] = {float(x) * sample_dist, (bmax[1] + bmin[1]) * 0.5f, float(z) * sample_dist};
                // The distance is negative inside the polygon. Samples outside it, or closer than
                // half a sample distance to its edge, are left out, which avoids thin triangles
                // along the outline.
                if (distance_to_polygon(nin, in, p) > -sample_dist / 2) continue;
                const std::uint16_t h = sample_height(p[0], p[1], p[2], ics, ch, radius, hp);
                // No floor data here: the polygon keeps the heights it has.
                if (h == unset) continue;
                w.samples.insert(w.samples.end(), {x, std::int32_t(h), z, 0});
            }

        const std::int32_t nsamples = std::int32_t(w.samples.size() / 4);
        if (nsamples > 0) {
            // Samples sit on a regular grid: index them by cell so that each triangle only
            // measures the samples under its box instead of every sample measuring every triangle.
            const std::int32_t gw = x1 - x0, gd = z1 - z0;
            // Cells whose sample was rejected keep -1 and are skipped by the scans below.
            w.sample_grid.assign(std::size_t(gw) * std::size_t(gd), -1);
            w.sample_points.resize(std::size_t(nsamples) * 3);
            for (std::int32_t i = 0; i < nsamples; ++i) {
                const std::int32_t* smp = &w.samples[std::size_t(i) * 4];
                w.sample_grid[std::size_t(smp[0] - x0) + std::size_t(smp[2] - z0) * std::size_t(gw)] = i;
                float* q = &w.sample_points[std::size_t(i) * 3];
                // Points of a regular grid lie on common circles, where a Delaunay triangulation
                // has ties. A shift of up to a tenth of a cell breaks them, and it depends on the
                // index alone, so results repeat.
                q[0] = float(smp[0]) * sample_dist + jitter_x(i) * cs * 0.1f;
                q[1] = float(smp[1]) * ch;
                q[2] = float(smp[2]) * sample_dist + jitter_z(i) * cs * 0.1f;
            }
            // Samples may lie this far from their grid position, so a triangle's box has to be
            // widened by it.
            const float jitter_reach = cs * 0.1f;
            // Cell range of the samples a triangle can reach. The height test accepts points a
            // hair outside the triangle: the box is widened well past that.
            struct Reach {
                std::int32_t gx0, gx1, gz0, gz1;
            };
            // Converts a triangle's box into grid cells, clamped to the grid. A triangle beside
            // the grid gives a range whose start is past its end, so the loops over it do nothing.
            auto reach_of = [&](const std::int32_t* t) {
                const float* a = &verts[std::size_t(t[0]) * 3];
                const float* b = &verts[std::size_t(t[1]) * 3];
                const float* c = &verts[std::size_t(t[2]) * 3];
                const float tx0 = std::min({a[0], b[0], c[0]}), tx1 = std::max({a[0], b[0], c[0]});
                const float tz0 = std::min({a[2], b[2], c[2]}), tz1 = std::max({a[2], b[2], c[2]});
                const float margin = 0.01f * std::max(tx1 - tx0, tz1 - tz0) + 1e-4f + jitter_reach;
                return Reach{std::max(0, std::int32_t(std::floor((tx0 - margin) / sample_dist)) - x0),
                             std::min(gw - 1, std::int32_t(std::ceil((tx1 + margin) / sample_dist)) - x0),
                             std::max(0, std::int32_t(std::floor((tz0 - margin) / sample_dist)) - z0),
                             std::min(gd - 1, std::int32_t(std::ceil((tz1 + margin) / sample_dist)) - z0)};
            };
            // Packs the three corners into eight bits each: corners 1, 2 and 3 give 0x010203. The
            // order counts, so the same triangle listed from another corner has another key and is
            // treated as changed.
            auto key_of = [](const std::int32_t* t) {
                return (std::uint32_t(t[0]) << 16) | (std::uint32_t(t[1]) << 8) | std::uint32_t(t[2]);
            };
            auto keys_of = [&](std::vector<std::uint32_t>& keys) {
                keys.clear();
                for (std::size_t t = 0; t < w.triangles.size(); t += 4) keys.push_back(key_of(&w.triangles[t]));
                // Sorting allows the comparison below to run as a merge.
                std::sort(keys.begin(), keys.end());
            };
            w.sample_distances.assign(std::size_t(nsamples), FLT_MAX);
            // All samples start dirty, so the first round measures the whole grid.
            w.sample_dirty.assign(std::size_t(nsamples), 1);
            keys_of(w.old_keys);
            // Each round turns one sample into a point, so there are at most as many rounds as
            // samples.
            for (std::int32_t iter = 0; iter < nsamples; ++iter) {
                if (nverts >= max_points) break;
                // Only samples that a changed triangle reaches need measuring again: every other
                // sample is covered by the same triangles as before.
                for (std::size_t t = 0; t < w.triangles.size(); t += 4) {
                    const std::int32_t* tri = &w.triangles[t];
                    const Reach r = reach_of(tri);
                    const TriangleHeightMeasure measure(&verts[std::size_t(tri[0]) * 3], &verts[std::size_t(tri[1]) * 3],
                                                        &verts[std::size_t(tri[2]) * 3]);
                    for (std::int32_t gz = r.gz0; gz <= r.gz1; ++gz)
                        for (std::int32_t gx = r.gx0; gx <= r.gx1; ++gx) {
                            const std::int32_t i = w.sample_grid[std::size_t(gx) + std::size_t(gz) * std::size_t(gw)];
                            // Empty cells, samples whose distance is still valid and samples
                            // already turned into points are left out.
                            if (i < 0 || !w.sample_dirty[std::size_t(i)] || w.samples[std::size_t(i) * 4 + 3]) continue;
                            const float d = measure(&w.sample_points[std::size_t(i) * 3]);
                            // Where several triangles reach a sample the smallest distance counts,
                            // so the result does not depend on their order.
                            float& best = w.sample_distances[std::size_t(i)];
                            if (d < best) best = d;
                        }
                }
                // All distances are current now; only the marking after the next insertion makes
                // samples dirty again.
                std::fill(w.sample_dirty.begin(), w.sample_dirty.end(), std::uint8_t(0));
                float bestd = 0;
                std::int32_t besti = -1;
                for (std::int32_t i = 0; i < nsamples; ++i) {
                    if (w.samples[std::size_t(i) * 4 + 3]) continue;
                    const float d = w.sample_distances[std::size_t(i)];
                    if (d == FLT_MAX) continue;  // no triangle under the sample
                    if (d > bestd) {
                        bestd = d;
                        besti = i;
                    }
                }
                // Ends when the worst remaining sample is within max_error, or when no sample is
                // left to add.
                if (bestd <= max_error || besti == -1) break;
                w.samples[std::size_t(besti) * 4 + 3] = 1;
                // The point goes in with its jitter, at the same position that was measured.
                std::copy_n(&w.sample_points[std::size_t(besti) * 3], 3, &verts[std::size_t(nverts) * 3]);
                ++nverts;
                w.triangles.clear();
                // The triangulation is built anew from all points inside the hull, so triangles
                // far from the new point usually come back with the same key.
                delaunay_hull(nverts, verts, w.hull, w.triangles, w.edges);

                // Triangles that appeared or vanished (as ordered corner triples) dirty the samples they reach.
                keys_of(w.new_keys);
                auto mark = [&](std::uint32_t key) {
                    // Unpacks the key. Points are appended and not moved, so the corners of a
                    // vanished triangle can still be looked up.
                    const std::int32_t tri[3] = {std::int32_t(key >> 16), std::int32_t((key >> 8) & 0xff), std::int32_t(key & 0xff)};
                    const Reach r = reach_of(tri);
                    for (std::int32_t gz = r.gz0; gz <= r.gz1; ++gz)
                        for (std::int32_t gx = r.gx0; gx <= r.gx1; ++gx) {
                            const std::int32_t i = w.sample_grid[std::size_t(gx) + std::size_t(gz) * std::size_t(gw)];
                            if (i < 0 || w.sample_dirty[std::size_t(i)]) continue;
                            w.sample_dirty[std::size_t(i)] = 1;
                            // The old minimum may have come from a triangle that is gone, so
                            // measuring starts over from FLT_MAX.
                            w.sample_distances[std::size_t(i)] = FLT_MAX;
                        }
                };
                std::size_t ia = 0, ib = 0;
                // Merges the two sorted lists: a key found in just one of them belongs to a
                // changed triangle. With A, B before and A, C after, A is passed over while B and
                // C are marked.
                while (ia < w.old_keys.size() || ib < w.new_keys.size()) {
                    if (ib == w.new_keys.size() || (ia < w.old_keys.size() && w.old_keys[ia] < w.new_keys[ib])) {
                        mark(w.old_keys[ia++]);
                    } else if (ia == w.old_keys.size() || w.new_keys[ib] < w.old_keys[ia]) {
                        mark(w.new_keys[ib++]);
                    } else {
                        ++ia;
                        ++ib;
                    }
                }
                // The present keys become the old ones for the next round without being copied.
                std::swap(w.old_keys, w.new_keys);
            }
        }
    }
    // A polygon's triangle count is held to 255 by dropping those at the end of the list. Flags
    // are set afterwards, on what is left.
    if (w.triangles.size() > std::size_t(max_triangles) * 4) w.triangles.resize(std::size_t(max_triangles) * 4);
    set_triangle_flags(w.triangles, w.hull);
    return nverts;
}

} // namespace

// Repeatable pseudo-random value from -1 to 1: the product wraps in 32 bits and its low 16 bits
// are scaled. Index 0 gives exactly -1.
float jitter_x(std::int32_t i) {
    return (float((std::uint32_t(i) * 0x8da6b343u) & 0xffffu) / 65535.0f * 2.0f) - 1.0f;
}
// Uses another multiplier than jitter_x, so the two shifts of a sample do not run in step.
float jitter_z(std::int32_t i) {
    return (float((std::uint32_t(i) * 0xd8163841u) & 0xffffu) / 65535.0f * 2.0f) - 1.0f;
}

// Looks up the floor height at a position, and if that cell is unset, searches rings around it out
// to the radius. Within a ring the height closest to fy wins, which favours the floor the polygon
// lies on.
std::uint16_t sample_height(float fx, float fy, float fz, float ics, float ch, std::int32_t radius, const HeightPatch& hp) {
    if (hp.width <= 0 || hp.depth <= 0) return unset;
    // The small addition keeps a position on a cell boundary in the right cell when rounding has
    // put it slightly too low.
    std::int32_t ix = std::int32_t(std::floor(fx * ics + 0.01f));
    std::int32_t iz = std::int32_t(std::floor(fz * ics + 0.01f));
    // Positions outside the patch use its nearest edge cell.
    ix = std::clamp(ix - hp.x, 0, hp.width - 1);
    iz = std::clamp(iz - hp.z, 0, hp.depth - 1);
    std::uint16_t h = hp.data[std::size_t(ix) + std::size_t(iz) * std::size_t(hp.width)];
    if (h != unset) return h;

    // Square spiral outwards; stop at the end of the first ring that found a height.
    std::int32_t x = 1, z = 0, dx = 1, dz = 0;
    // Number of cells around the centre: a radius of 1 gives 3 * 3 - 1 = 8, and a radius of 2
    // gives 24.
    const std::int32_t max_size = (radius * 2 + 1) * (radius * 2 + 1) - 1;
    // Each ring has 8 cells more than the one before, so rings end after 8, 24 and 48 cells.
    std::int32_t ring_end = 8, ring_size = 16;
    float dmin = 3.402823466e+38f;
    for (std::int32_t i = 0; i < max_size; ++i) {
        const std::int32_t nx = ix + x, nz = iz + z;
        if (nx >= 0 && nz >= 0 && nx < hp.width && nz < hp.depth) {
            const std::uint16_t nh = hp.data[std::size_t(nx) + std::size_t(nz) * std::size_t(hp.width)];
            if (nh != unset) {
                const float d = std::fabs(float(nh) * ch - fy);
                if (d < dmin) {
                    h = nh;
                    dmin = d;
                }
            }
        }
        if (i + 1 == ring_end) {
            if (h != unset) break;
            ring_end += ring_size;
            ring_size += 8;
        }
        // True at the corners of the spiral, where the direction turns by a quarter: (1, 0)
        // becomes (0, 1).
        if ((x == z) || ((x < 0) && (x == -z)) || ((x > 0) && (x == 1 - z))) {
            const std::int32_t t = dx;
            dx = -dz;
            dz = t;
        }
        x += dx;
        z += dz;
    }
    // Still unset if no ring within the radius held a height; callers then keep interpolated
    // heights or drop the sample.
    return h;
}

DetailMesh build_detail_mesh(const PolyMesh& mesh, const CompactHeightfield& chf, float sample_dist, float max_error) {
    DetailMesh dm;
    // A mesh without vertices or polygons gives an empty result.
    if (mesh.vertex_count == 0 || mesh.polygon_count == 0) return dm;

    const std::int32_t nvp = mesh.max_vertices_per_polygon;
    const float cs = mesh.cell_size;
    const float ch = mesh.cell_height;
    const float* orig = mesh.bounds_min;
    const std::int32_t bs = mesh.border_size;
    // Heights are searched at least one cell away; an edge error of 1.3 gives a radius of 2.
    const std::int32_t radius = std::max(1, std::int32_t(std::ceil(mesh.max_edge_error)));

    Work w;
    w.edges.reserve(64);
    w.triangles.reserve(512);
    w.queue.reserve(512);
    w.samples.reserve(512);
    w.points.assign(std::size_t(max_points + 1) * 3, 0.0f);
    w.polygon.assign(std::size_t(nvp) * 3, 0.0f);
    w.hull.reserve(max_points);

    std::vector<std::int32_t> bounds(std::size_t(mesh.polygon_count) * 4);
    std::int32_t total_poly_verts = 0, max_w = 0, max_d = 0;
    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint16_t* p = mesh.polygon(i);
        std::int32_t* b = &bounds[std::size_t(i) * 4];
        // Starts with the limits reversed, so that the first vertex sets both of them.
        b[0] = chf.width;
        b[1] = 0;
        b[2] = chf.height;
        b[3] = 0;
        for (std::int32_t j = 0; j < nvp && p[j] != PolyMesh::null_index; ++j) {
            const std::uint16_t* v = &mesh.vertices[std::size_t(p[j]) * 3];
            b[0] = std::min(b[0], std::int32_t(v[0]));
            b[1] = std::max(b[1], std::int32_t(v[0]));
            b[2] = std::min(b[2], std::int32_t(v[2]));
            b[3] = std::max(b[3], std::int32_t(v[2]));
            ++total_poly_verts;
        }
        // The box is widened by one cell on each side, so that samples on the outline find floor
        // beside it, and is then cut to the heightfield.
        b[0] = std::max(0, b[0] - 1);
        b[1] = std::min(chf.width, b[1] + 1);
        b[2] = std::max(0, b[2] - 1);
        b[3] = std::min(chf.height, b[3] + 1);
        // An empty box does not take part in sizing the patch.
        if (b[0] >= b[1] || b[2] >= b[3]) continue;
        max_w = std::max(max_w, b[1] - b[0]);
        max_d = std::max(max_d, b[3] - b[2]);
    }
    HeightPatch hp;
    // Allocated once for the largest width and depth; each polygon uses only the first width times
    // depth entries.
    hp.data.assign(std::size_t(max_w) * std::size_t(max_d), unset);

    // A first guess of one and a half times the polygon vertices, with twice as many triangles.
    // Both arrays grow later if that is too small.
    std::int32_t vcap = total_poly_verts + total_poly_verts / 2;
    std::int32_t tcap = vcap * 2;
    dm.mesh_count = mesh.polygon_count;
    dm.meshes.assign(std::size_t(mesh.polygon_count) * 4, 0);
    dm.vertices.assign(std::size_t(vcap) * 3, 0.0f);
    dm.triangles.assign(std::size_t(tcap) * 4, 0);

    for (std::int32_t i = 0; i < mesh.polygon_count; ++i) {
        const std::uint16_t* p = mesh.polygon(i);
        std::int32_t npoly = 0;
        for (std::int32_t j = 0; j < nvp && p[j] != PolyMesh::null_index; ++j) {
            const std::uint16_t* v = &mesh.vertices[std::size_t(p[j]) * 3];
            // The polygon is built relative to the mesh origin, which is where the height patch's
            // cells are counted from.
            w.polygon[std::size_t(j) * 3 + 0] = float(v[0]) * cs;
            w.polygon[std::size_t(j) * 3 + 1] = float(v[1]) * ch;
            w.polygon[std::size_t(j) * 3 + 2] = float(v[2]) * cs;
            ++npoly;
        }
        const std::int32_t* b = &bounds[std::size_t(i) * 4];
        hp.x = b[0];
        hp.z = b[2];
        hp.width = std::max(0, b[1] - b[0]);
        hp.depth = std::max(0, b[3] - b[2]);
        // With an empty box the patch keeps data from an earlier polygon, but sample_height
        // answers unset for a zero width or depth without reading it.
        if (hp.width > 0 && hp.depth > 0)
            get_height_data(chf, p, npoly, mesh.vertices.data(), bs, hp, w.queue, mesh.regions[std::size_t(i)]);

        const std::int32_t nverts = build_polygon_detail(npoly, sample_dist, max_error, radius, chf, hp, w);
        for (std::int32_t j = 0; j < nverts; ++j) {
            float* v = &w.points[std::size_t(j) * 3];
            // Moves the points from local to world coordinates; heights are also raised by one
            // cell height.
            v[0] += orig[0];
            v[1] += orig[1] + ch;
            v[2] += orig[2];
        }
        const std::int32_t ntris = std::int32_t(w.triangles.size() / 4);
        std::uint32_t* entry = &dm.meshes[std::size_t(i) * 4];
        // Offsets are noted before the counters advance, so they point at this polygon's first
        // vertex and first triangle.
        entry[0] = std::uint32_t(dm.vertex_count);
        entry[1] = std::uint32_t(nverts);
        entry[2] = std::uint32_t(dm.triangle_count);
        entry[3] = std::uint32_t(ntris);

        // Capacity grows in steps of 256 until this polygon fits, before anything is copied.
        if (dm.vertex_count + nverts > vcap) {
            while (dm.vertex_count + nverts > vcap) vcap += 256;
            dm.vertices.resize(std::size_t(vcap) * 3);
        }
        std::copy_n(w.points.data(), std::size_t(nverts) * 3, &dm.vertices[std::size_t(dm.vertex_count) * 3]);
        dm.vertex_count += nverts;

        if (dm.triangle_count + ntris > tcap) {
            while (dm.triangle_count + ntris > tcap) tcap += 256;
            dm.triangles.resize(std::size_t(tcap) * 4);
        }
        for (std::int32_t j = 0; j < ntris; ++j) {
            const std::int32_t* t = &w.triangles[std::size_t(j) * 4];
            std::uint8_t* d = &dm.triangles[std::size_t(dm.triangle_count) * 4];
            // Corner indices count from the polygon's own first vertex, not from the start of the
            // common array, which lets them fit in a byte.
            d[0] = std::uint8_t(t[0]);
            d[1] = std::uint8_t(t[1]);
            d[2] = std::uint8_t(t[2]);
            d[3] = std::uint8_t(t[3]);
            ++dm.triangle_count;
        }
    }
    return dm;
}

} // namespace nav
