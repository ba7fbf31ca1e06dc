// Animator rounds and model import.
//
// - Rounds: 100 skeletons of 60 bones (a chain of frames each), every bone with a translation
//   track and a rotation track of 30 keys, one player per skeleton; µs and heap allocations per
//   animator round once warm, playing and cross-fading between two such animations.
// - Import of the generated skinned tube of 100,000 triangles with 60 joints and one animation
//   (GLB bytes made once up front): parse, checks of the whole model, and the whole import.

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
        out.emplace_back(float(k) * 0.1f, glm::angleAxis(0.3f * std::sin(float(k + bone) * 0.5f + phase),
                                                         glm::normalize(glm::vec3(1, 2, 3))));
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
        std::vector<std::string> path;
        for (int b = 0; b < bones; ++b) {
            path.push_back("bone" + std::to_string(b));
            std::vector<std::string> frame = path;
            frame.push_back("frame");
            for (anim::Animation* animation : {walk, run}) {
                const float phase = animation == walk ? 0.0f : 1.0f;
                animation->insert_track<glm::vec3>(path.back() + "_t", frame, "set_origin", translation_keys(b));
                animation->insert_track<glm::quat>(path.back() + "_r", frame, "set_rotation", rotation_keys(b, phase));
            }
        }
        for (int s = 0; s < skeletons; ++s) {
            com::Folder* rig = rigs->push_back<com::Folder>("rig" + std::to_string(s));
            com::Folder* parent = rig;
            com::Frame* parent_frame = nullptr;
            for (int b = 0; b < bones; ++b) {
                com::Folder* bone = parent->push_back<com::Folder>("bone" + std::to_string(b));
                com::Frame* frame = bone->push_back<com::Frame>();
                if (parent_frame)
                    bone->push_back<com::Link>(com::Frame::parent_link_name, parent_frame);
                parent = bone;
                parent_frame = frame;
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
    state.counters["us_per_round"] =
        benchmark::Counter(double(rounds) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_round"] = double(allocations) / double(rounds);
    state.counters["tracks"] = double(skeletons * bones * 2 * (fading ? 2 : 1));
    for (anim::BlendedPlayer* p : rigs.players)
        if (p->stopped() || (fading && !p->blending()))
            state.SkipWithError("a player stopped or left its fade");
}

void BM_AnimatorRound(benchmark::State& state) { animator_rounds(state, false); }
void BM_AnimatorRoundCrossFade(benchmark::State& state) { animator_rounds(state, true); }
BENCHMARK(BM_AnimatorRound)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_AnimatorRoundCrossFade)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
void erase_import(const std::string& name)
{
    anim::AnimationSystem& system = *anim::animation_system();
    system.players()->erase(name + ".player");
    system.animations()->erase(name + "__Bend.anim");
    system.instances()->erase(name);
    system.skeletons()->erase(name);
    gfx::object_system()->get_objects_folder()->find<com::Folder>("game")->erase(name);
    gfx::buffer_system()->get_buffers_folder()->find<com::Folder>("game")->erase(name);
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

BENCHMARK(BM_ImportParse)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImportChecks)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImportWhole)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
