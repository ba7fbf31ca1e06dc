// One window and context for the renderer suite, with the modules that gfx runs on.

#include "gl_testing/environment.hpp"

namespace {
const auto* const gl = gl_testing::add_environment(gl_testing::gfx_modules());
} // namespace
