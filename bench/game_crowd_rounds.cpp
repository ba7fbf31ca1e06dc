// What a crowd benchmark itself costs per round, next to the crowd update it measures: one
// 64-agent variant of the terrain or air crowd benchmark run through the program's own
// configuration and run loop. Runners first among the updaters and first among the presenters
// and a wrapper around the scene time each round: the updaters (the crowd update and the few
// small ones beside it), the drawing, and the scene's update (measuring, progress line and, with
// --visual, 64 trails rebuilt); share is the scene's update over the updaters. Prints one line
// ("game_crowd_rounds kind=... visual=... rounds=... updaters_us=... drawing_us=... scene_us=...
// share=... busy_ms_mean=... busy_ms_max=...").
//
// Usage: bench_game_crowd_rounds [terrain|air] [--visual]   (from the repository root)
// It runs in a scratch folder of its own with the repository's data beside it, so its
// one-variant report never replaces the program's report in the working directory.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/runner.hpp"
#include "game/benchmarks/crowd_benchmarks.hpp"
#include "game/entry.hpp"
#include "game/program_options.hpp"
#include "game/shell/scene_factory.hpp"
#include "gl_testing/driver_pin.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Timings {
    Clock::time_point round_start{};
    Clock::time_point updaters_end{};
    std::vector<double> updaters_us, drawing_us, scene_us, busy_ms;
};

double us(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::micro>(b - a).count(); }

// First among the updaters, or first among the presenters (the end of the updaters).
class Stamp : public com::Runner {
public:
    Stamp(const char* name, Clock::time_point& stamp) : com::Runner(name, false), stamp_(stamp) {}
    void next_round() override { stamp_ = Clock::now(); }

private:
    Clock::time_point& stamp_;
};

// Forwards to the benchmark and times its update; only rounds with agents on the move count.
class TimedScene : public gam::Scene {
public:
    TimedScene(std::unique_ptr<gam::CrowdBenchmark> inner, Timings& t, int visual_rounds)
        : inner_(std::move(inner)), t_(t), visual_rounds_(visual_rounds)
    {
    }
    void start(const gam::SceneContext& context) override { inner_->start(context); }
    void stop() override { inner_->stop(); }
    void update() override
    {
        const Clock::time_point before = Clock::now();
        const bool moving = !inner_->agents().empty();
        inner_->update();
        const Clock::time_point after = Clock::now();
        if (moving && t_.round_start != Clock::time_point{}) {
            t_.updaters_us.push_back(us(t_.round_start, t_.updaters_end));
            t_.drawing_us.push_back(us(t_.updaters_end, before));
            t_.scene_us.push_back(us(before, after));
            t_.busy_ms.push_back(us(t_.round_start, after) / 1000.0);
        }
        if (visual_rounds_ > 0 && int(t_.scene_us.size()) >= visual_rounds_)
            osi::termination()->request();
    }

private:
    std::unique_ptr<gam::CrowdBenchmark> inner_;
    Timings& t_;
    int visual_rounds_;
};

// A working directory whose "data" is the caller's; removed, and the caller's restored, at the end.
class ScratchDirectory {
public:
    ScratchDirectory()
        : caller_(std::filesystem::current_path()),
          path_(std::filesystem::temp_directory_path() / ("vorn_game_crowd_rounds_" + std::to_string(::getpid())))
    {
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
        std::filesystem::create_directory_symlink(caller_ / "data", path_ / "data");
        std::filesystem::current_path(path_);
    }
    ~ScratchDirectory()
    {
        std::filesystem::current_path(caller_);
        std::filesystem::remove_all(path_);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

private:
    std::filesystem::path caller_, path_;
};

double mean(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x;
    return v.empty() ? 0.0 : s / double(v.size());
}

} // namespace

int main(int argc, char** argv)
{
    bool visual = false, air = false;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--visual") == 0)
            visual = true;
        if (std::strcmp(argv[a], "air") == 0)
            air = true;
    }
    // Variant 16: the coarsest cell, 64 agents, the smallest sample set.
    std::vector<const char*> options{"game"};
    if (visual)
        options.insert(options.end(), {"--visual", "--variant", "16"});
    gam::initialise_program_options(int(options.size()), options.data());
    gl_testing::pin_gl_driver();

    const ScratchDirectory scratch;
    Timings timings;
    gam::set_scene_factory([&]() -> std::unique_ptr<gam::Scene> {
        std::unique_ptr<gam::CrowdBenchmark> inner;
        if (air)
            inner = std::make_unique<gam::AirRvoBenchmark>(std::vector<int>{16});
        else
            inner = std::make_unique<gam::TerrainRvoBenchmark>(std::vector<int>{16});
        return std::make_unique<TimedScene>(std::move(inner), timings, visual ? 1000 : 0);
    });
    const std::unique_ptr<osi::Config> config = gam::make_config();
    config->app_modules.push_back(
        osi::Module{[&](com::Folder* root) {
                        auto* start = root->push_back<Stamp>("round_start", timings.round_start);
                        osi::get_updaters()->push_front<com::Link>(std::string("round_start.link"),
                                                                   static_cast<com::ContextItem*>(start));
                        auto* end = root->push_back<Stamp>("updaters_end", timings.updaters_end);
                        osi::get_presenters()->push_front<com::Link>(std::string("updaters_end.link"),
                                                                     static_cast<com::ContextItem*>(end));
                    },
                    [](com::Folder* root) {
                        osi::get_presenters()->erase("updaters_end.link");
                        osi::get_updaters()->erase("round_start.link");
                        root->erase("updaters_end");
                        root->erase("round_start");
                    }});
    const int status = osi::run(*config);
    const double updaters = mean(timings.updaters_us), scene = mean(timings.scene_us);
    std::printf("game_crowd_rounds kind=%s visual=%d rounds=%zu updaters_us=%.1f drawing_us=%.1f scene_us=%.1f "
                "share=%.2f%% busy_ms_mean=%.3f busy_ms_max=%.3f status=%d\n",
                air ? "air" : "terrain", int(visual), timings.scene_us.size(), updaters, mean(timings.drawing_us),
                scene, updaters > 0.0 ? 100.0 * scene / updaters : 0.0, mean(timings.busy_ms),
                timings.busy_ms.empty() ? 0.0 : *std::max_element(timings.busy_ms.begin(), timings.busy_ms.end()),
                status);
    return status;
}
