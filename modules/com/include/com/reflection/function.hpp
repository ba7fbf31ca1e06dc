#pragma once
// Reflected functions: operations of an item that callers reach by name with value arguments.
//
// Argument vector layout: when `returns` is true, slot 0 holds the result (the caller puts in
// the default value of the result type, or an empty pointer for ANY) and parameter i sits in
// slot i + 1; otherwise parameter i sits in slot i. A complete vector has one slot per
// signature code.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/reflection/execution_failure.hpp"
#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"

namespace com::Reflection {

/// The payload of an INT, FLOAT or BOOL slot, as a scalar entry takes it.
union Scalar {
    std::int32_t i;
    float f;
    bool b;
};

/// A function's call made with the payloads themselves, no value objects: slot 0 holds the
/// result when the function returns, then each parameter in order, as the member its signature
/// code names (INT i, FLOAT f, BOOL b). It shares the callable that `call` runs.
struct ScalarEntry {
    void (*run)(void* callable, Scalar* slots) = nullptr;
    std::shared_ptr<void> callable;

    explicit operator bool() const noexcept { return run != nullptr; }
    void operator()(Scalar* slots) const { run(callable.get(), slots); }
};

struct Function {
    std::string name;
    /// Result type first when `returns` is true, then the parameter types.
    std::vector<Type> signature;
    bool returns = false;
    std::function<void(Arguments&)> call;
    /// Set by bind when the result and every parameter are int, float or bool (see bind.hpp),
    /// for callers that hold the payloads unboxed; empty otherwise, and then callers use `call`.
    /// Whoever assigns `call` anew resets it.
    ScalarEntry scalar = {};
};

/// Hashes std::string keys and string views alike, so that a lookup by a literal or a view
/// builds no temporary string.
struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

/// An item's reflected functions by name.
using FunctionTable = std::unordered_map<std::string, Function, NameHash, std::equal_to<>>;

namespace detail {
extern std::atomic<std::uint64_t> function_tables_version;
} // namespace detail

/// Grows whenever a function table that a lookup could read changes: a function registered,
/// removed or replaced, a table cleared, an item with a table destroyed. A caller may keep a
/// function it looked up while the count stays the same. Tables change only through
/// ContextItem's register_function, unregister_function and clear_functions.
inline std::uint64_t function_tables_version() noexcept
{
    return detail::function_tables_version.load(std::memory_order_relaxed);
}

/// Counts one change of a function table (see function_tables_version).
inline void note_function_table_change() noexcept
{
    detail::function_tables_version.fetch_add(1, std::memory_order_relaxed);
}

/// Tests an argument vector against a function's signature: one slot per code, each parameter
/// a value of its code (any value, or none, for ANY), the result slot a value of the result
/// type (or anything for an ANY result). Throws TypeError naming the function otherwise.
void check_arguments(const Function& function, const Arguments& arguments);

/// A fresh argument vector for a call: the result slot (default of the result type) when the
/// function returns, followed by the given parameters. It has room for every slot of the
/// signature, so parameters appended afterwards cost no further allocation.
Arguments make_arguments(const Function& function, Arguments parameters = {});

/// check_arguments, then call. A record without callable throws TypeError.
void invoke(const Function& function, Arguments& arguments);

/// Looks a function up by name and invokes it; TypeError when the table has no such name.
void invoke(const FunctionTable& table, std::string_view name, Arguments& arguments);

// Helpers for the callables themselves: a callable must not trust its vector (scripts and
// network peers build it), so it reads each slot through these.

namespace detail {
[[noreturn]] void throw_missing_slot(std::size_t slot, std::size_t size);
[[noreturn]] void throw_slot_type(std::size_t slot, Type expected, const ValuePtr& found);
} // namespace detail

/// Slot `index` viewed as class V. TypeError when the vector is too short or the slot holds
/// another class or none.
template <typename V>
V& slot(const Arguments& arguments, std::size_t index)
{
    if (index >= arguments.size()) [[unlikely]]
        detail::throw_missing_slot(index, arguments.size());
    V* value = value_cast<V>(arguments[index]);
    if (!value) [[unlikely]]
        detail::throw_slot_type(index, V::static_type, arguments[index]);
    return *value;
}

/// Payload of slot `index` as class V (see slot).
template <typename V>
typename V::payload_type& slot_value(const Arguments& arguments, std::size_t index)
{
    return slot<V>(arguments, index).value;
}

/// The item named by an ITEM slot; NullError "Item is null." when it holds none (or its item
/// has been destroyed), TypeError as slot when it is not an ITEM value.
ContextItem& slot_item(const Arguments& arguments, std::size_t index);

/// The item named by an ITEM slot, or nullptr (TypeError as slot when it is not an ITEM value).
ContextItem* slot_item_or_null(const Arguments& arguments, std::size_t index);

/// Requires the vector to have exactly `count` slots (TypeError otherwise).
void require_slots(const Arguments& arguments, std::size_t count);

} // namespace com::Reflection
