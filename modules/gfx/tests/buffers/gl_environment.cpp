// One window and context for the buffer suite, with the modules that gfx runs on.

#include "gl_environment.hpp"

#include "gfx/index.hpp"

gl_testing::Environment* const buffers_gl =
    gl_testing::add_environment({gl_testing::lfs(), gl_testing::com(), osi::Module{gfx::boot, gfx::shutdown}});
