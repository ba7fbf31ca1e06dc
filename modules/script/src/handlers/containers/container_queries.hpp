#pragma once
// What the container instructions and the matching value methods compute, in one place.

#include <cstdint>
#include <vector>

#include "com/reflection/value.hpp"

namespace scr::detail {

/// A count as scripts see it: the low 32 bits, as a signed int.
template <typename Container>
std::int32_t script_size(const Container& container)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(container.size()));
}

/// Appends one new string per member name, in the object's own order.
void append_member_names(const com::Reflection::ValueOBJECT& object, std::vector<com::Reflection::ValuePtr>& names);

/// Removes the last element; an empty array is refused with an IndexError and left as it is.
void pop_last(std::vector<com::Reflection::ValuePtr>& elements);

} // namespace scr::detail
