#pragma once
// Containers share their elements, so putting a value into a container could make the
// container hold itself, directly or through others: a reference cycle that is never freed.
// Every instruction that puts a value into a container asks here first and is refused.

#include "com/reflection/value.hpp"

namespace scr::detail {

/// RecursionError when the container is the value or is reached from it. `container` is the
/// pointer the instruction found it through: when it is the only one, nothing else can hold
/// the container, so no walk is needed. The walk visits each shared container once and
/// charges the elements it visits to the running activation's budget.
void refuse_cycle_walk(const com::Reflection::ValuePtr& container, const com::Reflection::ValuePtr& value);

/// The check as every element write asks it. A container that only `container` holds can be
/// reached from no value but itself, so the usual case costs two loads and no call.
inline void refuse_cycle(const com::Reflection::ValuePtr& container, const com::Reflection::ValuePtr& value)
{
    if (value.get() == container.get() || container.use_count() > 1)
        refuse_cycle_walk(container, value);
}

/// Only an array or object can lead back to a container: writers of other values skip the
/// check without fetching the container. Writers pass the type they read once for the
/// sharing rule too, so the check adds no virtual call.
inline bool may_hold_containers(com::Reflection::Type type)
{
    return type == com::Reflection::Type::ARRAY || type == com::Reflection::Type::OBJECT;
}

} // namespace scr::detail
