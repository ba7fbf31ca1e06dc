#include "lfs/resource_handle.hpp"

#include <utility>

#include "com/reflection/bind.hpp"

namespace lfs {

using com::Reflection::bind;

ResourceHandle::ResourceHandle(std::string name) : com::File(std::move(name)) {}

ResourceHandle::~ResourceHandle() noexcept(false) = default;

const char* ResourceHandle::state_name(State state) noexcept
{
    switch (state) {
    case LOADING:
        return "LOADING";
    case LOADED:
        return "LOADED";
    case DISCARDED:
        return "DISCARDED";
    case ERROR:
        return "ERROR";
    }
    return "UNKNOWN";
}

void ResourceHandle::initialize() {}

void ResourceHandle::release() {}

com::ContextItem* ResourceHandle::clone()
{
    auto* copy = new ResourceHandle(name());
    // No read is on its way to the copy: one that waited as LOADING would wait for ever.
    // Without bytes it stands as DISCARDED, which a load reads again.
    copy->state = state == LOADING ? DISCARDED : state;
    copy->data = data;
    copy->error_message = error_message;
    copy->discardable = discardable;
    return copy;
}

void ResourceHandle::register_functions()
{
    com::File::register_functions();
    register_function(bind("state", [this]() { return std::string(state_name(state)); }));
    register_function(bind("data", [this]() { return data; }));
    register_function(bind("error_message", [this]() { return error_message; }));
    register_function(bind("discardable", [this]() { return discardable; }));
    register_function(bind("set_discardable", [this](bool value) { discardable = value; }));
}

} // namespace lfs
