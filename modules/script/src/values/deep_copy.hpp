#pragma once
// The deep copy of script values. Containers reached twice (shared substructure) are copied
// once, and the copy keeps the sharing: two slots that held one container hold one copy. So
// the walk is linear in the distinct values, and the elements it visits are charged to the
// running activation's budget. A container that holds itself is refused with a RecursionError.

#include "com/reflection/value.hpp"

namespace scr::detail {

/// The copy of the value (none stays none).
com::Reflection::ValuePtr deep_copy(const com::Reflection::ValuePtr& value);

} // namespace scr::detail
