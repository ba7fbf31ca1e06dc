// The flat loop's CALL of a native function. It does what the handler does for a call that
// needs no conversion and cannot fail before the native runs; every other call (a script's own
// function, a none or mistyped argument, a cast, a missing name, a count that does not fit) is
// declined untouched, and the handler makes it or raises its error.

#include <optional>
#include <utility>

#include "com/context_item.hpp"
#include "com/reflection/function.hpp"
#include "handlers/calls/call_support.hpp"
#include "script/flat_code.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace {

const ValuePtr& slot_of(const CallFrame& frame, const FlatOperand& operand)
{
    return frame.slots[static_cast<std::size_t>(operand.descriptor)][operand.index];
}

// The native the record names on the item, looked up and kept with the tables' version; null
// when the handler has to make the call. A script's table may hold its bytecode functions,
// which the handler runs as frames, so scripts are never kept.
const Function* native_of(com::ContextItem& item, const FlatInstruction& record)
{
    NativeCallCache& cache = record.native;
    if (cache.item == &item && cache.version == function_tables_version())
        return cache.function;
    if (dynamic_cast<const Script*>(&item))
        return nullptr;
    // The first use of the table builds it, which counts as a change: the version is read after.
    const FunctionTable& table = item.functions();
    const auto found = table.find(static_cast<const ValueSTRING*>(record.operands[0].constant)->value);
    if (found == table.end())
        return nullptr;
    const Function& function = found->second;
    const std::size_t first = function.returns ? 1 : 0;
    if (!function.call || (function.returns && function.signature.empty()) ||
        record.operands[2].index + first != function.signature.size())
        return nullptr;
    cache.item = &item;
    cache.version = function_tables_version();
    cache.function = &function;
    return &function;
}

// Whether an argument's value goes to a parameter as it is: of the parameter's type, or any
// value for ANY. The rest (none, a cast, a mismatch) is the handler's.
bool fits(Type parameter, Type argument) { return parameter == Type::ANY || parameter == argument; }

bool keepable(const ValuePtr& kept)
{
    return kept.use_count() == 1 &&
        (Interpreter::is_exactly<ValueINT>(kept) || Interpreter::is_exactly<ValueFLOAT>(kept) ||
         Interpreter::is_exactly<ValueBOOL>(kept));
}

// A value of class V holding `payload` in the kept slot: its object takes the payload when no
// one else holds it, which no one can tell from a new object.
template <typename V>
void put(ValuePool& values, ValuePtr& kept, const typename V::payload_type& payload)
{
    if (kept.use_count() == 1 && Interpreter::is_exactly<V>(kept)) {
        static_cast<V&>(*kept).value = payload;
        return;
    }
    values.give_back(std::exchange(kept, values.make<V>(payload)));
}

// What pass() gives of the value, in the kept slot.
void pass_into(ValuePool& values, ValuePtr& kept, const ValuePtr& value)
{
    if (Interpreter::is_exactly<ValueINT>(value))
        return put<ValueINT>(values, kept, static_cast<const ValueINT&>(*value).value);
    if (Interpreter::is_exactly<ValueFLOAT>(value))
        return put<ValueFLOAT>(values, kept, static_cast<const ValueFLOAT&>(*value).value);
    if (Interpreter::is_exactly<ValueBOOL>(value))
        return put<ValueBOOL>(values, kept, static_cast<const ValueBOOL&>(*value).value);
    values.give_back(std::exchange(kept, values.pass(value)));
}

// The result placeholder: the default value of the result type.
void put_default(ValuePool& values, ValuePtr& kept, Type type)
{
    switch (type) {
    case Type::INT:
        return put<ValueINT>(values, kept, 0);
    case Type::FLOAT:
        return put<ValueFLOAT>(values, kept, 0.0f);
    case Type::BOOL:
        return put<ValueBOOL>(values, kept, false);
    default:
        values.give_back(std::exchange(kept, values.make_default(type)));
    }
}

// The argument vector of one call: the record's, or a lease while the record's is lent. What
// the record may not keep (anything shared, and anything but an unshared int, float or bool:
// a kept reference would be seen by its holders) goes back when the call ends, thrown or not.
class CallArguments {
public:
    CallArguments(NativeCallCache& cache, ValuePool& values) : cache_(cache), values_(values)
    {
        if (cache_.lent) {
            lease_.emplace(values_);
            arguments_ = &**lease_;
        } else {
            cache_.lent = true;
            arguments_ = &cache_.arguments;
        }
    }
    ~CallArguments()
    {
        if (lease_)
            return;
        for (ValuePtr& kept : *arguments_)
            if (kept && !keepable(kept))
                values_.give_back(std::move(kept));
        cache_.lent = false;
    }
    CallArguments(const CallArguments&) = delete;
    CallArguments& operator=(const CallArguments&) = delete;

    Arguments& operator*() noexcept { return *arguments_; }

private:
    NativeCallCache& cache_;
    ValuePool& values_;
    std::optional<detail::ArgumentLease> lease_;
    Arguments* arguments_ = nullptr;
};

} // namespace

bool Interpreter::call_native(CallFrame*& current, const FlatInstruction& record)
{
    CallFrame& frame = *current;
    const FlatFunction& flat = *frame.flat;
    const FlatOperand* const operands = flat.arguments.data() + record.operands[0].index;
    const ValuePtr& holder = slot_of(frame, operands[0]);
    if (!is_exactly<ValueITEM>(holder))
        return false;
    com::ContextItem* item = static_cast<const ValueITEM&>(*holder).item();
    if (!item)
        return false;
    const Function* function = native_of(*item, record);
    if (!function)
        return false;

    const std::uint32_t count = record.operands[2].index;
    const std::size_t first = function->returns ? 1 : 0;
    for (std::uint32_t k = 0; k < count; ++k) {
        const FlatOperand& argument = operands[1 + k];
        const Type parameter = function->signature[first + k];
        if (argument.place == Place::scalar) {
            if (!fits(parameter, flat.scalar_types[argument.index]))
                return false;
            continue;
        }
        const Value* value = argument.place == Place::constant ? argument.constant : slot_of(frame, argument).get();
        if (!value || !fits(parameter, value->type()))
            return false;
    }

    charge_instruction();
    CallArguments lent(record.native, values_);
    Arguments& arguments = *lent;
    arguments.resize(first + count);
    if (function->returns)
        put_default(values_, arguments[0], function->signature.front());
    for (std::uint32_t k = 0; k < count; ++k) {
        const FlatOperand& argument = operands[1 + k];
        ValuePtr& kept = arguments[first + k];
        if (argument.place != Place::scalar) {
            pass_into(values_, kept, slot_of(frame, argument));
            continue;
        }
        // What pass() makes of a boxed int or bool: a copy of its own.
        const std::int32_t scalar = frame.scalars[argument.index];
        if (flat.scalar_types[argument.index] == Type::INT)
            put<ValueINT>(values_, kept, scalar);
        else
            put<ValueBOOL>(values_, kept, scalar != 0);
    }

    // The native's own work is the script's too: each item it makes is charged once it returns.
    const std::uint64_t made_before = com::ContextItem::made_on_this_thread();
    const std::uint64_t charged_before = items_charged_;
    // The native may replace or remove itself: nothing of its record is read once it ran.
    const bool returns = function->returns;
    function->call(arguments);
    if (com::ContextItem::made_on_this_thread() != made_before)
        charge_items_made(made_before, charged_before);
    if (returns) {
        INVARIANT(!arguments.empty());
        INVARIANT(arguments.front());
        ValuePtr& result = *get_operand_ptr(frame, *record.source, 2);
        values_.give_back(std::exchange(result, std::move(arguments.front())));
    }
    // As after a handler: the native may have destroyed the script; the frame stays in place.
    current = &frames_.back();
    ++current->instruction;
    check_alive(*current);
    return true;
}

bool Interpreter::call_native_in_loop(CallFrame*& current, const FlatInstruction& record)
{
    struct Mark {
        bool& flag;
        explicit Mark(bool& set) : flag(set) { flag = true; }
        ~Mark() { flag = false; }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
    } mark(in_native_call_);
    return call_native(current, record);
}

} // namespace scr
