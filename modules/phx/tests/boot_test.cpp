/*
 * Boots the physics module three times under one local root folder and checks, after each boot,
 * what the folder tree, the index that boot returns and the global getters hold. The three have to
 * agree: an index field or a getter must give the very object that a lookup by name finds in the
 * tree. Each round ends with a shutdown, so the next boot starts from a root without the phx
 * folder.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/folder.hpp"
#include "phx/coll/collision_matrix.hpp"
#include "phx/body_system.hpp"
#include "phx/coll/collision_system.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/dyn/joint_system.hpp"
#include "phx/dyn/material.hpp"
#include "phx/dyn/rigid_body_simulator.hpp"
#include "phx/world_system.hpp"
#include "phx/index.hpp"
#include "phx/timer.hpp"
#include "utils/cache_system.hpp"

namespace {

// Keeps the order in which the folder lists its items, so comparing the result checks the order as
// well as the presence of each name.
std::vector<std::string> names(const com::Folder* folder)
{
    std::vector<std::string> result;
    for (const com::ContextItem* item : folder->items())
        result.push_back(item->name());
    return result;
}

TEST(PhxBoot, LayoutIndexAndRepeatedBoots)
{
    com::Folder root("root");
    com::set_root(&root);
    // Every boot builds the index anew, so booting again in one process works.
    for (int round = 0; round < 3; ++round) {
        phx::Index& index = phx::boot(&root);
        auto* phx = root.find<com::Folder>("phx");
        ASSERT_NE(phx, nullptr);
        EXPECT_EQ(
            names(phx),
            (std::vector<std::string>{"cache_system.lib", "caches", "phx_timer", "collision_matrix", "layer_system.lib",
                                      "layer_system", "material_system.lib", "materials", "body_system.lib", "bodies",
                                      "world_system.lib", "worlds", "joint_system.lib", "joints",
                                      "collision_system.lib", "collision_detectors", "rigid_body_simulator.lib"}));
        EXPECT_EQ(names(phx->find<com::Folder>("collision_detectors")), (std::vector<std::string>{"broad", "narrow"}));
        auto* layers = phx->find<com::Folder>("layer_system");
        ASSERT_NE(layers, nullptr);
        EXPECT_EQ(names(layers), (std::vector<std::string>{"collision_matrix"}));
        // Two matrices share this name, one directly under phx and one inside layer_system. They
        // must be distinct objects, and the default matrix checked below is the inner one.
        EXPECT_NE(layers->find("collision_matrix"), phx->find("collision_matrix"));

        EXPECT_EQ(&phx::index(), &index);
        EXPECT_EQ(index.phx, phx);
        EXPECT_EQ(index.timer, phx->find("phx_timer"));
        EXPECT_FLOAT_EQ(phx::get_timer()->time_step(), 1.0f / 60.0f);
        EXPECT_EQ(index.layer_system, phx->find("layer_system.lib"));
        EXPECT_EQ(phx::get_cache_system(), phx->find("cache_system.lib"));
        EXPECT_EQ(phx::get_layer_system()->default_matrix(), layers->find("collision_matrix"));
        EXPECT_EQ(static_cast<com::ContextItem*>(index.material_system), phx->find("material_system.lib"));
        EXPECT_EQ(static_cast<com::ContextItem*>(index.body_system), phx->find("body_system.lib"));
        EXPECT_EQ(static_cast<com::ContextItem*>(index.world_system), phx->find("world_system.lib"));
        EXPECT_EQ(static_cast<com::ContextItem*>(index.joint_system), phx->find("joint_system.lib"));
        EXPECT_EQ(static_cast<com::ContextItem*>(index.collision_system), phx->find("collision_system.lib"));
        EXPECT_EQ(static_cast<com::ContextItem*>(index.rigid_body_simulator), phx->find("rigid_body_simulator.lib"));

        // Shutdown has to take the phx folder out of the root and clear the global timer, since
        // the next round boots into the same root.
        phx::shutdown(&root);
        EXPECT_EQ(root.find("phx"), nullptr);
        EXPECT_EQ(phx::get_timer(), nullptr);
    }
    // The root is a local object, so the global pointer to it is cleared before it is destroyed.
    com::set_root(nullptr);
}

} // namespace
