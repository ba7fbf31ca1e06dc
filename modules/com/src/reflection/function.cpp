/*
 * Checks and runs reflected functions whose arguments travel in one vector. When a function
 * returns a value, slot 0 of both signature and arguments is the result and parameters start at
 * slot 1; otherwise they start at slot 0. make_arguments lays out such a vector, invoke checks
 * every slot before running the body, and the result is then read from slot 0. Mismatches surface
 * as TypeError, a null item as NullError.
 */
#include "com/reflection/function.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace com::Reflection {

std::atomic<std::uint64_t> detail::function_tables_version{0};

namespace {

// Codes in a signature come from native registrations, but a vector's values may carry
// anything; never index the name table with an unchecked code.
std::string safe_type_name(Type type)
{
    return static_cast<std::size_t>(type) < type_count ? type_name(type)
                                                       : fmt::format("code {}", static_cast<int>(type));
}

std::string found_name(const ValuePtr& value) { return value ? safe_type_name(value->type()) : "none"; }

bool admits(Type code, const ValuePtr& value)
{
    // ANY takes empty values too, while NONE takes nothing but an empty one.
    if (code == Type::ANY)
        return true;
    if (code == Type::NONE)
        return !value;
    return value && value->type() == code;
}

} // namespace

void check_arguments(const Function& function, const Arguments& arguments)
{
    // Must come first: together with the size check below it guarantees that slot 0 exists when
    // the result is examined.
    if (function.returns && function.signature.empty())
        throw TypeError(fmt::format("Function {} returns a value but has no result type.", function.name));
    if (arguments.size() != function.signature.size())
        throw TypeError(fmt::format("Function {} requires {} arguments but {} given.", function.name,
                                    function.signature.size(), arguments.size()));
    const std::size_t first = function.returns ? 1 : 0;
    if (function.returns && !admits(function.signature[0], arguments[0]))
        throw TypeError(fmt::format("Function {}. Result expected to be {} but {} found.", function.name,
                                    safe_type_name(function.signature[0]), found_name(arguments[0])));
    // Parameters are numbered without the result: for a returning function with signature {INT,
    // FLOAT}, a wrong slot 1 is reported as Param 0.
    for (std::size_t slot = first; slot < arguments.size(); ++slot)
        if (!admits(function.signature[slot], arguments[slot]))
            throw TypeError(fmt::format("Function {}. Param {} expected to be {} but {} found.", function.name,
                                        slot - first, safe_type_name(function.signature[slot]),
                                        found_name(arguments[slot])));
}

Arguments make_arguments(const Function& function, Arguments parameters)
{
    if (!function.returns) {
        parameters.reserve(function.signature.size());
        return parameters;
    }
    // Tested here as well, because signature[0] is read before check_arguments gets to run.
    if (function.signature.empty())
        throw TypeError(fmt::format("Function {} returns a value but has no result type.", function.name));
    const Type result = function.signature[0];
    // Room for every slot at once, so that callers appending the parameters do not regrow it.
    Arguments arguments;
    arguments.reserve(std::max(function.signature.size(), parameters.size() + 1));
    // A code outside the table must not reach make_default_value, which cannot handle it. The null
    // put here instead makes check_arguments fail with a readable error.
    arguments.push_back(static_cast<std::size_t>(result) < type_count ? make_default_value(result) : nullptr);
    for (ValuePtr& parameter : parameters)
        arguments.push_back(std::move(parameter));
    return arguments;
}

void invoke(const Function& function, Arguments& arguments)
{
    check_arguments(function, arguments);
    // A function without a body can pass the argument checks, so it is refused separately.
    if (!function.call)
        throw TypeError(fmt::format("Function {} has no body.", function.name));
    function.call(arguments);
}

void invoke(const FunctionTable& table, std::string_view name, Arguments& arguments)
{
    auto found = table.find(name);
    if (found == table.end())
        throw TypeError(fmt::format("Function {} is not defined.", name));
    invoke(found->second, arguments);
}

namespace detail {

void throw_missing_slot(std::size_t slot, std::size_t size)
{
    throw TypeError(fmt::format("Argument {} is missing: {} arguments given.", slot, size));
}

// Reports the slot as given, without subtracting the result slot as check_arguments does.
void throw_slot_type(std::size_t slot, Type expected, const ValuePtr& found)
{
    throw TypeError(
        fmt::format("Argument {} expected to be {} but {} found.", slot, safe_type_name(expected), found_name(found)));
}

} // namespace detail

ContextItem* slot_item_or_null(const Arguments& arguments, std::size_t index)
{
    return slot<ValueITEM>(arguments, index).item();
}

ContextItem& slot_item(const Arguments& arguments, std::size_t index)
{
    ContextItem* item = slot_item_or_null(arguments, index);
    if (!item)
        throw NullError("Item is null.");
    return *item;
}

// The count covers the whole vector, so a result slot has to be included in it.
void require_slots(const Arguments& arguments, std::size_t count)
{
    if (arguments.size() != count)
        throw TypeError(fmt::format("Function requires {} arguments but {} given.", count, arguments.size()));
}

} // namespace com::Reflection
