#pragma once

// Runs one benchmark scene through the program's own configuration and the real run loop, in a
// working directory of its own (with the repository's data beside it), until the scene ends
// the run; a watchdog ends a run that takes too long as failed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "support/game_run.hpp"
#include "test_paths.hpp"

namespace benchmark_run {

namespace fs = std::filesystem;

// Ends the run as failed once the wall-clock limit has passed; calls `each_round` before.
class Watchdog : public com::Runner {
public:
    Watchdog(std::chrono::seconds limit, std::function<void()> each_round)
        : com::Runner("watchdog", false), limit_(limit), each_round_(std::move(each_round))
    {
    }
    void next_round() override
    {
        if (each_round_)
            each_round_();
        if (std::chrono::steady_clock::now() - start_ > limit_) {
            ADD_FAILURE() << "the benchmark did not end within " << limit_.count() << " s";
            osi::termination()->request(true);
        }
    }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::seconds limit_;
    std::function<void()> each_round_;
};

// A fresh directory with "data" pointing at the repository's; the run writes its report there.
struct WorkingDirectory {
    WorkingDirectory()
        : path(fs::temp_directory_path() /
               ("vorn_bench_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name())),
          previous(fs::current_path())
    {
        fs::remove_all(path);
        fs::create_directories(path);
        fs::create_directory_symlink(fs::path(test_paths::source_dir()) / "data", path / "data");
        fs::current_path(path);
    }
    ~WorkingDirectory()
    {
        fs::current_path(previous);
        fs::remove_all(path);
    }
    std::string read(const std::string& file) const
    {
        std::ifstream in(path / file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path path;
    fs::path previous;
};

// The run's exit status. `each_round` runs after the game's presenter in every round.
inline int run(gam::SceneFactory factory, std::chrono::seconds limit, std::function<void()> each_round = {},
               std::vector<const char*> options = {})
{
    game_run::use_options(std::move(options));
    gl_testing::pin_gl_driver();
    gam::set_scene_factory(std::move(factory));
    const std::unique_ptr<osi::Config> config = gam::make_config();
    config->app_modules.push_back(osi::Module{[&](com::Folder* root) {
                                                  auto* watchdog = root->push_back<Watchdog>(limit, each_round);
                                                  osi::get_presenters()->push_back<com::Link>(
                                                      std::string("watchdog.link"),
                                                      static_cast<com::ContextItem*>(watchdog));
                                              },
                                              [](com::Folder* root) {
                                                  osi::get_presenters()->erase("watchdog.link");
                                                  root->erase("watchdog");
                                              }});
    const int status = osi::run(*config);
    gam::set_scene_factory({});
    return status;
}

// How often `needle` occurs in `text`.
inline int count(const std::string& text, const std::string& needle)
{
    int n = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
        ++n;
    return n;
}

} // namespace benchmark_run
