// The run configuration and the run of GL test programs and benchmarks.

#include "gl_testing/headless_run.hpp"

#include <utility>

#include "com/index.hpp"
#include "gfx/index.hpp"
#include "gl_testing/driver_pin.hpp"
#include "lfs/index.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "test_paths.hpp"

namespace gl_testing {

// Pairs of boot and shutdown functions are gathered into a configuration whose module list starts
// with osi, followed by the caller's modules in their given order. HeadlessRun owns that
// configuration and keeps osi running from its constructor to its destructor.
osi::Module lfs() { return osi::Module{lfs::boot, lfs::shutdown}; }
osi::Module com() { return osi::Module{com::boot, com::shutdown}; }
osi::Module gfx() { return osi::Module{gfx::boot, gfx::shutdown}; }
std::vector<osi::Module> gfx_modules() { return {lfs(), com(), gfx()}; }

std::unique_ptr<osi::Config> make_config(const std::string& name, std::vector<osi::Module> after_osi)
{
    auto config = std::make_unique<osi::Config>();
    config->data_root = test_paths::source_dir() + "/data";
    config->name = name;
    config->window_position = osi::window_position_centered();
    config->window_size = {1024u, 768u};
    // The boot lambda keeps this raw pointer. It stays right when the unique_ptr is moved, but the
    // configuration must outlive the boot.
    const osi::Config* self = config.get();
    config->engine_modules.push_back(osi::Module{[self](com::Folder* root) { osi::boot(root, *self); }, osi::shutdown});
    for (osi::Module& module : after_osi)
        config->engine_modules.push_back(std::move(module));
    return config;
}

HeadlessRun::HeadlessRun(const std::string& name, std::vector<osi::Module> after_osi)
    : config_(make_config(name, std::move(after_osi)))
{
    pin_gl_driver();
    try {
        osi::init(*config_);
    } catch (...) {
        // A constructor that throws gets no destructor call, so a start that failed halfway is
        // finished here before the error goes on.
        osi::finish();
        throw;
    }
}

HeadlessRun::~HeadlessRun() { osi::finish(); }

} // namespace gl_testing
