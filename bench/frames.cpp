// World-matrix queries on a chain of frames after one change at the top of the chain.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"

namespace {

constexpr int chain_length = 100;

// Folders f0 ... f99 below one root, each with a frame parented to the previous one.
struct Chain {
    Chain()
    {
        for (int i = 0; i < chain_length; ++i) {
            com::Folder* folder = root->push_back<com::Folder>("f" + std::to_string(i));
            if (i > 0)
                folder->push_back<com::Link>(com::Frame::parent_link_name, frames.back());
            frames.push_back(folder->push_back<com::Frame>());
            frames.back()->set_frame(
                frame3(glm::vec3(0.5f, 0.0f, 0.1f), glm::angleAxis(0.05f, glm::normalize(glm::vec3(1, 2, 3)))));
            if (i % 10 == 0)
                frames.back()->set_uniform_scale(1.01f);
        }
    }
    ~Chain() { root->clear(); }

    std::unique_ptr<com::Folder> root = std::make_unique<com::Folder>("root");
    std::vector<com::Frame*> frames;
};

// One change at the top, then the bottom frame's `out`: the whole chain recomputes once.
void BM_OutAfterTopChange(benchmark::State& state)
{
    Chain chain;
    com::Frame* top = chain.frames.front();
    com::Frame* bottom = chain.frames.back();
    bottom->out();
    float step = 1e-3f;
    for (auto _ : state) {
        top->move_origin(glm::vec3(step, 0.0f, 0.0f));
        benchmark::DoNotOptimize(bottom->out());
        step = -step;
    }
}
BENCHMARK(BM_OutAfterTopChange);

// The same with every frame's `out` read after the change, as a renderer drawing them all.
void BM_AllOutsAfterTopChange(benchmark::State& state)
{
    Chain chain;
    com::Frame* top = chain.frames.front();
    for (com::Frame* frame : chain.frames)
        frame->out();
    float step = 1e-3f;
    for (auto _ : state) {
        top->move_origin(glm::vec3(step, 0.0f, 0.0f));
        for (com::Frame* frame : chain.frames)
            benchmark::DoNotOptimize(frame->out());
        step = -step;
    }
}
BENCHMARK(BM_AllOutsAfterTopChange);

// Queries without a change answer from the cache.
void BM_CachedOut(benchmark::State& state)
{
    Chain chain;
    com::Frame* bottom = chain.frames.back();
    bottom->out();
    for (auto _ : state)
        benchmark::DoNotOptimize(bottom->out());
}
BENCHMARK(BM_CachedOut);

// World data (position, rotation, scale) of the bottom frame after a change at the top.
void BM_WorldPositionAfterTopChange(benchmark::State& state)
{
    Chain chain;
    com::Frame* top = chain.frames.front();
    com::Frame* bottom = chain.frames.back();
    bottom->position_in_world_space();
    float step = 1e-3f;
    for (auto _ : state) {
        top->move_origin(glm::vec3(step, 0.0f, 0.0f));
        benchmark::DoNotOptimize(bottom->position_in_world_space());
        step = -step;
    }
}
BENCHMARK(BM_WorldPositionAfterTopChange);

} // namespace

BENCHMARK_MAIN();
