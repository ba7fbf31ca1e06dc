/*
 * Turns an expected type error into its text for comparison, and gives each named test frame its
 * own folder below one root folder that a fixture can erase whole.
 */
#include "renderer_testing.hpp"

#include "com/reflection/execution_failure.hpp"

namespace renderer_testing {

std::string type_error_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const com::Reflection::TypeError& error) {
        return error.what();
    }
    return {};
}

com::Frame* make_frame(const std::string& name, const glm::vec3& origin)
{
    com::Folder* folder = com::root()->push_back_folders({"renderer_test_frames", name});
    auto* frame = folder->push_back<com::Frame>();
    frame->set_origin(origin);
    return frame;
}

} // namespace renderer_testing
