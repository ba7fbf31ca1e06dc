#pragma once

#include "gl_testing/environment.hpp"

// The suite's environment, for the tests that start and end runs of their own.
extern gl_testing::Environment* const buffers_gl;
