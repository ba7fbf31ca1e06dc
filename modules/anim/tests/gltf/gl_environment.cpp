// One window and context for the import suite, with anim booted after the gfx modules.

#include "anim/index.hpp"
#include "gl_testing/environment.hpp"

namespace {
std::vector<osi::Module> modules()
{
    std::vector<osi::Module> list = gl_testing::gfx_modules();
    list.push_back(osi::Module{anim::boot, anim::shutdown});
    return list;
}
const auto* const gl = gl_testing::add_environment(modules());
} // namespace
