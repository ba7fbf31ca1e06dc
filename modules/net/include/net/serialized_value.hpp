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

// What serialize_value would refuse of the value, without writing: no_form for a code
// without a form, over_limit for a text or path too large for it, else none. The value must
// not be empty (assumption check).
Refusal wire_refusal(const com::Reflection::ValuePtr& value);

// Appends the value's form. A code without a form throws net::Error (no_form) "Unsupported
// type for serialization" (after its code byte); a text or path too large for the form throws
// net::Error (over_limit) before its payload. Either way the message must not be sent. The
// value must not be empty (assumption check).
void serialize_value(wire::Writer& writer, const com::Reflection::ValuePtr& value);

// Reads one form into a new value. Code 0, 19 or above 20 throws net::Error (no_form)
// "Unsupported type for deserialization". A payload cut short reads as zeros and leaves the
// reader in its error state, which the caller checks. A BOOL byte other than 0 reads as true.
com::Reflection::ValuePtr deserialize_value(wire::Reader& reader);

} // namespace net
