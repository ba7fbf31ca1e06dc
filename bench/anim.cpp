// Animator rounds and model import.
//
// - Rounds: 100 skeletons of 60 bones (each bone's frame parented to bone (b - 1) / 2, six levels
//   deep, as limbs branch off a spine), every bone with a translation
//   track and a rotation track of 30 keys, one player per skeleton; µs and heap allocations per
//   animator round once warm, playing and cross-fading between two such animations.
// - Import of the generated skinned tube of 100,000 triangles with 60 joints and one animation
//   (GLB bytes made once up front): parse, checks of the whole model, and the whole import.
// - Import of the robot below a chain of 10,000, 40,000 and 100,000 nodes (the whole import,
//   GLB bytes made up front): the time must grow linearly with the chain.

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "allocation_counter.hpp"
#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "anim/animation_system.hpp"
#include "anim/animator.hpp"
#include "anim/gltf/import_plan.hpp"
#include "anim/gltf/load_gltf.hpp"
#include "anim/index.hpp"
#include "anim_model_builder.hpp"
#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/index.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/object_system.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace {

constexpr int skeletons = 100, bones = 60, keys = 30;

std::vector<anim::Keyframe<glm::vec3>> translation_keys(int bone)
{
    std::vector<anim::Keyframe<glm::vec3>> out;
    for (int k = 0; k < keys; ++k)
        out.emplace_back(float(k) * 0.1f, glm::vec3(0.0f, 0.1f + 0.01f * std::sin(float(k + bone)), 0.0f));
    return out;
}

std::vector<anim::Keyframe<glm::quat>> rotation_keys(int bone, float phase)
{
    std::vector<anim::Keyframe<glm::quat>> out;
    for (int k = 0; k < keys; ++k)
        out.emplace_back(
            float(k) * 0.1f,
            glm::angleAxis(0.3f * std::sin(float(k + bone) * 0.5f + phase), glm::normalize(glm::vec3(1, 2, 3))));
    return out;
}

// The skeletons below "bench_rigs", each a chain of bone folders with frames, and two
// animations over the bones' paths (the same paths in every rig).
struct Rigs {
    Rigs()
    {
        anim::AnimationSystem& system = *anim::animation_system();
        com::Folder* rigs = com::root()->push_back<com::Folder>(std::string("bench_rigs"));
        walk = system.insert_animation("bench_walk");
        run = system.insert_animation("bench_run");
        // Bone b lies in the folder of bone (b - 1) / 2.
        std::vector<std::vector<std::string>> paths(bones);
        for (int b = 0; b < bones; ++b) {
            paths[std::size_t(b)] = b == 0 ? std::vector<std::string>{} : paths[std::size_t((b - 1) / 2)];
            paths[std::size_t(b)].push_back("bone" + std::to_string(b));
            std::vector<std::string> frame = paths[std::size_t(b)];
            frame.push_back("frame");
            for (anim::Animation* animation : {walk, run}) {
                const float phase = animation == walk ? 0.0f : 1.0f;
                const std::string& bone = paths[std::size_t(b)].back();
                animation->insert_track<glm::vec3>(bone + "_t", frame, "set_origin", translation_keys(b));
                animation->insert_track<glm::quat>(bone + "_r", frame, "set_rotation", rotation_keys(b, phase));
            }
        }
        for (int s = 0; s < skeletons; ++s) {
            com::Folder* rig = rigs->push_back<com::Folder>("rig" + std::to_string(s));
            std::vector<com::Folder*> folders;
            for (int b = 0; b < bones; ++b) {
                com::Folder* parent = b == 0 ? rig : folders[std::size_t((b - 1) / 2)];
                com::Folder* bone = parent->push_back<com::Folder>("bone" + std::to_string(b));
                bone->push_back<com::Frame>();
                if (b > 0)
                    bone->push_back<com::Link>(com::Frame::parent_link_name,
                                               parent->find<com::Frame>(com::Frame::default_name));
                folders.push_back(bone);
            }
            players.push_back(system.insert_player("rig" + std::to_string(s) + ".player", walk, rig));
        }
    }
    ~Rigs()
    {
        anim::AnimationSystem& system = *anim::animation_system();
        system.players()->clear();
        system.animations()->clear();
        com::root()->erase("bench_rigs");
    }

    anim::Animation* walk = nullptr;
    anim::Animation* run = nullptr;
    std::vector<anim::BlendedPlayer*> players;
};

void animator_rounds(benchmark::State& state, bool fading)
{
    Rigs rigs;
    if (fading)
        for (anim::BlendedPlayer* p : rigs.players)
            p->blend_to(rigs.run, 1e9f);
    auto* animator = com::root()->find<com::Folder>("anim")->find<anim::Animator>("animator.run");
    for (int warm = 0; warm < 10; ++warm)
        animator->advance(1.0f / 60.0f);
    const std::size_t before = allocation_counter::allocations.load();
    std::size_t rounds = 0;
    for (auto _ : state) {
        animator->advance(1.0f / 60.0f);
        ++rounds;
    }
    const std::size_t allocations = allocation_counter::allocations.load() - before;
    state.counters["allocs_per_round"] = double(allocations) / double(rounds);
    state.counters["tracks"] = double(skeletons * bones * 2 * (fading ? 2 : 1));
    for (anim::BlendedPlayer* p : rigs.players)
        if (p->stopped() || (fading && !p->blending()))
            state.SkipWithError("a player stopped or left its fade");
}

void BM_AnimatorRound(benchmark::State& state) { animator_rounds(state, false); }
void BM_AnimatorRoundCrossFade(benchmark::State& state) { animator_rounds(state, true); }
BENCHMARK(BM_AnimatorRound)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnimatorRoundCrossFade)->Unit(benchmark::kMicrosecond);

const std::vector<std::uint8_t>& tube_bytes()
{
    static const std::vector<std::uint8_t> bytes = tools::glb_bytes(tools::make_skinned_tube());
    return bytes;
}

void BM_ImportParse(benchmark::State& state)
{
    for (auto _ : state) {
        tinygltf::Model model;
        std::string warnings;
        anim::detail::parse_model(tube_bytes(), "tube.glb", model, warnings);
        benchmark::DoNotOptimize(model.accessors.size());
    }
    state.counters["bytes"] = double(tube_bytes().size());
}

void BM_ImportChecks(benchmark::State& state)
{
    tinygltf::Model model;
    std::string warnings;
    anim::detail::parse_model(tube_bytes(), "tube.glb", model, warnings);
    std::size_t triangles = 0;
    for (auto _ : state) {
        const anim::detail::ImportPlan plan = anim::detail::plan_import(model, "tube");
        triangles = plan.meshes[0][0].indices.size() / 3;
    }
    state.counters["triangles"] = double(triangles);
}

// Everything one import made, so that each iteration starts from the same tree.
void erase_import(const std::string& name, const std::string& animation = "Bend")
{
    anim::AnimationSystem& system = *anim::animation_system();
    system.players()->erase(name + ".player");
    system.animations()->erase(name + "__" + animation + ".anim");
    system.instances()->erase(name);
    system.skeletons()->erase(name);
    gfx::object_system()->get_objects_folder()->find<com::Folder>("game")->erase(name);
    gfx::buffer_system()->get_buffers_folder()->find<com::Folder>("game")->erase(name);
    // Materials first: they name the shaders.
    gfx::material_system()->get_materials_folder()->erase(name);
    gfx::shader_system()->get_shaders_folder()->erase(name);
}

void BM_ImportWhole(benchmark::State& state)
{
    for (auto _ : state) {
        const utils::GltfImport result = utils::load_gltf(tube_bytes(), "tube.glb", "tube", nullptr, nullptr, {});
        benchmark::DoNotOptimize(result.objects);
        state.PauseTiming();
        erase_import("tube");
        state.ResumeTiming();
    }
}

void BM_ImportChain(benchmark::State& state)
{
    const std::vector<std::uint8_t> bytes = tools::glb_bytes(tools::make_chained_robot(int(state.range(0))));
    for (auto _ : state) {
        const utils::GltfImport result = utils::load_gltf(bytes, "chain.glb", "chain", nullptr, nullptr, {});
        benchmark::DoNotOptimize(result.instance);
        state.PauseTiming();
        erase_import("chain", "Wave");
        state.ResumeTiming();
    }
    state.counters["nodes"] = double(state.range(0));
}

BENCHMARK(BM_ImportChain)->Arg(10000)->Arg(40000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK(BM_ImportParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportChecks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportWhole)->Unit(benchmark::kMillisecond);

std::vector<osi::Module> modules()
{
    std::vector<osi::Module> list = gl_testing::gfx_modules();
    list.push_back(osi::Module{anim::boot, anim::shutdown});
    return list;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    const gl_testing::HeadlessRun run("anim", modules());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
