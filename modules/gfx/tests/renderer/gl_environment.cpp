// One window and context for the renderer suite, with the modules that gfx runs on.

#include <cstdlib>

#include "gl_testing/environment.hpp"

namespace {
// Without the driver's shader disk cache: its writer thread, still busy when the process ends,
// can fault the leak checker while it stops the threads (seen after the lit frames here).
const bool no_shader_cache = setenv("MESA_SHADER_CACHE_DISABLE", "true", 0) == 0;
const auto* const gl = gl_testing::add_environment(gl_testing::gfx_modules());
} // namespace
