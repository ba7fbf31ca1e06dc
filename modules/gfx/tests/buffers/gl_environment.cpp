// One window and context for the buffer suite, with the modules that gfx runs on.

#include "gl_environment.hpp"

gl_testing::Environment* const buffers_gl = gl_testing::add_environment(gl_testing::gfx_modules());
