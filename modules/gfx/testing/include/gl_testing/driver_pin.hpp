#pragma once

namespace gl_testing {

// Keeps Mesa's GL driver mapped until the process ends, so that the leak checker can name it
// and the suppressions of cmake/lsan.supp apply. The test environment calls it; other GL test
// programs call it once before their first context. Also selects SDL's headless drivers when
// there is no display.
void pin_gl_driver();
// The pin alone, leaving SDL's drivers to the environment: the program's sanitizer build calls it
// before its run. Opens a throw-away window and context; SDL is quit again afterwards.
void keep_gl_driver_mapped();

} // namespace gl_testing
