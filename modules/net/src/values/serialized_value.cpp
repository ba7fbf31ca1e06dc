/*
 * Turns reflected values into bytes and back: one byte for the type, then the payload, whose
 * layout follows from that type. write_value and deserialize_value mirror each other case by case,
 * so a change to one needs the same change in the other. Writing reports a refusal as its result,
 * which throw_refused can turn into an Error. Reading throws for a type without a form, while
 * input that ends early is recorded in the Reader, so its error state has to be checked before the
 * value is used.
 */
#include "net/serialized_value.hpp"

#include <fmt/format.h>

#include "com/reflection/type.hpp"
#include "utils/assumptions.hpp"

namespace net {

using namespace com::Reflection;

namespace {

// The put and get overloads let the templates below pick the encoding from the component type, so
// one template serves float, signed and unsigned vectors.
void put(wire::Writer& writer, float value) { writer.f32(value); }
void put(wire::Writer& writer, std::int32_t value) { writer.i32(value); }
void put(wire::Writer& writer, std::uint32_t value) { writer.u32(value); }

void get(wire::Reader& reader, float& value) { value = reader.f32(); }
void get(wire::Reader& reader, std::int32_t& value) { value = reader.i32(); }
void get(wire::Reader& reader, std::uint32_t& value) { value = reader.u32(); }

// No length is written, because the type byte already fixes it: a VEC3 is three components of 4
// bytes, 12 in all.
template <typename Vec>
void put_vector(wire::Writer& writer, const Vec& vector)
{
    for (typename Vec::length_type i = 0; i < Vec::length(); ++i)
        put(writer, vector[i]);
}

template <typename Vec>
void get_vector(wire::Reader& reader, Vec& vector)
{
    for (typename Vec::length_type i = 0; i < Vec::length(); ++i)
        get(reader, vector[i]);
}

// Column by column, each column's rows in order.
template <typename Mat>
void put_matrix(wire::Writer& writer, const Mat& matrix)
{
    // A MAT2X2 goes out as [0][0], [0][1], [1][0], [1][1], 16 bytes in total.
    for (typename Mat::length_type c = 0; c < Mat::length(); ++c)
        put_vector(writer, matrix[c]);
}

template <typename Mat>
void get_matrix(wire::Reader& reader, Mat& matrix)
{
    for (typename Mat::length_type c = 0; c < Mat::length(); ++c)
        get_vector(reader, matrix[c]);
}

// The cast is unchecked, so V must be the class that belongs to value->type(). The switch in
// write_value guarantees this by naming the matching class in each case.
template <typename V>
const typename V::payload_type& payload(const ValuePtr& value)
{
    return static_cast<const V&>(*value).value;
}

// Makes a default value and lets the callback fill its payload in place. The callback takes the
// payload by reference; a copy would leave the returned value at its default.
template <typename V, typename Read>
ValuePtr read_into(Read read)
{
    auto value = std::make_shared<V>();
    read(value->value);
    return value;
}

// Both helpers are marked noreturn, so a switch can end in them without returning a value.
[[noreturn]] void unsupported_write() { throw Error(Refusal::no_form, "Unsupported type for serialization"); }
[[noreturn]] void unsupported_read() { throw Error(Refusal::no_form, "Unsupported type for deserialization"); }

} // namespace

// Depends on the order of the enumerators: whatever comes after PATH has no form. It also screens
// type bytes read from input, which may match no enumerator at all.
bool has_wire_form(Type type) noexcept
{
    return type != Type::NONE && static_cast<int>(type) <= static_cast<int>(Type::PATH) && type != Type::BYTES;
}

// The type byte is written before the payload is judged, so after a refusal it is already in the
// buffer. A caller that goes on with the same buffer has to cut it back to its earlier size.
Refusal write_value(wire::Writer& writer, const ValuePtr& value)
{
    ASSUMPTION(value != nullptr);
    const Type type = value->type();
    writer.u8(static_cast<std::uint8_t>(type));
    switch (type) {
    case Type::BOOL:
        // Written as exactly 0 or 1, though the reader takes any nonzero byte as true.
        writer.u8(payload<ValueBOOL>(value) ? 1 : 0);
        break;
    case Type::INT:
        writer.i32(payload<ValueINT>(value));
        break;
    case Type::UINT:
        writer.u32(payload<ValueUINT>(value));
        break;
    case Type::FLOAT:
        writer.f32(payload<ValueFLOAT>(value));
        break;
    case Type::VEC2I:
        put_vector(writer, payload<ValueVEC2I>(value));
        break;
    case Type::VEC3I:
        put_vector(writer, payload<ValueVEC3I>(value));
        break;
    case Type::VEC4I:
        put_vector(writer, payload<ValueVEC4I>(value));
        break;
    case Type::VEC2U:
        put_vector(writer, payload<ValueVEC2U>(value));
        break;
    case Type::VEC3U:
        put_vector(writer, payload<ValueVEC3U>(value));
        break;
    case Type::VEC4U:
        put_vector(writer, payload<ValueVEC4U>(value));
        break;
    case Type::VEC2:
        put_vector(writer, payload<ValueVEC2>(value));
        break;
    case Type::VEC3:
        put_vector(writer, payload<ValueVEC3>(value));
        break;
    case Type::VEC4:
        put_vector(writer, payload<ValueVEC4>(value));
        break;
    case Type::MAT2X2:
        put_matrix(writer, payload<ValueMAT2X2>(value));
        break;
    case Type::MAT3X3:
        put_matrix(writer, payload<ValueMAT3X3>(value));
        break;
    case Type::MAT4X4:
        put_matrix(writer, payload<ValueMAT4X4>(value));
        break;
    case Type::QUAT: {
        // Components are named one by one, so the order x, y, z, w does not depend on how glm
        // stores a quaternion. Its constructor order, w first, is different.
        const glm::quat& q = payload<ValueQUAT>(value);
        writer.f32(q.x);
        writer.f32(q.y);
        writer.f32(q.z);
        writer.f32(q.w);
        break;
    }
    case Type::STRING:
        // try_text writes the whole text or none of it, so a refusal leaves no partial payload.
        // The same holds for try_path below.
        return writer.try_text(payload<ValueSTRING>(value)) ? Refusal::none : Refusal::over_limit;
    case Type::PATH:
        return writer.try_path(payload<ValuePATH>(value)) ? Refusal::none : Refusal::over_limit;
    default:
        return Refusal::no_form;
    }
    return Refusal::none;
}

// Expects a real refusal: anything other than no_form, Refusal::none included, is reported as a
// value that is too large. The value must not be null, as its type is named in the message.
void detail::throw_refused(Refusal refusal, const ValuePtr& value)
{
    if (refusal == Refusal::no_form)
        unsupported_write();
    throw Error(refusal, fmt::format("A {} value is larger than a message can carry", com::type_name(value->type())));
}

ValuePtr deserialize_value(wire::Reader& reader)
{
    // The byte is checked before the switch, so a type without a form is rejected before any
    // payload is read.
    const auto type = static_cast<Type>(reader.u8());
    if (!has_wire_form(type))
        unsupported_read();
    switch (type) {
    case Type::BOOL:
        return std::make_shared<ValueBOOL>(reader.u8() != 0);
    case Type::INT:
        return std::make_shared<ValueINT>(reader.i32());
    case Type::UINT:
        return std::make_shared<ValueUINT>(reader.u32());
    case Type::FLOAT:
        return std::make_shared<ValueFLOAT>(reader.f32());
    case Type::VEC2I:
        // Once the reader has failed, the remaining components are read as zero, so a cut vector
        // still comes back as a value.
        return read_into<ValueVEC2I>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC3I:
        return read_into<ValueVEC3I>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC4I:
        return read_into<ValueVEC4I>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC2U:
        return read_into<ValueVEC2U>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC3U:
        return read_into<ValueVEC3U>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC4U:
        return read_into<ValueVEC4U>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC2:
        return read_into<ValueVEC2>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC3:
        return read_into<ValueVEC3>([&](auto& v) { get_vector(reader, v); });
    case Type::VEC4:
        return read_into<ValueVEC4>([&](auto& v) { get_vector(reader, v); });
    case Type::MAT2X2:
        return read_into<ValueMAT2X2>([&](auto& m) { get_matrix(reader, m); });
    case Type::MAT3X3:
        return read_into<ValueMAT3X3>([&](auto& m) { get_matrix(reader, m); });
    case Type::MAT4X4:
        return read_into<ValueMAT4X4>([&](auto& m) { get_matrix(reader, m); });
    case Type::QUAT: {
        glm::quat q;
        q.x = reader.f32();
        q.y = reader.f32();
        q.z = reader.f32();
        q.w = reader.f32();
        return std::make_shared<ValueQUAT>(q);
    }
    case Type::STRING:
        return std::make_shared<ValueSTRING>(reader.text());
    case Type::PATH:
        return std::make_shared<ValuePATH>(reader.path());
    // Reached only if has_wire_form accepts a type that has no case here, for instance a new
    // enumerator placed before PATH.
    default:
        unsupported_read();
    }
}

} // namespace net
