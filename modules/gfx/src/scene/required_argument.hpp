#pragma once

// Reflected arguments of a required kind: anything else, no item included, is a type error
// raised before the call changes anything.

#include "com/context_item.hpp"
#include "com/reflection/execution_failure.hpp"

namespace gfx::detail {

template <typename T>
T* required_argument(com::ContextItem* item, const char* message)
{
    auto* typed = dynamic_cast<T*>(item);
    if (typed == nullptr)
        throw com::Reflection::TypeError(message);
    return typed;
}

} // namespace gfx::detail
