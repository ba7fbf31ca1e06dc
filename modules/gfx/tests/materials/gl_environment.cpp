// One window and context for the material suite, with the modules gfx runs on.

#include "gl_testing/environment.hpp"

namespace {
const auto* const gl = gl_testing::add_environment(gl_testing::gfx_modules());
} // namespace
