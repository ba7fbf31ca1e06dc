#pragma once

// The byte form of one reflected value: a u8 type code, then the payload of that type
// (components in index order, matrices column by column, quaternions x, y, z, w, STRING a
// text, PATH an item path). The form carries no length: the code tells how much follows.
// NONE, BYTES, ITEM, ARRAY, OBJECT and ANY have no byte form.

#include "com/reflection/value.hpp"
#include "net/refusal.hpp"
#include "net/wire/reader.hpp"
#include "net/wire/writer.hpp"

namespace net {

// Whether a value of this code can travel.
bool has_wire_form(com::Reflection::Type type) noexcept;

// Appends the value's form and returns none, or returns why it has none that can travel:
// no_form for a code without a form, over_limit for a text or path too large for it (either
// after its code byte, before any payload; the message must then not be sent). The value must
// not be empty (assumption check).
Refusal write_value(wire::Writer& writer, const com::Reflection::ValuePtr& value);

namespace detail {
[[noreturn]] void throw_refused(Refusal refusal, const com::Reflection::ValuePtr& value);
} // namespace detail

// write_value for callers that cannot go on without the value: no_form throws net::Error
// "Unsupported type for serialization", over_limit throws net::Error as well.
inline void serialize_value(wire::Writer& writer, const com::Reflection::ValuePtr& value)
{
    if (const Refusal refusal = write_value(writer, value); refusal != Refusal::none)
        detail::throw_refused(refusal, value);
}

// Reads one form into a new value. Code 0, 19 or above 20 throws net::Error (no_form)
// "Unsupported type for deserialization". A payload cut short reads as zeros and leaves the
// reader in its error state, which the caller checks. A BOOL byte other than 0 reads as true.
com::Reflection::ValuePtr deserialize_value(wire::Reader& reader);

} // namespace net
