// One window and context for the scene suite, with the modules that gfx runs on.

#include "gfx/index.hpp"
#include "gl_testing/environment.hpp"

namespace {
const auto* const gl =
    gl_testing::add_environment({gl_testing::lfs(), gl_testing::com(), osi::Module{gfx::boot, gfx::shutdown}});
} // namespace
