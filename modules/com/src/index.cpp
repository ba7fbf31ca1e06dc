// Boot and shutdown of the com module.

#include "com/index.hpp"

#include "com/context_item.hpp"
#include "com/fixed_step_runner.hpp"
#include "com/frame.hpp"
#include "com/math_file.hpp"
#include "com/runner.hpp"

namespace com {

void boot(Folder*)
{
    __com__reflection__detail__context_register_constructors();
    __com__reflection__detail__frame_register_constructors();
    __com__reflection__detail__runner_register_constructors();
    // Registered as well, so that fixed-step runners can be built by type name like the others.
    __com__reflection__detail__fixed_step_runner_register_constructors();
    __com__reflection__detail__math_files_register_constructors();
}

void shutdown(Folder*) {}

} // namespace com
