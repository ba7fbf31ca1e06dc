/*
 * Tests the rules that decide whether two colliders are tested against each other, first on a bare
 * CollisionMatrix and then through the LayerSystem of a world. The matrix is symmetric, with one
 * cell for each unordered pair of layers, and an override settles a single pair of colliders ahead
 * of it. The second test is one long sequence whose steps build on the matrices and overrides left
 * by earlier ones, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "phx/coll/collision_matrix.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx_world.hpp"

namespace phx::test {
namespace {

using coll::CollisionMatrix;

TEST(CollisionMatrix, IndicesCellsAndPrint)
{
    // Row i holds columns i to 31 and starts at 32 * i - i * (i - 1) / 2. For (3, 7) that is 93,
    // plus 7 - 3, which gives 97; (7, 3) lands on the same cell.
    struct Index {
        std::uint64_t i, j;
        std::size_t expected;
    };
    for (const Index& c : {Index{3, 7, 97}, Index{7, 3, 97}, Index{31, 31, 527}, Index{0, 31, 31}, Index{1, 1, 32}})
        EXPECT_EQ(CollisionMatrix::matrix_index(c.i, c.j), c.expected) << c.i << "," << c.j;

    com::Folder folder("folder");
    auto* matrix = folder.push_back<CollisionMatrix>();
    EXPECT_TRUE(matrix->collides(0, 0));
    EXPECT_FALSE(matrix->collides(0, 1));
    EXPECT_FALSE(matrix->collides(31, 31));
    // Each printed row starts at the diagonal, so it is one cell shorter than the row above. The
    // single 1 is the pair (0, 0), which starts enabled.
    EXPECT_EQ(matrix->rows(3), " 1 0 0\n 0 0\n 0\n");
    EXPECT_EQ(matrix->rows(0), "");
    EXPECT_THROW(matrix->print(33), assumption_failure);

    matrix->set_collision(3, 7, true);
    EXPECT_TRUE(matrix->collides(7, 3));
    matrix->enable_collision(2);
    EXPECT_TRUE(matrix->collides(31, 2));
    // Only the listed partners are switched off; the other pairs that enable_collision(2) turned
    // on, such as (2, 1), stay on.
    matrix->disable_collision(2, std::vector<std::uint64_t>{31, 0});
    EXPECT_FALSE(matrix->collides(2, 31));
    EXPECT_TRUE(matrix->collides(2, 1));

    // Refused layers store nothing; a list stops at its first bad entry.
    EXPECT_THROW(matrix->set_collision(32, 0, true), assumption_failure);
    EXPECT_THROW(matrix->set_collision(0, 32, true), assumption_failure);
    EXPECT_FALSE(matrix->collides(0, 31));
    EXPECT_THROW(matrix->enable_collision(5, std::vector<std::uint64_t>{6, 40, 8}), assumption_failure);
    EXPECT_TRUE(matrix->collides(5, 6));
    EXPECT_FALSE(matrix->collides(5, 8));
    folder.clear();
}

using Layers = PhxWorld;

TEST_F(Layers, OverridesWorldMatricesAndTheirLifetimes)
{
    auto* a = add<coll::SphereCollider>("a", glm::vec3(0), 1.0f);
    auto* b = add<coll::SphereCollider>("b", glm::vec3(1, 0, 0), 1.0f);
    coll::LayerSystem* layers = get_layer_system();
    EXPECT_TRUE(layers->should_collide(a, b));

    layers->set_override(a, b, false, world);
    EXPECT_FALSE(layers->should_collide(b, a));
    EXPECT_EQ(layers->erase_override(b, a, world), 1u);
    EXPECT_TRUE(layers->should_collide(a, b));

    // A world with its own matrix answers from it, whatever the default says.
    layers->disable_collision(0, 0, nullptr);
    EXPECT_FALSE(layers->should_collide(a, b));
    // A new matrix starts with (0, 0) enabled, so the pair collides again although the default
    // matrix now refuses it.
    CollisionMatrix* own = layers->insert_collision_matrix(world);
    EXPECT_EQ(world->find("collision_matrix"), own);
    EXPECT_TRUE(layers->should_collide(a, b));
    EXPECT_THROW(layers->insert_collision_matrix(world), assumption_failure);
    auto* other = root->push_back<com::Folder>(std::string("other"));
    // A plain file already holds the name the matrix would take, so the insertion must fail
    // although this folder has no matrix.
    other->push_back<com::File>(std::string("collision_matrix"));
    EXPECT_THROW(layers->insert_collision_matrix(other), assumption_failure);

    // Colliders of two worlds are never asked about together.
    auto* far = add_to<coll::SphereCollider>(other, "far", glm::vec3(0), 1.0f);
    EXPECT_THROW(layers->should_collide(a, far), assumption_failure);

    // An override goes with its collider, so a new collider at the same address starts clean.
    layers->set_override(a, b, false, world);
    EXPECT_EQ(own->override_count(), 1u);
    world->erase("b");
    EXPECT_EQ(own->override_count(), 0u);

    EXPECT_EQ(layers->erase_collision_matrix(world), 1u);
    EXPECT_EQ(world->find("collision_matrix"), nullptr);
    EXPECT_THROW(layers->erase_collision_matrix(world), assumption_failure);

    // The registration goes with the world folder.
    auto* doomed = root->push_back<com::Folder>(std::string("doomed"));
    layers->insert_collision_matrix(doomed);
    EXPECT_TRUE(layers->has_matrix(doomed));
    root->erase(doomed);
    EXPECT_FALSE(layers->has_matrix(doomed));
    root->erase(other);
}

} // namespace
} // namespace phx::test
