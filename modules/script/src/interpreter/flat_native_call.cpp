// The flat loop's CALL of a native function. It does what the handler does for a call that
// needs no conversion and cannot fail before the native runs; every other call (a script's own
// function, a none or mistyped argument, a cast, a missing name, a count that does not fit) is
// declined untouched, and the handler makes it or raises its error.
//
// The look-up is made once per record while com's function tables keep their version: it finds
// the native and how each argument is passed. A native whose parameters and result are all int,
// float or bool is called through its scalar entry with the payloads of unboxed locals and
// constants, no value object made or touched; any other gets them written into the int, float
// and bool objects the record keeps from one call to the next. Only arguments read from boxed
// slots are checked on each call.

#include <optional>
#include <typeinfo>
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

// Whether the object is of class V, by its type_info's address alone: a miss only costs a new
// object where one could have been reused, never a wrong reuse.
template <typename V>
[[gnu::always_inline]] inline bool of_class(const Value& value) noexcept
{
    return &typeid(value) == &typeid(V);
}

// Whether an argument's value goes to a parameter as it is: of the parameter's type, or any
// value for ANY. The rest (none, a cast, a mismatch) is the handler's.
bool fits(Type parameter, Type argument) { return parameter == Type::ANY || parameter == argument; }

// The most slots a call through a scalar entry passes; a longer one goes through its values.
constexpr std::size_t max_scalar_slots = 8;

// How an argument the record reads from `operand` reaches `parameter`, or none when the call
// has to go to the handler whatever the slots hold.
std::optional<NativePassing> passing_of(const FlatFunction& flat, const FlatOperand& operand, Type parameter)
{
    if (operand.place == Place::scalar) {
        const Type type = flat.scalar_types[operand.index];
        if (!fits(parameter, type))
            return std::nullopt;
        if (type == Type::INT)
            return NativePassing::int_scalar;
        if (type == Type::BOOL)
            return NativePassing::bool_scalar;
        return std::nullopt;
    }
    if (operand.place == Place::boxed)
        return NativePassing::checked;
    if (!operand.constant || !fits(parameter, operand.constant->type()))
        return std::nullopt;
    // What pass() makes of them: a copy of their own.
    const Value& constant = *operand.constant;
    if (typeid(constant) == typeid(ValueINT))
        return NativePassing::int_constant;
    if (typeid(constant) == typeid(ValueBOOL))
        return NativePassing::bool_constant;
    if (typeid(constant) == typeid(ValueFLOAT))
        return NativePassing::float_constant;
    return NativePassing::checked;
}

// Plans the record's call of a native of the item; false when the handler has to make it. A
// script's table may hold its bytecode functions, which the handler runs as frames, so scripts
// are never planned.
bool plan(com::ContextItem& item, const FlatFunction& flat, const FlatOperand* arguments, const FlatInstruction& record)
{
    NativeCallCache& cache = record.native;
    if (dynamic_cast<const Script*>(&item))
        return false;
    // The first use of the table builds it, which counts as a change: the version is read after.
    const FunctionTable& table = item.functions();
    const auto found = table.find(static_cast<const ValueSTRING*>(record.operands[0].constant)->value);
    if (found == table.end())
        return false;
    const Function& function = found->second;
    const std::uint32_t count = record.operands[2].index;
    const std::size_t first = function.returns ? 1 : 0;
    if (!function.call || (function.returns && function.signature.empty()) ||
        count + first != function.signature.size())
        return false;
    // An unboxed result takes only its own type; any other goes to the handler's boxed slot.
    const FlatOperand& result = record.operands[1];
    if (function.returns && result.place == Place::scalar && function.signature[0] != flat.scalar_types[result.index])
        return false;
    std::vector<NativePassing> passing;
    passing.reserve(count);
    for (std::uint32_t k = 0; k < count; ++k) {
        const std::optional<NativePassing> way = passing_of(flat, arguments[1 + k], function.signature[first + k]);
        if (!way)
            return false;
        passing.push_back(*way);
    }
    cache.passing = std::move(passing);
    cache.checks = false;
    for (const NativePassing way : cache.passing)
        cache.checks = cache.checks || way == NativePassing::checked;
    cache.result = function.returns ? function.signature[0] : Type::NONE;
    cache.scalar = function.scalar && !cache.checks && first + count <= max_scalar_slots;
    cache.function = &function;
    return true;
}

// A decline depends on nothing but the item and the tables, so it is kept too: with the item
// and the version marked by this bit, which the counter never reaches. A planned call's check
// misses on it, so only the path of a miss looks for it.
constexpr std::uint64_t declined_mark = std::uint64_t{1} << 63;

// Looks the record's native up on the item; false when the handler has to make the call.
[[gnu::noinline]] bool look_up(com::ContextItem& item, const FlatFunction& flat, const FlatOperand* arguments,
                               const FlatInstruction& record)
{
    NativeCallCache& cache = record.native;
    cache.function = nullptr;
    const bool planned = plan(item, flat, arguments, record);
    if (!planned)
        cache.function = nullptr;
    cache.item = &item;
    cache.version = function_tables_version() | (planned ? 0 : declined_mark);
    return planned;
}

// Whether the arguments read from boxed slots go to their parameters as they are.
bool boxed_arguments_fit(const CallFrame& frame, const FlatOperand* arguments, const NativeCallCache& cache)
{
    const std::size_t first = cache.function->returns ? 1 : 0;
    for (std::size_t k = 0; k < cache.passing.size(); ++k) {
        if (cache.passing[k] != NativePassing::checked)
            continue;
        const Value* value = slot_of(frame, arguments[1 + k]).get();
        if (!value || !fits(cache.function->signature[first + k], value->type()))
            return false;
    }
    return true;
}

bool keepable(const ValuePtr& kept)
{
    if (kept.use_count() != 1)
        return false;
    const Value& value = *kept;
    return of_class<ValueINT>(value) || of_class<ValueFLOAT>(value) || of_class<ValueBOOL>(value);
}

// A value of class V holding `payload` in the kept slot: its object takes the payload when no
// one else holds it, which no one can tell from a new object.
template <typename V>
[[gnu::always_inline]] inline void put(ValuePool& values, ValuePtr& kept, const typename V::payload_type& payload)
{
    if (kept.use_count() == 1 && of_class<V>(*kept)) [[likely]] {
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

template <typename V>
const typename V::payload_type& payload_of(const Value* constant)
{
    return static_cast<const V&>(*constant).value;
}

// The arguments in their slots of the vector, as the record planned them.
void fill(ValuePool& values, Arguments& arguments, std::size_t first, const CallFrame& frame,
          const FlatOperand* operands, const NativeCallCache& cache)
{
    const std::int32_t* scalars = frame.scalars;
    for (std::size_t k = 0; k < cache.passing.size(); ++k) {
        const FlatOperand& operand = operands[1 + k];
        ValuePtr& kept = arguments[first + k];
        switch (cache.passing[k]) {
        case NativePassing::int_scalar:
            put<ValueINT>(values, kept, scalars[operand.index]);
            break;
        case NativePassing::bool_scalar:
            put<ValueBOOL>(values, kept, scalars[operand.index] != 0);
            break;
        case NativePassing::int_constant:
            put<ValueINT>(values, kept, payload_of<ValueINT>(operand.constant));
            break;
        case NativePassing::bool_constant:
            put<ValueBOOL>(values, kept, payload_of<ValueBOOL>(operand.constant));
            break;
        case NativePassing::float_constant:
            put<ValueFLOAT>(values, kept, payload_of<ValueFLOAT>(operand.constant));
            break;
        case NativePassing::checked:
            pass_into(values, kept, slot_of(frame, operand));
            break;
        }
    }
}

// The payloads in their slots, as the record planned them (no argument is checked).
void fill(Scalar* slots, const CallFrame& frame, const FlatOperand* operands, const NativeCallCache& cache)
{
    const std::int32_t* scalars = frame.scalars;
    for (std::size_t k = 0; k < cache.passing.size(); ++k) {
        const FlatOperand& operand = operands[1 + k];
        Scalar& slot = slots[k];
        const NativePassing way = cache.passing[k];
        // The most common argument, an int local, without the table jump.
        if (way == NativePassing::int_scalar) [[likely]] {
            slot.i = scalars[operand.index];
            continue;
        }
        switch (way) {
        case NativePassing::int_scalar:
            slot.i = scalars[operand.index];
            break;
        case NativePassing::bool_scalar:
            slot.b = scalars[operand.index] != 0;
            break;
        case NativePassing::int_constant:
            slot.i = payload_of<ValueINT>(operand.constant);
            break;
        case NativePassing::bool_constant:
            slot.b = payload_of<ValueBOOL>(operand.constant);
            break;
        case NativePassing::float_constant:
            slot.f = payload_of<ValueFLOAT>(operand.constant);
            break;
        case NativePassing::checked:
            INVARIANT(false);
        }
    }
}

// A scalar entry's result in the boxed destination, as the handler's set_value leaves a new
// value of the result type there.
void write_result(ValuePool& values, ValuePtr& destination, Type type, const Scalar& result)
{
    switch (type) {
    case Type::INT:
        return put<ValueINT>(values, destination, result.i);
    case Type::FLOAT:
        return put<ValueFLOAT>(values, destination, result.f);
    default:
        return put<ValueBOOL>(values, destination, result.b);
    }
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

// Copies the payload of V into the destination's own object when both are of class V and no
// one else holds the destination's: the result object stays with the record for the next call.
template <typename V>
bool copy_into(ValuePtr& destination, const ValuePtr& result)
{
    if (!of_class<V>(*result) || !destination || destination.use_count() != 1 || !of_class<V>(*destination))
        return false;
    static_cast<V&>(*destination).value = static_cast<const V&>(*result).value;
    return true;
}

template <typename V>
bool exactly(const Value& value) noexcept
{
    return of_class<V>(value) || typeid(value) == typeid(V);
}

// An int or bool result into the unboxed local of its type; false for a value of another class.
bool write_scalar(std::int32_t& scalar, Type type, const Value& result)
{
    if (type == Type::INT && exactly<ValueINT>(result)) {
        scalar = static_cast<const ValueINT&>(result).value;
        return true;
    }
    if (type == Type::BOOL && exactly<ValueBOOL>(result)) {
        scalar = static_cast<const ValueBOOL&>(result).value ? 1 : 0;
        return true;
    }
    return false;
}

// The result into its boxed slot, as the handler's set_value leaves it.
void write_result(ValuePool& values, ValuePtr& destination, ValuePtr& result)
{
    if (copy_into<ValueINT>(destination, result) || copy_into<ValueFLOAT>(destination, result) ||
        copy_into<ValueBOOL>(destination, result))
        return;
    values.give_back(std::exchange(destination, std::move(result)));
}

// The argument vector of one call: the record's, or a lease while the record's is lent. What
// the record may not keep (anything shared, and anything but an unshared int, float or bool:
// a kept reference would be seen by its holders) goes back when the call ends, thrown or not.
class CallArguments {
public:
    CallArguments(NativeCallCache& cache, ValuePool& values) : cache_(cache), values_(values)
    {
        if (cache_.lent) [[unlikely]] {
            lease_.emplace(values_);
            arguments_ = &**lease_;
        } else {
            cache_.lent = true;
            arguments_ = &cache_.arguments;
        }
    }
    ~CallArguments()
    {
        if (lease_) [[unlikely]]
            return;
        for (ValuePtr& kept : *arguments_)
            if (kept && !keepable(kept)) [[unlikely]]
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
    const FlatOperand* const operands = frame.flat->arguments.data() + record.operands[0].index;
    const ValuePtr& holder = slot_of(frame, operands[0]);
    if (!is_exactly<ValueITEM>(holder))
        return false;
    com::ContextItem* item = static_cast<const ValueITEM&>(*holder).item();
    if (!item)
        return false;
    NativeCallCache& cache = record.native;
    if (cache.item != item || cache.version != function_tables_version()) [[unlikely]] {
        if ((cache.item == item && cache.version == (function_tables_version() | declined_mark)) ||
            !look_up(*item, *frame.flat, operands, record))
            return false;
    }
    if (cache.checks && !boxed_arguments_fit(frame, operands, cache))
        return false;

    charge_instruction();
    // The native's own work is the script's too: each item it makes is charged once it returns.
    const std::uint64_t made_before = com::ContextItem::made_on_this_thread();
    if (cache.scalar) [[likely]] {
        const std::uint64_t charged_before = items_charged_;
        // The native may replace or remove itself: nothing of its record is read once it ran.
        const Type result_type = cache.result;
        const std::size_t first = result_type == Type::NONE ? 0 : 1;
        Scalar slots[max_scalar_slots];
        fill(slots + first, frame, operands, cache);
        cache.function->scalar(slots);
        if (com::ContextItem::made_on_this_thread() != made_before) [[unlikely]]
            charge_items_made(made_before, charged_before);
        if (result_type != Type::NONE) {
            // The look-up let only a result of the local's own type into an unboxed local.
            const FlatOperand& destination = record.operands[1];
            if (destination.place == Place::scalar)
                frame.scalars[destination.index] = result_type == Type::INT ? slots[0].i : (slots[0].b ? 1 : 0);
            else
                write_result(values_, *get_operand_ptr(frame, *record.source, 2), result_type, slots[0]);
        }
    } else {
        call_native_with_values(frame, record, made_before);
    }
    // As after a handler: the native may have destroyed the script; the frame stays in place.
    current = &frames_.back();
    ++current->instruction;
    check_alive(*current);
    return true;
}

[[gnu::noinline]] void Interpreter::call_native_with_values(CallFrame& frame, const FlatInstruction& record,
                                                            std::uint64_t made_before)
{
    NativeCallCache& cache = record.native;
    const FlatOperand* const operands = frame.flat->arguments.data() + record.operands[0].index;
    const std::uint64_t charged_before = items_charged_;
    const Function& function = *cache.function;
    const bool returns = function.returns;
    const std::size_t first = returns ? 1 : 0;
    CallArguments lent(cache, values_);
    Arguments& arguments = *lent;
    if (arguments.size() != first + cache.passing.size()) [[unlikely]]
        arguments.resize(first + cache.passing.size());
    if (returns)
        put_default(values_, arguments[0], function.signature.front());
    fill(values_, arguments, first, frame, operands, cache);
    function.call(arguments);
    if (com::ContextItem::made_on_this_thread() != made_before) [[unlikely]]
        charge_items_made(made_before, charged_before);
    if (!returns)
        return;
    INVARIANT(!arguments.empty());
    INVARIANT(arguments.front());
    const FlatOperand& destination = record.operands[1];
    const bool unboxed = destination.place == Place::scalar;
    if (frame.flat && unboxed &&
        write_scalar(frame.scalars[destination.index], frame.flat->scalar_types[destination.index], *arguments.front()))
        return;
    // A native that left another class than its result type: boxed before the result is
    // written, so the spill leaves it in place; the loop then leaves the frame to the handlers.
    if (unboxed)
        box_for_good(frame);
    write_result(values_, *get_operand_ptr(frame, *record.source, 2), arguments.front());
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
