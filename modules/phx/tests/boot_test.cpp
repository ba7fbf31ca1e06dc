#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/folder.hpp"
#include "phx/coll/collision_matrix.hpp"
#include "phx/coll/layer_system.hpp"
#include "phx/index.hpp"
#include "phx/timer.hpp"
#include "utils/cache_system.hpp"

namespace {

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
        EXPECT_EQ(names(phx), (std::vector<std::string>{"cache_system.lib", "caches", "phx_timer", "collision_matrix",
                                                        "layer_system.lib", "layer_system"}));
        auto* layers = phx->find<com::Folder>("layer_system");
        ASSERT_NE(layers, nullptr);
        EXPECT_EQ(names(layers), (std::vector<std::string>{"collision_matrix"}));
        EXPECT_NE(layers->find("collision_matrix"), phx->find("collision_matrix"));

        EXPECT_EQ(&phx::index(), &index);
        EXPECT_EQ(index.phx, phx);
        EXPECT_EQ(index.timer, phx->find("phx_timer"));
        EXPECT_FLOAT_EQ(phx::get_timer()->time_step(), 1.0f / 60.0f);
        EXPECT_EQ(index.layer_system, phx->find("layer_system.lib"));
        EXPECT_EQ(phx::get_cache_system(), phx->find("cache_system.lib"));
        EXPECT_EQ(phx::get_layer_system()->default_matrix(), layers->find("collision_matrix"));

        phx::shutdown(&root);
        EXPECT_EQ(root.find("phx"), nullptr);
        EXPECT_EQ(phx::get_timer(), nullptr);
    }
    com::set_root(nullptr);
}

}  // namespace
