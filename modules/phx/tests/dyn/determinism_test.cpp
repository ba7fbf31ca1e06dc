#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dyn_world.hpp"
#include "phx/coll/collision_matrix.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/coll/collisions_file.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/dyn/joint.hpp"

namespace phx::test {
namespace {

using dyn::RigidBody;

// Every bit of a body's pose and velocity.
struct State {
    float v[13];
    explicit State(const RigidBody* body)
    {
        const glm::vec3 p = body->position();
        const glm::quat q = body->rotation();
        const glm::vec3 l = body->velocity().linear;
        const glm::vec3 a = body->velocity().angular;
        const float all[13] = {p.x, p.y, p.z, q.w, q.x, q.y, q.z, l.x, l.y, l.z, a.x, a.y, a.z};
        std::memcpy(v, all, sizeof(v));
    }
    bool operator==(const State& other) const { return std::memcmp(v, other.v, sizeof(v)) == 0; }
};

struct Determinism : DynWorld {
    // A ground, a pile of boxes and spheres that fall onto each other, and two boxes joined by a
    // hinge; the names of the bodies in the order made.
    std::vector<std::string> build(com::Folder* into, bool with_hinge = true, bool unit_masses = false)
    {
        com::Folder* kept = world;
        world = into;
        std::vector<std::string> names;
        auto keep = [&names](RigidBody* body) { names.push_back(body->body_folder()->name()); };
        keep(box("ground", glm::vec3(0, -1, 0), glm::vec3(20, 1, 20), 0.0f));
        for (int i = 0; i < 12; ++i) {
            const glm::vec3 at(0.3f * float(i % 3) - 0.3f, 0.6f + 1.05f * float(i), 0.2f * float(i % 2));
            if (i % 3 == 2)
                keep(sphere("s" + std::to_string(i), at, 0.45f, 1.0f));
            else
                keep(box("b" + std::to_string(i), at, glm::vec3(0.45f, 0.4f, 0.5f),
                         unit_masses ? 1.0f : 1.0f + 0.1f * float(i)));
        }
        if (!with_hinge) {
            world = kept;
            return names;
        }
        RigidBody* a = box("hinge_a", glm::vec3(3, 2, 0), glm::vec3(0.5f), 1.0f);
        RigidBody* b = box("hinge_b", glm::vec3(4.2f, 2, 0), glm::vec3(0.5f), 1.0f);
        keep(a);
        keep(b);
        get_joint_system()->insert_hinge_joint(world, a->body_folder(), b->body_folder(), glm::vec3(0, 0, 1),
                                               glm::vec3(3.6f, 2, 0));
        world = kept;
        return names;
    }

    static RigidBody* body_in(com::Folder* w, const std::string& name)
    {
        return BodySystem::rigid_body(w->find<com::Folder>(name));
    }

    // Bodies whose bits differ between the two worlds.
    static std::vector<std::string> differing(com::Folder* x, com::Folder* y, const std::vector<std::string>& names)
    {
        std::vector<std::string> out;
        for (const std::string& name : names)
            if (!(State(body_in(x, name)) == State(body_in(y, name))))
                out.push_back(name);
        return out;
    }

    void step_both(com::Folder* x, com::Folder* y, int count)
    {
        for (int i = 0; i < count; ++i) {
            get_rigid_body_simulator()->step(x, 1.0 / 60.0);
            get_rigid_body_simulator()->step(y, 1.0 / 60.0);
        }
    }
};

TEST_F(Determinism, TwoWorldsBuiltAlikeStepToTheSameBits)
{
    const std::vector<std::string> names = build(world);
    com::Folder* twin = get_world_system()->insert_world({"twin"});
    build(twin);
    // The boxes really move and touch: a still scene would agree trivially.
    const glm::vec3 start = body_in(world, "s11")->position();
    step_both(world, twin, 300);
    EXPECT_GT(glm::length(body_in(world, "s11")->position() - start), 1.0f);
    EXPECT_GT(get_rigid_body_simulator()->contact_manifolds(world).size(), 5u);
    EXPECT_EQ(differing(world, twin, names), std::vector<std::string>{});
    EXPECT_EQ(get_rigid_body_simulator()->state_hash(world), get_rigid_body_simulator()->state_hash(twin));
}

TEST_F(Determinism, CopiedWorldStepsLikeItsSource)
{
    const std::vector<std::string> names = build(world);
    get_layer_system()->insert_collision_matrix(world)->enable_collision(0, 0);
    // Copied before its first step: both start from the same state, without contact history.
    com::Folder* copy = get_world_system()->copy_world(nullptr, world, "copy", {});
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->find<coll::CollisionsFile>(coll::CollisionsFile::item_name), nullptr);
    step_both(world, copy, 120);
    EXPECT_EQ(differing(world, copy, names), std::vector<std::string>{});
    EXPECT_EQ(get_rigid_body_simulator()->state_hash(world), get_rigid_body_simulator()->state_hash(copy));
}

TEST_F(Determinism, CopyMadeInFlightStepsLikeItsSource)
{
    // Nothing touches yet after three steps, so no contact history is left behind; the copy
    // takes the bodies' motion and sleep counters along. Unit masses: a copy works out its
    // centres of mass anew, which reproduces the bits only where the division is exact.
    const std::vector<std::string> names = build(world, false, true);
    step(3);
    com::Folder* copy = get_world_system()->copy_world(nullptr, world, "copy", {});
    step_both(world, copy, 120);
    EXPECT_GT(get_rigid_body_simulator()->contact_manifolds(copy).size(), 5u);
    EXPECT_EQ(differing(world, copy, names), std::vector<std::string>{});
}

TEST_F(Determinism, CopyAfterAStepKeepsMatrixCellsAndOverrides)
{
    const std::vector<std::string> names = build(world);
    coll::CollisionMatrix* matrix = get_layer_system()->insert_collision_matrix(world);
    matrix->enable_collision(0, 0);
    matrix->enable_collision(3, 7);
    coll::Collider* s2 = BodySystem::collider_of(world->find<com::Folder>("s2"));
    coll::Collider* b0 = BodySystem::collider_of(world->find<com::Folder>("b0"));
    matrix->set_override(s2, b0, false);
    step();
    ASSERT_NE(world->find("collisions"), nullptr);
    com::Folder* copy = get_world_system()->copy_world(nullptr, world, "copy", {});
    coll::CollisionMatrix* copied = get_layer_system()->collision_matrix(copy);
    ASSERT_NE(copied, matrix);
    EXPECT_TRUE(copied->collides(3, 7));
    EXPECT_FALSE(copied->collides(3, 8));
    coll::Collider* s2_copy = BodySystem::collider_of(copy->find<com::Folder>("s2"));
    coll::Collider* b0_copy = BodySystem::collider_of(copy->find<com::Folder>("b0"));
    EXPECT_FALSE(copied->should_collide(s2_copy, b0_copy));
    EXPECT_TRUE(copied->should_collide(s2_copy, BodySystem::collider_of(copy->find<com::Folder>("b1"))));
    // The motion went with the copy.
    for (const std::string& name : names)
        EXPECT_EQ(body_in(copy, name)->velocity().linear, body_in(world, name)->velocity().linear) << name;
    EXPECT_NE(body_in(copy, "b0")->velocity().linear.y, 0.0f);
    // The copy detects and steps on its own.
    EXPECT_NO_THROW(step_both(world, copy, 60));
    EXPECT_GT(get_collision_system()->collisions(copy).size(), 0u);
}

// The scene of the cross-process check, stepped; its state hash.
std::uint64_t stepped_scene_hash(Determinism& t)
{
    t.build(t.world);
    t.step(240);
    return get_rigid_body_simulator()->state_hash(t.world);
}

constexpr const char* hash_mark = "phx-state-hash=";

constexpr const char* heap_shift_variable = "VORN_TEST_HEAP_SHIFT";

// Run only as the child of the test below: its own process, with its own addresses. The
// sanitizers' allocator gives a process the same addresses each run, so the parent may ask for
// bodies to be made first in a world of their own, moving everything the scene allocates.
TEST_F(Determinism, DISABLED_SceneHashForAParentProcess)
{
    if (const char* count = std::getenv(heap_shift_variable)) {
        com::Folder* kept = world;
        world = get_world_system()->insert_world({"scratch"});
        for (int i = 0; i < std::atoi(count); ++i)
            box("x" + std::to_string(i), glm::vec3(3.0f * float(i), 50, 0), glm::vec3(0.5f), 1.0f);
        world = kept;
    }
    std::printf("%s%016llx\n", hash_mark, static_cast<unsigned long long>(stepped_scene_hash(*this)));
}

// The hash a child process of this test program prints, or "" when it printed none.
std::string hash_of_child(int heap_shift)
{
    // Resolved here: in the shell that popen starts, /proc/self/exe is the shell.
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    const std::string command = std::string(heap_shift_variable) + "=" + std::to_string(heap_shift) + " '" +
        program.string() +
        "' --gtest_also_run_disabled_tests --gtest_filter=Determinism.DISABLED_SceneHashForAParentProcess 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
        out += buffer;
    pclose(pipe);
    const std::size_t at = out.find(hash_mark);
    return at == std::string::npos ? std::string() : out.substr(at + std::strlen(hash_mark), 16);
}

// Pointers, hashed containers and allocation order differ between processes; the state may not.
TEST_F(Determinism, ProcessesOfTheirOwnStepToTheSameHash)
{
    char own[17];
    std::snprintf(own, sizeof(own), "%016llx", static_cast<unsigned long long>(stepped_scene_hash(*this)));
    const std::string first = hash_of_child(0);
    const std::string second = hash_of_child(37);
    ASSERT_EQ(first.size(), 16u) << "the child printed no hash";
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, std::string(own));
}

} // namespace
} // namespace phx::test
