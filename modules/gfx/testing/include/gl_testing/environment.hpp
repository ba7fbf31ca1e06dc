#pragma once

// The GL test fixture: one real window and GL context for a whole test program.
//
//   const auto* gl = gl_testing::add_environment(gl_testing::gfx_modules());
//
// at namespace scope of one test source opens a 1024 x 768 window with osi and boots the
// given modules after it (in order) before the first test; everything is shut down after the
// last. ctest runs each case as its own process, so each case pays for one context.

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "gl_testing/driver_pin.hpp"
#include "gl_testing/headless_run.hpp"
#include "osi/config.hpp"

namespace lfs {
struct ResourceHandle;
}

namespace gl_testing {

class Environment : public ::testing::Environment {
public:
    explicit Environment(std::vector<osi::Module> after_osi);
    void SetUp() override;
    void TearDown() override;

    // Made by the first SetUp.
    const osi::Config& config() const noexcept { return *config_; }

private:
    std::vector<osi::Module> after_osi_;
    std::unique_ptr<osi::Config> config_;
};

// Registers the environment with gtest (which owns it) and returns it.
Environment* add_environment(std::vector<osi::Module> after_osi);

// Runs the osi updaters round by round until the handle has left LOADING or the time is up;
// tells whether it left.
bool run_updaters_until_loaded(const lfs::ResourceHandle& handle,
                               std::chrono::milliseconds limit = std::chrono::milliseconds(5000));

} // namespace gl_testing
