// Linked into example programs that open a GL context when the tree is built with sanitizers:
// pins Mesa's driver before main, so that what the driver keeps for the process is named (and
// suppressed) by the leak checker instead of showing as an unknown module's leak.

#include "gl_testing/driver_pin.hpp"

namespace {
const bool pinned = (gl_testing::pin_gl_driver(), true);
}
