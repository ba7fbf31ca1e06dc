/*
 * Sizes payloads and rebuilds values so that they carry a memory charge. with_payload_class turns
 * a run-time Type into a value class; the functions after it hand it one lambda for the payload
 * types and a fallback for the rest. Copies and defaults are charged to the running script through
 * make_held, while held_by charges the account it is given.
 */
#include "values/held_values.hpp"

#include "com/reflection/type.hpp"

namespace scr::detail {

using namespace com::Reflection;

std::uint64_t payload_bytes(const Value& value)
{
    switch (value.type()) {
    case Type::STRING:
        return static_cast<const ValueSTRING&>(value).value.size();
    case Type::BYTES:
        return static_cast<const ValueBYTES&>(value).value.size();
    case Type::PATH: {
        // The names "ab" and "c" count as 3 bytes of text plus twice sizeof(std::string).
        std::uint64_t bytes = 0;
        for (const std::string& name : static_cast<const ValuePATH&>(value).value)
            bytes += name.size() + sizeof(std::string);
        return bytes;
    }
    case Type::ARRAY:
        // Only the slots count here; the payloads of the elements are not followed.
        return static_cast<const ValueARRAY&>(value).value.size() * Interpreter::element_bytes;
    case Type::OBJECT: {
        std::uint64_t bytes = 0;
        for (const auto& member : static_cast<const ValueOBJECT&>(value).value)
            bytes += member.first.size() + Interpreter::element_bytes;
        return bytes;
    }
    default:
        return 0;
    }
}

namespace {

// visit.operator()<V>() for the value class V of the types with payload bytes, else other().
template <typename Visit, typename Other>
ValuePtr with_payload_class(Type type, Visit visit, Other other)
{
    switch (type) {
    case Type::STRING:
        return visit.template operator()<ValueSTRING>();
    case Type::BYTES:
        return visit.template operator()<ValueBYTES>();
    case Type::PATH:
        return visit.template operator()<ValuePATH>();
    case Type::ARRAY:
        return visit.template operator()<ValueARRAY>();
    case Type::OBJECT:
        return visit.template operator()<ValueOBJECT>();
    default:
        return other();
    }
}

// The bytes are reserved before the payload is copied. For containers that copy duplicates the
// element pointers, not the elements.
template <typename V>
ValuePtr copy_as(const Value& value)
{
    const auto& source = static_cast<const V&>(value);
    return make_held<V>(payload_bytes(source), source.value);
}

template <typename V>
ValuePtr move_to(const AccountRef& account, Value& value)
{
    // The size has to be read before the move below takes the contents away.
    const std::uint64_t bytes = payload_bytes(value);
    account->add(bytes);
    return MemoryCharge(account, bytes).make<V>(std::move(static_cast<V&>(value).value));
}

} // namespace

ValuePtr make_held_default(Type type)
{
    return with_payload_class(
        type, []<typename V>() -> ValuePtr { return make_held<V>(0); },
        [type] { return com::make_default_value(type); });
}

// The old object gives up its payload, so other holders of it must not rely on its contents
// afterwards.
ValuePtr held_by(const AccountRef& account, ValuePtr value)
{
    if (!value || !account)
        return value;
    return with_payload_class(
        value->type(), [&]<typename V>() { return move_to<V>(account, *value); }, [&] { return value; });
}

// The pointer is dereferenced at once, so the caller must rule out null, as held_copy does.
ValuePtr held_copy_of_payload(const ValuePtr& value)
{
    return with_payload_class(
        value->type(), [&]<typename V>() { return copy_as<V>(*value); }, [&] { return value->copy(); });
}

} // namespace scr::detail
