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
void refuse_cycle(const com::Reflection::ValuePtr& container, const com::Reflection::ValuePtr& value);

}  // namespace scr::detail
