// The test programs' window, context and module boots.

#include "gl_testing/environment.hpp"

#include <exception>
#include <utility>

#include "com/index.hpp"
#include "lfs/index.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"

namespace gl_testing {

Environment::Environment(std::vector<osi::Module> after_osi)
{
    config_.data_root = VORN_SOURCE_DIR "/data";
    config_.name = "gl test";
    config_.window_position = osi::window_position_centered();
    config_.window_size = {1024u, 768u};
    config_.engine_modules.push_back(
        osi::Module{[this](com::Folder* root) { osi::boot(root, config_); }, osi::shutdown});
    for (osi::Module& module : after_osi)
        config_.engine_modules.push_back(std::move(module));
}

void Environment::SetUp()
{
    pin_gl_driver();
    try {
        osi::init(config_);
    } catch (const std::exception& error) {
        osi::finish();
        FAIL() << "the GL test environment did not start: " << error.what();
    }
}

void Environment::TearDown() { osi::finish(); }

Environment* add_environment(std::vector<osi::Module> after_osi)
{
    auto* environment = new Environment(std::move(after_osi));
    ::testing::AddGlobalTestEnvironment(environment);
    return environment;
}

osi::Module lfs() { return osi::Module{lfs::boot, lfs::shutdown}; }
osi::Module com() { return osi::Module{com::boot, com::shutdown}; }

} // namespace gl_testing
