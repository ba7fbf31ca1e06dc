// Waiting for a load the way a round hands it over: the osi updaters run until it is done.

#include <thread>

#include "com/runner.hpp"
#include "gl_testing/environment.hpp"
#include "lfs/resource_handle.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"

namespace gl_testing {

bool run_updaters_until_loaded(const lfs::ResourceHandle& handle, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (handle.state == lfs::ResourceHandle::LOADING) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        osi::run_runners(osi::get_updaters(), [](com::Runner*) { return true; });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace gl_testing
