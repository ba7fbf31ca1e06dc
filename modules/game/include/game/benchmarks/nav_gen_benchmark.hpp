#pragma once

// How long navmesh and voxel-volume builds of the terrain mesh take, over a table of build
// parameters: 72 navmesh variants (cell size, agent radius, simplification error) and 15 volume
// variants (cell size, agent radius), all in one round.

#include <memory>
#include <vector>

#include "game/shell/scene.hpp"

namespace com {
class Folder;
}
namespace nav {
struct SceneNavigation;
class NavmeshNode;
class VolumeNode;
} // namespace nav

namespace gam {

class NavmeshDebugDraw;
class VolumeDebugDraw;

struct NavmeshGenVariant {
    float cell_size = 0.0f;
    float agent_radius = 0.0f;
    float max_simplification_error = 0.0f;
};
struct VolumeGenVariant {
    float cell_size = 0.0f;
    float agent_radius = 0.0f;
};

inline constexpr int navmesh_gen_variant_count = 72;
inline constexpr int volume_gen_variant_count = 15;
// The simplification error varies fastest, the cell size slowest.
NavmeshGenVariant navmesh_gen_variant(int v);
VolumeGenVariant volume_gen_variant(int w);

class NavGenBenchmark : public Scene {
public:
    // The variants to run headless, all of them by default; indices outside the tables are dropped.
    explicit NavGenBenchmark(std::vector<int> navmesh_variants = all_navmesh_variants(),
                             std::vector<int> volume_variants = all_volume_variants());
    ~NavGenBenchmark() override;
    static std::vector<int> all_navmesh_variants();
    static std::vector<int> all_volume_variants();

    void start(const SceneContext& context) override;
    void stop() override;
    void update() override;

private:
    void run_all();

    std::vector<int> navmesh_variants_;
    std::vector<int> volume_variants_;
    SceneContext context_;
    nav::SceneNavigation* scene_nav_ = nullptr;
    nav::NavmeshNode* navmesh_ = nullptr;
    nav::VolumeNode* volume_ = nullptr;
    com::Folder* mesh_object_ = nullptr;
    bool report_written_ = false;
    std::unique_ptr<NavmeshDebugDraw> navmesh_drawer_;
    std::unique_ptr<VolumeDebugDraw> volume_drawer_;
};

} // namespace gam
