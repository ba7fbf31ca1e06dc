#pragma once

namespace gl_testing {

// Keeps Mesa's GL driver mapped until the process ends, so that the leak checker can name it
// and the suppressions of cmake/lsan.supp apply. The test environment calls it; other GL test
// programs call it once before their first context. Also selects SDL's headless drivers when
// there is no display.
void pin_gl_driver();

} // namespace gl_testing
