/*
 * Checks how sound finds its way from a source to a listener through box-shaped sectors joined by
 * portals. A test places rooms and doors, then either asks propagate for the finished result or
 * calls search_paths, evaluate_path and blend_paths to check one stage. The search yields
 * candidates with a cost, cheapest first; a single one is kept whole, while several are blended by
 * weight. Positions come from frames reached through links, so a sector needs its frame link set
 * before it can hold a point.
 */
#include <cmath>
#include <functional>
#include <limits>

#include <glm/gtc/quaternion.hpp>

#include "audio/propagation/audio_portal.hpp"
#include "audio/propagation/audio_sector.hpp"
#include "audio/propagation/propagation_config.hpp"
#include "audio/propagation/sound_propagation_system.hpp"
#include "audio_world.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"

namespace audio::test {
namespace {

// The frames live in a folder of their own under root, and sectors and portals link to them. This
// destructor body runs before that of the base class, so the frames go while the rest of the world
// still stands.
struct PropagationTest : AudioWorld {
    PropagationTest()
    {
        propagation = sound_propagation_system();
        frames = root->push_back<com::Folder>(std::string("frames"));
    }
    ~PropagationTest() override { root->erase("frames"); }

    // Each frame gets its own holder folder, named by the folder count at that moment: f0, f1 and
    // so on. The names stay distinct as long as no single holder is erased.
    com::Frame* frame_at(const glm::vec3& position)
    {
        auto* holder = frames->push_back<com::Folder>("f" + std::to_string(frames->size()));
        auto* frame = holder->push_back<com::Frame>();
        frame->set_origin(position);
        return frame;
    }

    // create_sector already supplies the frame.link looked up here, so the helper just sets its
    // target. The size is the sector's own value, while the centre belongs to the frame.
    AudioSector* room(const std::string& name, const glm::vec3& centre, const glm::vec3& half)
    {
        AudioSector* sector = propagation->create_sector(name);
        sector->set_half_extents(half);
        sector->find<com::Link>("frame.link")->set_target(frame_at(centre));
        return sector;
    }

    // Either sector may be null, which gives a portal that has a place and an opening but joins
    // nothing, enough for the tests of crossing points.
    AudioPortal* door(const std::string& name, AudioSector* a, AudioSector* b, const glm::vec3& centre,
                      const glm::vec3& half, float transparency = 1.0f)
    {
        AudioPortal* portal = propagation->create_portal(name);
        portal->find<com::Link>("sector_a.link")->set_target(a);
        portal->find<com::Link>("sector_b.link")->set_target(b);
        portal->find<com::Link>("frame.link")->set_target(frame_at(centre));
        portal->set_half_extents(half);
        portal->set_transparency(transparency);
        return portal;
    }

    PropagationConfig& settings() { return *propagation->propagation_config(); }

    SoundPropagationSystem* propagation = nullptr;
    com::Folder* frames = nullptr;
};

TEST_F(PropagationTest, NoSectorsTenMetresApart)
{
    const PropagationPath path = propagation->propagate(frame_at({0, 0, 0}), frame_at({10, 0, 0}));
    // Outside all sectors the sound still arrives, unlike between two rooms that no door joins.
    EXPECT_TRUE(path.found);
    EXPECT_TRUE(path.sectors.empty());
    EXPECT_TRUE(path.portals.empty());
    EXPECT_TRUE(path.waypoints.empty());
    EXPECT_FLOAT_EQ(path.room_size, 0.5f);
    EXPECT_FLOAT_EQ(path.damping, 0.5f);
    EXPECT_NEAR(path.transparency, 0.7408f, 1e-4f);
    EXPECT_NEAR(path.cutoff, 14533.3f, 0.5f);
    // The distance alone adds to the wet share: 0.02 * 10 / 30 = 0.00667, the same term that the
    // tests with rooms add to a room's own value.
    EXPECT_NEAR(path.wet, 0.00667f, 1e-5f);
    // Without a frame the sound is direct and unfiltered.
    const PropagationPath direct = propagation->propagate(nullptr, frame_at({1, 0, 0}));
    EXPECT_TRUE(direct.found);
    EXPECT_EQ(direct.cutoff, -1.0f);
    EXPECT_EQ(direct.transparency, 1.0f);
}

TEST_F(PropagationTest, SectorsHoldPointsInTheirOwnAxes)
{
    // Hall and closet overlap around the origin. A point in both belongs to the closet, since the
    // hall is marked as background.
    AudioSector* hall = room("hall", {0, 0, 0}, {10, 10, 10});
    hall->set_background(true);
    AudioSector* closet = room("closet", {0, 0, 0}, {2, 1, 1});
    closet->find<com::Link>("frame.link")->target();
    auto* turned = dynamic_cast<com::Frame*>(closet->find<com::Link>("frame.link")->target());
    // A quarter turn about z lays the closet's half extent of 2 along y, so y = 1.5 is inside,
    // while x = 1.5 is now measured against a half extent of 1 and is outside.
    turned->set_rotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1)));
    AudioSector* flat = room("flat", {50, 0, 0}, {0, 0, 0});
    AudioSector* loose = propagation->create_sector("loose");
    // Large enough to reach the points below if it stood at the origin, so the missing frame is
    // what keeps it from being found.
    loose->set_half_extents({100, 100, 100});
    const struct {
        glm::vec3 point;
        AudioSector* sector;
    } cases[] = {
        {{0, 1.5f, 0}, closet}, // along the turned long axis
        {{1.5f, 0, 0}, hall},   // outside the closet, inside the background hall
        {{0, 1.5f, 1}, closet}, // on the boundary
        {{50, 0, 0}, nullptr},  // a box without extent holds nothing
        {{30, 0, 0}, nullptr},  // a sector without a frame holds nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(propagation->find_sector(c.point), c.sector) << c.point.x << " " << c.point.y;
    EXPECT_FALSE(flat->contains({50, 0, 0}));
    EXPECT_FALSE(loose->contains({0, 0, 0}));
}

TEST_F(PropagationTest, CrossingPoints)
{
    // With no frame there is no opening to aim at, and the middle of the segment serves: half of
    // (4, 2, 0).
    AudioPortal* unplaced = propagation->create_portal("unplaced");
    EXPECT_EQ(unplaced->crossing_point({0, 0, 0}, {4, 2, 0}), glm::vec3(2, 1, 0));
    // A zero extent leaves one possible point, the portal's centre, even when it lies off the
    // segment.
    AudioPortal* point_like = door("point", nullptr, nullptr, {3, 3, 3}, {0, 0, 0});
    EXPECT_EQ(point_like->crossing_point({0, 0, 0}, {4, 2, 0}), glm::vec3(3, 3, 3));
    // The thin x axis is the direction through the wall. The second case meets x = 5 at y = 15,
    // which is cut back to the opening's edge at y = 1; the third runs within the plane x = 5 and
    // has no single crossing with it.
    AudioPortal* wall = door("wall", nullptr, nullptr, {5, 0, 0}, {0.1f, 1, 1});
    const struct {
        glm::vec3 from, to, crossing;
    } cases[] = {
        {{0, 0, 0}, {10, 0.5f, 0}, {5, 0.25f, 0}}, // through the opening
        {{0, 0, 0}, {10, 30, 0}, {5, 1, 0}},       // beside it: kept at its edge
        {{5, 3, 0}, {5, 9, 0}, {5, 1, 0}},         // parallel to it
    };
    for (const auto& c : cases) {
        const glm::vec3 p = wall->crossing_point(c.from, c.to);
        EXPECT_NEAR(glm::length(p - c.crossing), 0.0f, 1e-5f) << p.x << " " << p.y << " " << p.z;
    }
}

// Rooms A (around the origin) and B (around x = 10) share a wall at x = 5 with doors at
// y = -3 and y = 3.
struct TwoRooms : PropagationTest {
    TwoRooms()
    {
        a = room("a", {0, 0, 0}, {5, 5, 5});
        b = room("b", {10, 0, 0}, {5, 5, 5});
        low = door("low", a, b, {5, -3, 0}, {0.1f, 1, 1});
        high = door("high", a, b, {5, 3, 0}, {0.1f, 1, 1});
    }
    AudioSector *a, *b;
    AudioPortal *low, *high;
    // The straight line between these points meets x = 5 at y = -2.5, inside the low door (y from
    // -4 to -2) but outside the high one (y from 2 to 4).
    const glm::vec3 source{0, -3, 0};
    const glm::vec3 listener{10, -2, 0};
};

TEST_F(TwoRooms, OneCandidatePerDoorCheapestFirst)
{
    const std::vector<PathCandidate> candidates = propagation->search_paths(a, source, b, listener, 3);
    ASSERT_EQ(candidates.size(), 2u);
    // The low door lies on the straight line: two legs of (5, 0.5), about 10.05 together. The high
    // door bends the path to its lower edge at y = 2, with legs (5, 5) and (5, -4), about 13.47.
    const struct {
        AudioPortal* door;
        glm::vec3 crossing;
        float cost;
    } expected[] = {
        {low, {5, -2.5f, 0}, 2.0f * std::sqrt(25.25f)},
        {high, {5, 2, 0}, std::sqrt(50.0f) + std::sqrt(41.0f)},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const PropagationPath& path = candidates[i].path;
        EXPECT_EQ(path.portals, std::vector<AudioPortal*>{expected[i].door});
        EXPECT_EQ(path.sectors, (std::vector<AudioSector*>{a, b}));
        ASSERT_EQ(path.waypoints.size(), 1u);
        EXPECT_NEAR(glm::length(path.waypoints[0] - expected[i].crossing), 0.0f, 1e-4f);
        EXPECT_NEAR(candidates[i].cost, expected[i].cost, 1e-3f);
    }
}

TEST_F(TwoRooms, OnePathIsCopiedWholeSeveralAreBlended)
{
    const com::Frame* from = frame_at(source);
    const com::Frame* to = frame_at(listener);
    settings().set_max_paths(1);
    const PropagationPath one = propagation->propagate(from, to);
    EXPECT_EQ(one.portals, std::vector<AudioPortal*>{low});
    EXPECT_EQ(one.sectors, (std::vector<AudioSector*>{a, b}));
    // The path length takes the place of the plain distance: 0.02 * 10.05 / 30, about 0.0067, on
    // top of 0.15.
    EXPECT_FLOAT_EQ(one.wet, 0.15f + 0.02f * (2.0f * std::sqrt(25.25f) / 30.0f));
    settings().set_max_paths(3);
    const PropagationPath both = propagation->propagate(from, to);
    EXPECT_TRUE(both.found);
    // A blend belongs to no single route, so it lists no portals. Its one waypoint is a point at
    // distance 1 from the listener that gives the direction of arrival.
    EXPECT_TRUE(both.portals.empty());
    ASSERT_EQ(both.waypoints.size(), 1u);
    EXPECT_NEAR(glm::length(both.waypoints[0] - listener), 1.0f, 1e-5f);
    EXPECT_LT(both.waypoints[0].x, listener.x); // the sound comes from the doors' side
}

TEST_F(TwoRooms, AnOpaqueDoorCostsAHundredTimesItsCrossing)
{
    low->set_transparency(0.0f);
    // Cutting one side of the high door takes it out of the search and leaves the low door as the
    // only way, however dear.
    high->find<com::Link>("sector_b.link")->set_target(nullptr);
    const std::vector<PathCandidate> candidates = propagation->search_paths(a, source, b, listener, 3);
    ASSERT_EQ(candidates.size(), 1u);
    const float crossing = std::sqrt(25.25f);
    // The cost treats a transparency below 0.01 as 0.01, so the first leg counts 5.025 / 0.01 =
    // 502.5 and the second its plain 5.025. The door stays passable for the search, although
    // evaluate_path gives the path a transparency of 0.
    EXPECT_NEAR(candidates[0].cost, 100.0f * crossing + crossing, 1e-2f);
    PropagationPath path = candidates[0].path;
    propagation->evaluate_path(path, source, listener);
    EXPECT_EQ(path.transparency, 0.0f);
}

TEST_F(TwoRooms, AnUnreachableListenerGetsNothing)
{
    // No portal leads to the cellar. Since both ends lie inside sectors, the plain distance rule
    // for open space must not step in.
    AudioSector* cellar = room("cellar", {0, 0, -50}, {5, 5, 5});
    EXPECT_TRUE(propagation->search_paths(a, source, cellar, {0, 0, -50}, 3).empty());
    const PropagationPath path = propagation->propagate(frame_at(source), frame_at({0, 0, -50}));
    EXPECT_FALSE(path.found);
}

TEST_F(TwoRooms, OneRoomGivesItsOwnValues)
{
    a->set_room_size(0.8f);
    a->set_damping(0.1f);
    a->set_wet(0.3f);
    const std::vector<PathCandidate> candidates = propagation->search_paths(a, source, a, {1, 1, 0}, 3);
    ASSERT_EQ(candidates.size(), 1u);
    // Within one room there is no door to pass, and the candidate costs 0 although the two points
    // are apart.
    EXPECT_EQ(candidates[0].cost, 0.0f);
    EXPECT_EQ(candidates[0].path.sectors, std::vector<AudioSector*>{a});
    const PropagationPath path = propagation->propagate(frame_at(source), frame_at({3, -3, 0}));
    EXPECT_FLOAT_EQ(path.room_size, 0.8f);
    EXPECT_FLOAT_EQ(path.damping, 0.1f);
    // From (0, -3, 0) to (3, -3, 0) the distance is 3, and 3 / 30 = 0.1.
    EXPECT_FLOAT_EQ(path.wet, 0.3f + 0.02f * 0.1f);
}

// exp(-k cost) of long paths is 0 in float; weights relative to the cheapest stay finite.
TEST_F(PropagationTest, FarPathsStillBlend)
{
    // Only the difference of 10 counts: the weights are 1 and exp(-0.2 * 10) = exp(-2), so
    // transparencies 1 and 0 blend to about 0.881. With absolute costs both weights would be 0 and
    // the average 0 / 0, the NaN ruled out at the end.
    std::vector<PathCandidate> candidates(2);
    candidates[0].path.found = true;
    candidates[0].path.transparency = 1.0f;
    candidates[0].cost = 1000.0f;
    candidates[1].path.found = true;
    candidates[1].path.transparency = 0.0f;
    candidates[1].cost = 1010.0f;
    const PropagationPath path = propagation->blend_paths(candidates, {0, 0, 0});
    EXPECT_TRUE(path.found);
    EXPECT_NEAR(path.transparency, 1.0f / (1.0f + std::exp(-2.0f)), 1e-5f);
    EXPECT_NEAR(path.cutoff, -1.0f, 0.0f);
    EXPECT_FALSE(std::isnan(path.room_size));
}

TEST_F(PropagationTest, CutoffBoundsInEitherOrder)
{
    // The minimum now exceeds the unoccluded value. std::clamp is undefined when its low bound is
    // above its high one, so this pair cannot be handed to it as it stands; the expected result is
    // the smaller, 20000.
    settings().set_min_filter_cutoff(30000.0f);
    settings().set_unoccluded_cutoff(20000.0f);
    const PropagationPath path = propagation->propagate(frame_at({0, 0, 0}), frame_at({10, 0, 0}));
    EXPECT_EQ(path.cutoff, 20000.0f);
    settings().set_min_filter_cutoff(20000.0f);
    settings().set_unoccluded_cutoff(20000.0f);
    EXPECT_EQ(propagation->propagate(frame_at({0, 0, 0}), frame_at({10, 0, 0})).cutoff, 20000.0f);
}

TEST_F(PropagationTest, SettersKeepTheirBounds)
{
    AudioSector* sector = propagation->create_sector("s");
    AudioPortal* portal = propagation->create_portal("p");
    // std::function hides the differing classes and argument types, so one loop can set a value
    // and read back what was stored. A negative cutoff becomes -1, the value an unfiltered path
    // carries, whereas 0 is raised to 20.
    const struct {
        std::function<void(float)> set;
        std::function<float()> get;
        float in, stored;
    } cases[] = {
        {[&](float v) { sector->set_cutoff(v); }, [&] { return sector->cutoff(); }, -5.0f, -1.0f},
        {[&](float v) { sector->set_cutoff(v); }, [&] { return sector->cutoff(); }, 0.0f, 20.0f},
        {[&](float v) { portal->set_cutoff(v); }, [&] { return portal->cutoff(); }, 800.0f, 800.0f},
        {[&](float v) { portal->set_transparency(v); }, [&] { return portal->transparency(); }, 1.5f, 1.0f},
        {[&](float v) { sector->set_wet(v); }, [&] { return sector->wet(); }, -0.5f, 0.0f},
        {[&](float v) { settings().set_distance_reference(v); }, [&] { return settings().distance_reference(); }, 0.0f,
         0.01f},
        {[&](float v) { settings().set_max_paths(static_cast<std::uint32_t>(v)); },
         [&] { return float(settings().max_paths()); }, 0.0f, 1.0f},
        {[&](float v) { settings().set_distance_cutoff_scale(v); }, [&] { return settings().distance_cutoff_scale(); },
         2.0f, 1.0f},
        {[&](float v) { settings().set_min_filter_cutoff(v); }, [&] { return settings().min_filter_cutoff(); }, 5.0f,
         20.0f},
        {[&](float v) { settings().set_path_weight_falloff(v); }, [&] { return settings().path_weight_falloff(); },
         -1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        c.set(c.in);
        EXPECT_EQ(c.get(), c.stored) << c.in;
    }
    EXPECT_EQ(propagation->sector_list(), std::vector<AudioSector*>{sector});
    EXPECT_EQ(propagation->portal_list(), std::vector<AudioPortal*>{portal});

    // The stray sits under root, outside the propagation system's own sectors, so erase_sector
    // must reject it just as erase_portal rejects null.
    auto* stray = root->push_back<AudioSector>(std::string("stray"));
    expect_assumption([&] { propagation->erase_sector(stray); },
                      "audio::SoundPropagationSystem::erase_sector::<lambda_1>::operator ()");
    expect_assumption([&] { propagation->erase_portal(nullptr); },
                      "audio::SoundPropagationSystem::erase_portal::<lambda_1>::operator ()");
    propagation->erase_sector(sector);
    propagation->erase_portal(portal);
    EXPECT_TRUE(propagation->sector_list().empty());
    EXPECT_TRUE(propagation->portal_list().empty());
}

// A 3 x 3 grid of rooms with small doors (their crossing points hardly move) of varied
// transparency: every candidate costs what the cheapest portal sequence into the listener's
// room through its goal door costs, found by trying every sequence.
struct Grid : PropagationTest {
    Grid()
    {
        // The grid has 6 doors along x and 6 along y, so each of the 12 values is used once.
        const float transparencies[] = {1.0f, 0.5f, 0.2f, 0.8f, 0.05f, 1.0f, 0.3f, 0.9f, 0.6f, 0.1f, 0.7f, 0.4f};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                rooms[i][j] = room(fmt_name("r", i, j), {10.0f * i, 10.0f * j, 0}, {5, 5, 5});
        int n = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                if (i + 1 < 3)
                    door(fmt_name("x", i, j), rooms[i][j], rooms[i + 1][j], {10.0f * i + 5, 10.0f * j, 0},
                         {0.005f, 0.01f, 0.01f}, transparencies[n++ % 12]);
                if (j + 1 < 3)
                    door(fmt_name("y", i, j), rooms[i][j], rooms[i][j + 1], {10.0f * i, 10.0f * j + 5, 0},
                         {0.01f, 0.005f, 0.01f}, transparencies[n++ % 12]);
            }
    }

    static std::string fmt_name(const char* kind, int i, int j)
    {
        return std::string(kind) + std::to_string(i) + std::to_string(j);
    }

    // The cheapest sequence of distinct portals from the source into L entering it through goal.
    float brute_force(AudioSector* sector, const glm::vec3& position, float cost, AudioSector* target,
                      const glm::vec3& listener, const AudioPortal* goal, std::vector<const AudioPortal*>& used) const
    {
        // Stays infinite when no sequence reaches the target, so a dead end cannot win the
        // minimum.
        float best = std::numeric_limits<float>::infinity();
        for (const AudioPortal* portal : propagation->portal_list()) {
            // Barring portals already in use keeps the recursion finite, at most one level for
            // each of the 12 doors.
            if (!portal->connects(sector) || std::find(used.begin(), used.end(), portal) != used.end())
                continue;
            AudioSector* next = portal->other_side(sector);
            if (next == target && portal != goal)
                continue;
            // Each crossing is aimed from the previous one toward the listener, so it depends on
            // the portals passed before.
            const glm::vec3 c = portal->crossing_point(position, listener);
            // A leg of 1 to a door of transparency 0.05 counts as 20, and the floor of 0.01 limits
            // the factor to 100. The last leg to the listener is added unweighted.
            float step = glm::length(c - position) / std::max(portal->transparency(), 0.01f);
            if (next == target) {
                best = std::min(best, cost + step + glm::length(c - listener));
                continue;
            }
            // The push is undone after the call, so used goes back to the caller as it came and
            // the next portal starts from the same sequence.
            used.push_back(portal);
            best = std::min(best, brute_force(next, c, cost + step, target, listener, goal, used));
            used.pop_back();
        }
        return best;
    }

    AudioSector* rooms[3][3];
};

TEST_F(Grid, EveryCandidateIsTheCheapestThroughItsGoal)
{
    const struct {
        glm::vec3 source, listener;
    } cases[] = {{{-2, -3, 0}, {21, 22, 0}}, {{10, 10, 0}, {0, 20, 0}}, {{21, 1, 0}, {1, 12, 0}}};
    for (const auto& c : cases) {
        AudioSector* s = propagation->find_sector(c.source);
        AudioSector* l = propagation->find_sector(c.listener);
        // A room here has at most four doors, so a limit of 16 cuts off no goal.
        const std::vector<PathCandidate> candidates = propagation->search_paths(s, c.source, l, c.listener, 16);
        ASSERT_FALSE(candidates.empty());
        for (const PathCandidate& candidate : candidates) {
            const AudioPortal* goal = candidate.path.portals.back();
            std::vector<const AudioPortal*> used;
            const float best = brute_force(s, c.source, 0.0f, l, c.listener, goal, used);
            // The tolerance is relative because costs differ widely with the transparencies, and
            // it absorbs the small movement of the crossing points.
            EXPECT_NEAR(candidate.cost, best, 1e-3f * best) << goal->name();
            EXPECT_EQ(candidate.path.sectors.front(), s);
            EXPECT_EQ(candidate.path.sectors.back(), l);
            EXPECT_EQ(candidate.path.sectors.size(), candidate.path.portals.size() + 1);
        }
        for (std::size_t i = 1; i < candidates.size(); ++i)
            EXPECT_LE(candidates[i - 1].cost, candidates[i].cost);
    }
}

} // namespace
} // namespace audio::test
