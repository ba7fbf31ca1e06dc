#pragma once
// Values the running script makes, charged to its account: the bytes a payload holds as the
// quota counts them, and copies that carry their own charge.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

#include "com/reflection/value.hpp"
#include "script/interpreter.hpp"

namespace scr::detail {

/// Bytes of a payload as the quota counts them: the text of strings, byte strings and path
/// names, and element_bytes (plus the key) for each array element or object member. 0 for the
/// fixed-size types, whose object the container holding them pays for.
std::uint64_t payload_bytes(const com::Reflection::Value& value);
/// The value classes whose payload_bytes can be more than 0.
template <typename V>
inline constexpr bool has_payload_bytes = std::is_same_v<V, com::Reflection::ValueSTRING> ||
    std::is_same_v<V, com::Reflection::ValueBYTES> || std::is_same_v<V, com::Reflection::ValuePATH> ||
    std::is_same_v<V, com::Reflection::ValueARRAY> || std::is_same_v<V, com::Reflection::ValueOBJECT>;

/// The default of the type; for the types with payload bytes one the running script's account
/// carries, so that growing it later is charged to a script even after it has moved.
com::Reflection::ValuePtr make_held_default(com::Reflection::Type type);

/// The value's payload moved into a new value of its class charged to `account` without a
/// quota check (the loader checks its estimate first); other values as they are.
com::Reflection::ValuePtr held_by(const AccountRef& account, com::Reflection::ValuePtr value);

/// held_copy of a string, byte string, path, array or object.
com::Reflection::ValuePtr held_copy_of_payload(const com::Reflection::ValuePtr& value);

/// What Value::copy makes (containers share their elements), charged to the running script.
inline com::Reflection::ValuePtr held_copy(const com::Reflection::ValuePtr& value)
{
    if (!value)
        return nullptr;
    // The fixed-size types, first in the type order, copy as they always did.
    if (value->type() < com::Reflection::Type::STRING)
        return value->copy();
    return held_copy_of_payload(value);
}

/// Interpreter::reserve_memory of the running activation; outside any, no charge.
inline MemoryCharge reserve_running(std::uint64_t bytes)
{
    Interpreter* running = Interpreter::running();
    return running ? running->reserve_memory(bytes) : MemoryCharge{};
}

/// A new V of `bytes`, charged to the running script (refused past its quota before it is
/// made).
template <typename V, typename... Args>
std::shared_ptr<V> make_held(std::uint64_t bytes, Args&&... args)
{
    return reserve_running(bytes).make<V>(std::forward<Args>(args)...);
}

} // namespace scr::detail
