// Geometry queries: closest points of each pair kind, support points and ray casts of each
// shape, and the ray cast of a generated sphere mesh of 5,000 triangles. Each query draws its
// input from a pool of random cases made before timing. The counter "allocs" gives the heap
// allocations per query, counted by the global allocation functions of this program.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "math/geometry/mesh.hpp"
#include "math/geometry/queries.hpp"
#include "math/geometry/shape.hpp"

// The replaced allocation functions below pair malloc with free; seen through inlining, GCC
// takes them for a mismatch of new and free.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Counts every call of the replaced operator new below. It is atomic because that function can be
// entered from more than one thread, and its constant initialisation means that allocations made
// by static constructors find it ready.
std::atomic<std::size_t> allocations{0};

} // namespace

// The default array and nothrow forms of operator new forward here, so they are counted too. The
// forms for over-aligned types are separate functions and are not.
void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like a failure here, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// The compiler may call the plain or the sized form, so both are replaced and both give the memory
// back to malloc's own free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace geometry;

// A million iterations go through the 4,096 cases 244 times and then take 576 more.
constexpr std::size_t pool_size = 4096;
constexpr float eps = 1e-5f;
constexpr benchmark::IterationCount million = 1'000'000;

// The fixed seed gives the same points on each run of the program, which keeps timings comparable.
// Coordinates lie between -half_width and half_width.
std::vector<glm::vec3> random_points(std::size_t count, unsigned seed, float half_width = 1.0f)
{
    std::mt19937 engine(seed);
    std::uniform_real_distribution<float> uniform(-half_width, half_width);
    std::vector<glm::vec3> points(count);
    for (glm::vec3& p : points)
        p = glm::vec3(uniform(engine), uniform(engine), uniform(engine));
    return points;
}

/// Runs query(i) for i cycling over the pool and reports the allocations per query.
template <typename Query>
void run(benchmark::State& state, Query&& query)
{
    std::size_t i = 0;
    // The count is read just before and just after the loop, so whatever a benchmark allocates
    // while preparing its input stays out of the result.
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(query(i));
        // After case 4095 comes case 0. Queries rely on i staying below pool_size, as they index
        // the pool without a check.
        i = (i + 1) % pool_size;
    }
    const std::size_t after = allocations.load();
    state.counters["allocs"] = benchmark::Counter(double(after - before) / double(state.iterations()));
}

const std::vector<glm::vec3>& points()
{
    // Built on the first call and shared by all benchmarks. The pool has 24,584 points, and the
    // highest index that at() forms for k up to 5 is 4095 * 6 + 5 = 24,575.
    static const auto p = random_points(pool_size * 6 + 8, 1);
    return p;
}

// Case i owns six consecutive points, so case 2 with k = 3 reads point 15. A k above 5 would run
// into the points of the next case.
glm::vec3 at(std::size_t i, int k) { return points()[i * 6 + k]; }

/// A planar convex quad about point i: a square spanned by two of the pool's directions.
std::array<glm::vec3, 4> quad(std::size_t i, int k)
{
    const glm::vec3 c = at(i, k);
    const glm::vec3 u = glm::normalize(at(i, k + 1)) * 0.5f;
    // The cross product makes v perpendicular to u, so the third point only chooses the plane.
    // Both are half a unit long, which gives a square of side 1.
    const glm::vec3 v = glm::normalize(glm::cross(u, at(i, k + 2))) * 0.5f;
    // Neighbouring corners differ in one sign only, so the list goes round the outline without
    // crossing it.
    return {c - u - v, c + u - v, c + u + v, c - u + v};
}

const std::vector<std::array<glm::vec3, 4>>& quads(int k)
{
    static std::vector<std::array<glm::vec3, 4>> lists[2];
    // k must be 0 or 3. A quad uses points k to k + 2, so the two lists draw on different points
    // of each case. A k of 1 or 2 would also select list 0 and get the quads of whichever call
    // filled it.
    std::vector<std::array<glm::vec3, 4>>& list = lists[k / 3];
    if (list.empty())
        for (std::size_t i = 0; i < pool_size; ++i)
            list.push_back(quad(i, k));
    return list;
}

void BM_PointSegment(benchmark::State& state)
{
    run(state, [](std::size_t i) { return closest_points_point_segment(at(i, 0), at(i, 1), at(i, 2), eps); });
}

void BM_PointTriangle(benchmark::State& state)
{
    run(state, [](std::size_t i) { return closest_points_point_triangle(at(i, 0), at(i, 1), at(i, 2), at(i, 3)); });
}

void BM_PointPolygon(benchmark::State& state)
{
    // Fetched before run() so that building the list, and the pool beneath it, falls outside the
    // timed loop.
    const auto& polygons = quads(3);
    run(state, [&](std::size_t i) { return closest_points_point_polygon(at(i, 0), polygons[i]); });
}

void BM_SegmentSegment(benchmark::State& state)
{
    run(state,
        [](std::size_t i) { return closest_points_segment_segment(at(i, 0), at(i, 1), at(i, 2), at(i, 3), eps); });
}

void BM_IntersectSegmentTriangle(benchmark::State& state)
{
    run(state, [](std::size_t i) {
        return intersect_segment_triangle(at(i, 0), at(i, 1), at(i, 2), at(i, 3), at(i, 4), eps);
    });
}

void BM_SegmentTriangle(benchmark::State& state)
{
    run(state, [](std::size_t i) {
        return closest_points_segment_triangle(at(i, 0), at(i, 1), at(i, 2), at(i, 3), at(i, 4), eps);
    });
}

void BM_SegmentPolygon(benchmark::State& state)
{
    const auto& polygons = quads(3);
    run(state, [&](std::size_t i) { return closest_points_segment_polygon(at(i, 0), at(i, 1), polygons[i], eps); });
}

void BM_TriangleTriangle(benchmark::State& state)
{
    run(state, [](std::size_t i) {
        // The second triangle takes points 3 to 5 of the following case. The modulo pairs case
        // 4095 with case 0.
        const std::size_t j = (i + 1) % pool_size;
        return closest_points_triangle_triangle(at(i, 0), at(i, 1), at(i, 2), at(j, 3), at(j, 4), at(j, 5), eps);
    });
}

void BM_PolygonPolygon(benchmark::State& state)
{
    const auto& a = quads(0);
    const auto& b = quads(3);
    run(state, [&](std::size_t i) { return closest_points_polygon_polygon(a[i], b[i], eps); });
}

void BM_Barycentric(benchmark::State& state)
{
    run(state, [](std::size_t i) { return barycentric(at(i, 0), at(i, 1), at(i, 2), at(i, 3)); });
}

void BM_DistancePointTriangle(benchmark::State& state)
{
    run(state, [](std::size_t i) { return distance_point_triangle(at(i, 0), at(i, 1), at(i, 2), at(i, 3)); });
}

BENCHMARK(BM_PointSegment)->Iterations(million);
BENCHMARK(BM_PointTriangle)->Iterations(million);
BENCHMARK(BM_PointPolygon)->Iterations(million);
BENCHMARK(BM_SegmentSegment)->Iterations(million);
BENCHMARK(BM_IntersectSegmentTriangle)->Iterations(million);
BENCHMARK(BM_SegmentTriangle)->Iterations(million);
BENCHMARK(BM_SegmentPolygon)->Iterations(million);
BENCHMARK(BM_TriangleTriangle)->Iterations(million);
BENCHMARK(BM_PolygonPolygon)->Iterations(million);
BENCHMARK(BM_Barycentric)->Iterations(million);
BENCHMARK(BM_DistancePointTriangle)->Iterations(million);

// Feature distances between two placed tetrahedra: the world positions come from the caches.
void BM_FeatureDistance(benchmark::State& state)
{
    const std::vector<glm::vec3> corners = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // Each face is wound counter-clockwise seen from outside, so two faces sharing an edge run
    // along it in opposite directions.
    const std::vector<IndexTriple> faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    Mesh a(corners, faces), b(corners, faces);
    // Mesh a reaches up to z = 1 and b now starts at z = 1.5, so the two never touch.
    b.set_transform(glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.2f, 1.5f)));
    const int type = static_cast<int>(state.range(0));
    // A tetrahedron has four vertices, four faces and six edges, each edge giving two halfedges.
    const std::size_t count = type == Feature::halfedge_type ? 12 : 4;
    run(state, [&](std::size_t i) {
        // The remainder picks the feature of a and the quotient that of b, so all 16 or 144 pairs
        // come up in turn. With 12 halfedges, i = 17 pairs number 5 of a with number 1 of b.
        return a.feature(type, i % count)->distance_to_ws(b.feature(type, (i / count) % count));
    });
}

BENCHMARK(BM_FeatureDistance)
    ->Arg(Feature::vertex_type)
    ->Arg(Feature::halfedge_type)
    ->Arg(Feature::face_type)
    ->Iterations(million);

// The order matters: benchmark arguments are cast to this type and kind_name() indexes its array
// by it. Raycasts use only the first five, sphere to capsule.
enum class Kind { sphere, box, cylinder, cone, capsule, hull, segment };

std::unique_ptr<Shape> make_shape(Kind kind)
{
    switch (kind) {
    case Kind::sphere:
        return std::make_unique<Sphere>(1.0f);
    case Kind::box:
        return std::make_unique<Box>(glm::vec3(0.5f, 1.0f, 1.5f));
    case Kind::cylinder:
        return std::make_unique<Cylinder>(0.8f, 2.0f);
    case Kind::cone:
        return std::make_unique<Cone>(0.8f, 2.0f);
    case Kind::capsule:
        return std::make_unique<Capsule>(0.8f, 3.0f);
    case Kind::hull: {
        Sphere sphere(1.0f);
        return std::make_unique<ConvexHull>(sphere.generate_vertices(), sphere.generate_indices());
    }
    case Kind::segment:
        return std::make_unique<LineSegment>(glm::vec3(-1, 0, 0), glm::vec3(1, 0.5f, 0));
    }
    // Reached only by a value outside the enumeration. The callers use the result unchecked, so
    // their argument ranges must stay within Kind.
    return nullptr;
}

const char* kind_name(Kind kind)
{
    const char* names[] = {"sphere", "box", "cylinder", "cone", "capsule", "hull50", "segment"};
    return names[static_cast<int>(kind)];
}

void BM_Support(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    const std::unique_ptr<Shape> shape = make_shape(kind);
    state.SetLabel(kind_name(kind));
    // The direction is a raw pool point, not normalised, so its length varies from query to query.
    run(state, [&](std::size_t i) { return shape->support(at(i, 0)); });
}

BENCHMARK(BM_Support)->DenseRange(0, 6)->Iterations(million);

/// Rays from 4 away from the placed shape through a point near its centre and on beyond it.
std::vector<Ray> rays_towards(const glm::mat4& placement)
{
    // The fourth column of a glm matrix holds the translation, here the centre of the placed
    // shape.
    const glm::vec3 centre(placement[3]);
    const std::vector<glm::vec3> random = random_points(2 * pool_size, 7);
    std::vector<Ray> rays;
    rays.reserve(pool_size);
    for (std::size_t i = 0; i < pool_size; ++i) {
        // The small offset keeps a zero vector from being normalised.
        const glm::vec3 from = centre + glm::normalize(random[2 * i] + glm::vec3(1e-3f)) * 4.0f;
        // The aim lies up to 1.2 from the centre along each axis, so some rays can pass a shape
        // by.
        const glm::vec3 aim = centre + random[2 * i + 1] * 1.2f;
        // The end is three times as far as the aim. A ray aimed at the centre starts 4 before it
        // and ends 8 behind it, beyond the far side of the shape.
        rays.push_back(Ray::from_points(from, from + (aim - from) * 3.0f));
    }
    return rays;
}

// The rotation applies first and the translation after it, so the shape turns about its own centre
// and ends up at (3, -2, 1).
const glm::mat4 placement =
    glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(3, -2, 1)), 0.6f, glm::normalize(glm::vec3(1, 2, 3)));

void BM_Raycast(benchmark::State& state)
{
    const Kind kind = static_cast<Kind>(state.range(0));
    const std::unique_ptr<Shape> shape = make_shape(kind);
    state.SetLabel(kind_name(kind));
    const std::vector<Ray> rays = rays_towards(placement);
    std::size_t hit_count = 0;
    run(state, [&](std::size_t i) {
        // A fresh hit list for each query, so any allocation it makes counts towards that query.
        RayHits hits;
        const bool tested = shape->raycast(rays[i], hits, placement);
        hit_count += hits.size();
        return tested;
    });
    // Mean number of hits per ray, with misses counting as zero.
    state.counters["hits"] = benchmark::Counter(double(hit_count) / double(state.iterations()));
}

BENCHMARK(BM_Raycast)->DenseRange(0, 4)->Iterations(million);

// A UV sphere of 50 segments and 50 rings: 2 * 50 fan triangles and 49 * 100 band triangles.
Mesh sphere_mesh_of_5000_triangles()
{
    constexpr int segments = 50;
    constexpr int rings = 50;
    std::vector<glm::vec3> points;
    points.emplace_back(0, 0, 1);
    for (int i = 0; i < rings; ++i) {
        // Dividing by rings + 1 keeps the rings off the poles, which have a single point each:
        // theta runs from 1/51 to 50/51 of a half turn.
        const float theta = 3.1415927f * float(i + 1) / float(rings + 1);
        for (int j = 0; j < segments; ++j) {
            const float phi = 6.2831855f * float(j) / float(segments);
            points.emplace_back(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        }
    }
    points.emplace_back(0, 0, -1);
    const std::size_t south = points.size() - 1;
    // Skips the north pole at index 0, and the modulo closes the seam: ring(1, 3) is 54, and
    // ring(0, 50) is ring(0, 0), index 1.
    auto ring = [](int i, int j) { return std::size_t(1 + segments * i + (j % segments)); };
    std::vector<IndexTriple> triples;
    for (int j = 0; j < segments; ++j)
        triples.push_back({0, ring(0, j), ring(0, j + 1)});
    for (int i = 0; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            // The four points between two rings and two meridians form two triangles that share
            // the diagonal from ring(i + 1, j) to ring(i, j + 1), both facing outwards.
            triples.push_back({ring(i, j), ring(i + 1, j), ring(i, j + 1)});
            triples.push_back({ring(i + 1, j), ring(i + 1, j + 1), ring(i, j + 1)});
        }
    // Here j + 1 comes before j, the reverse of the north fan, so that these triangles face
    // outwards as well.
    for (int j = 0; j < segments; ++j)
        triples.push_back({south, ring(rings - 1, j + 1), ring(rings - 1, j)});
    return Mesh(points, triples);
}

void BM_RaycastSphereMesh(benchmark::State& state)
{
    Mesh mesh = sphere_mesh_of_5000_triangles();
    // The mesh carries its placement itself, where the other shapes get it with each raycast. It
    // must be the matrix given to rays_towards(), or the rays would aim elsewhere.
    mesh.set_transform(placement);
    state.SetLabel(std::to_string(mesh.face_count()) + " triangles");
    const std::vector<Ray> rays = rays_towards(placement);
    std::size_t hit_count = 0;
    run(state, [&](std::size_t i) {
        RayHits hits;
        const bool tested = mesh.raycast(rays[i], hits);
        hit_count += hits.size();
        return tested;
    });
    state.counters["hits"] = benchmark::Counter(double(hit_count) / double(state.iterations()));
}

BENCHMARK(BM_RaycastSphereMesh)->Iterations(20'000);

} // namespace

BENCHMARK_MAIN();
