// The built-in methods that CALL_ANY runs on values other than items: instance in operand 0,
// method name in 1, result slot in 2, arguments from 3. Each tests the argument count first.
// A method that makes a result stores its new value before it tests the instance's type, so
// after a refusal the result slot holds that type's default.

#include <fmt/format.h>

#include "handlers/containers/container_queries.hpp"
#include "handlers/containers/vector_math.hpp"
#include "handlers/conventions.hpp"
#include "values/cycle_check.hpp"
#include "values/held_values.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// Operand 1, the method name, has no constant because none of these handlers reads it.
constexpr std::size_t instance_operand = 0;
constexpr std::size_t result_operand = 2;
constexpr std::size_t first_argument = 3;

// Held, not borrowed: the result may be stored into the instance's own slot.
ValuePtr instance_of(const Operands& operands)
{
    return detail::require(operands.value(instance_operand), "The instance value is none");
}

void expect_arguments(const Operands& operands, const ValuePtr& instance, std::size_t wanted, const char* message)
{
    // The difference is unsigned and would wrap with fewer than three operands, which is why the
    // callers state their minimum of three first. Four operands mean one argument.
    const std::size_t given = operands.count() - first_argument;
    // The message receives the type name and then the count given. As it is a run-time format
    // string, the compiler can't check its placeholders: it may use at most these two, in that
    // order.
    if (given != wanted)
        throw TypeError(fmt::format(fmt::runtime(message), com::type_name(instance->type()), given));
}

[[noreturn]] void refuse(const ValuePtr& instance, const char* message)
{
    // Only the type name is passed, so the message may hold a single placeholder. Since this never
    // returns, the callers can go on as if the type had been tested.
    throw TypeError(fmt::format(fmt::runtime(message), com::type_name(instance->type())));
}

// The payload of a value whose type the caller has tested, or just made.
template <typename V>
typename V::payload_type& payload(const ValuePtr& value)
{
    // The cast is not checked at run time, so naming a class other than the value's own is
    // undefined behaviour.
    return static_cast<V&>(*value).value;
}

// A new value of the given type stored in the result slot at once, to be filled. Both the new
// object and the slot's former one go through the interpreter's pool, so a method called in a
// loop allocates nothing; the former object is reused only when nobody else holds it.
ValuePtr store_default(const Operands& operands, Type type)
{
    ValuePool& pool = operands.interpreter().values();
    ValuePtr fresh = pool.make_default(type);
    // The former object is held across the store and given back only once the slot has let go of
    // it; before that, the slot itself would still count as a holder. If it is also the instance,
    // the caller's pointer keeps it from being reused.
    ValuePtr former = operands.value(result_operand);
    operands.store(result_operand, fresh);
    pool.give_back(std::move(former));
    return fresh;
}

// vec2i and vec3i meet the float vector methods as vec2 and vec3.
ValuePtr promoted(const ValuePtr& instance)
{
    // A vec2i (3, 4) thus has magnitude 5 and normalizes to the vec2 (0.6, 0.8). Any other type
    // comes back as the same object, and the caller refuses it later if it is no vector.
    switch (instance->type()) {
    case Type::VEC2I:
        return Interpreter::implicit_cast(instance, Type::VEC2);
    case Type::VEC3I:
        return Interpreter::implicit_cast(instance, Type::VEC3);
    default:
        return instance;
    }
}

// Calls compute with the typed payload of a float vector, so one generic lambda serves all three
// sizes. For other types it returns false without calling compute, which leaves the wording of the
// refusal to the caller.
template <typename Compute>
bool fill_from_vector(const ValuePtr& vector, Compute compute)
{
    switch (vector->type()) {
    case Type::VEC2:
        compute(payload<ValueVEC2>(vector));
        return true;
    case Type::VEC3:
        compute(payload<ValueVEC3>(vector));
        return true;
    case Type::VEC4:
        compute(payload<ValueVEC4>(vector));
        return true;
    default:
        return false;
    }
}

} // namespace

void Interpreter::execute_COPY_VAL_ANY(CallFrame& frame, const Instruction& instruction)
{
    // Arguments are neither counted nor read.
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    // The copy is complete before the store begins, so an error while copying leaves the result
    // slot untouched, unlike in the methods that store a default first.
    operands.store(result_operand, detail::held_copy(instance_of(operands)));
}

void Interpreter::execute_SIZE_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.size() takes 0 arguments but {} were given.");
    // The pointer returned by store_default ends with this statement; the reference stays valid
    // because the result slot holds the same object.
    auto& size = payload<ValueINT>(store_default(operands, Type::INT));
    switch (instance->type()) {
    case Type::STRING:
        size = detail::script_size(payload<ValueSTRING>(instance));
        break;
    case Type::BYTES:
        size = detail::script_size(payload<ValueBYTES>(instance));
        break;
    case Type::PATH:
        size = detail::script_size(payload<ValuePATH>(instance));
        break;
    case Type::ARRAY:
        size = detail::script_size(payload<ValueARRAY>(instance));
        break;
    case Type::OBJECT:
        size = detail::script_size(payload<ValueOBJECT>(instance));
        break;
    // By now the slot already holds the new int, so a refused call has still replaced the former
    // result.
    default:
        refuse(instance, "{} doesn't have method size().");
    }
}

void Interpreter::execute_KEYS_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.keys() takes 0 arguments but {} were given.");
    // Null when the instance is not an object. The test waits until after the store, so that a
    // refusal leaves an empty array in the slot.
    const auto* object = value_cast<ValueOBJECT>(instance);
    // The memory for the names is reserved from the member count before the array is stored, so a
    // failure there leaves the slot as it was. A non-object reserves 0 bytes.
    auto& names =
        operands
            .store_new<ValueARRAY>(result_operand, reserve_memory(object ? object->value.size() * element_bytes : 0))
            .value;
    if (!object)
        refuse(instance, "{} doesn't have method keys().");
    detail::append_member_names(static_cast<const ValueOBJECT&>(*instance), names);
}

void Interpreter::execute_CONTAINS_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 1, "{}.contains(string) takes 1 argument but {} were given.");
    // Held by a pointer of its own, because the store on the next line may replace the slot the
    // key came from.
    const ValuePtr key = detail::require(operands.value(first_argument), "The tested key is none.");
    auto& found = payload<ValueBOOL>(store_default(operands, Type::BOOL));
    // Converted before the instance's type is tested, so an error from the conversion comes ahead
    // of the refusal below.
    const ValuePtr name = implicit_cast(key, Type::STRING);
    if (instance->type() != Type::OBJECT)
        refuse(instance, "{} doesn't have method contains(string).");
    found = payload<ValueOBJECT>(instance).contains(payload<ValueSTRING>(name));
}

void Interpreter::execute_NORMALIZED_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.normalized() takes 0 arguments but {} were given.");
    const ValuePtr vector = promoted(instance);
    // The result takes the type after promotion, so a vec2i yields a vec2. For an instance that is
    // no vector, the slot receives a default of the instance's own type before the refusal.
    const ValuePtr unit = store_default(operands, vector->type());
    const bool done = fill_from_vector(vector, [&unit](const auto& v) {
        using Payload = std::remove_cvref_t<decltype(v)>;
        // The result class is derived from the payload type, which must be stripped of const and
        // reference first. It matches the object made above, since that was created with the type
        // of the same vector.
        payload<value_class_t<Payload>>(unit) = glm::normalize(v);
    });
    if (!done)
        refuse(instance, "{} doesn't have method normalized().");
}

void Interpreter::execute_MAGNITUDE_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.magnitude() takes 0 arguments but {} were given.");
    const ValuePtr vector = promoted(instance);
    // The result is a float for each vector size, and the lambda below writes straight into the
    // stored object.
    auto& length = payload<ValueFLOAT>(store_default(operands, Type::FLOAT));
    if (!fill_from_vector(vector, [&length](const auto& v) { length = glm::length(v); }))
        refuse(instance, "{} doesn't have method magnitude().");
}

void Interpreter::execute_CONJUGATE_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.conjugate() takes 0 arguments but {} were given.");
    auto& conjugate = payload<ValueQUAT>(store_default(operands, Type::QUAT));
    if (instance->type() != Type::QUAT)
        refuse(instance, "{} doesn't have method conjugate().");
    // The instance is still intact here even if its slot was the result slot, because the default
    // went into a separate object. Conjugation negates x, y and z and keeps w: (1, 2, 3, 4)
    // becomes (-1, -2, -3, 4).
    conjugate = glm::conjugate(payload<ValueQUAT>(instance));
}

void Interpreter::execute_INVERSED_ANY(CallFrame& frame, const Instruction& instruction)
{
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.inversed() takes 0 arguments but {} were given.");
    // Made with the instance's own type, as the inverse of a matrix has the same size. An error
    // from checked_inverse comes after this store and so leaves the default matrix in the slot.
    const ValuePtr inverse = store_default(operands, instance->type());
    switch (instance->type()) {
    case Type::MAT3X3:
        payload<ValueMAT3X3>(inverse) = detail::checked_inverse(payload<ValueMAT3X3>(instance));
        break;
    case Type::MAT4X4:
        payload<ValueMAT4X4>(inverse) = detail::checked_inverse(payload<ValueMAT4X4>(instance));
        break;
    default:
        refuse(instance, "{} doesn't have method inversed().");
    }
}

void Interpreter::execute_PUSH_ANY(CallFrame& frame, const Instruction& instruction)
{
    // Operand 2 is not touched; the element's own object is appended, as PUSH does.
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 1, "{}.push(any) takes 1 arguments but {} were given.");
    // A reference is enough, unlike for the key in CONTAINS_ANY, because no slot is stored to
    // before the element is appended.
    const ValuePtr& element = detail::require(operands.value(first_argument), "The pushed element is none.");
    if (instance->type() != Type::ARRAY)
        refuse(instance, "{} doesn't have method push(any).");
    operands.require_writable(instance_operand);
    // This must run before the append: the array will share the element's object, so an element
    // that is or contains the array would close a loop.
    detail::refuse_cycle(instance, element);
    // The growth is accounted for before the append, so if it is refused the array still has its
    // old contents.
    resize_memory(instance, 0, pushed_bytes);
    static_cast<ValueARRAY&>(*instance).value.push_back(element);
}

void Interpreter::execute_POP_ANY(CallFrame& frame, const Instruction& instruction)
{
    // Operand 2 is not touched: the removed element is not delivered.
    ASSUMPTION(instruction.get_descriptors().size() >= 3);
    Operands operands{*this, frame, instruction};
    const ValuePtr instance = instance_of(operands);
    expect_arguments(operands, instance, 0, "{}.pop() takes 0 arguments but {} were given.");
    if (instance->type() != Type::ARRAY)
        refuse(instance, "{} doesn't have method pop().");
    // Tested after the type and before the removal, so an instance that is not an array gets the
    // refusal above whether it is writable or not.
    operands.require_writable(instance_operand);
    detail::pop_last(static_cast<ValueARRAY&>(*instance).value);
    // The reverse of the change made in PUSH_ANY, so a push followed by a pop balances out. It
    // comes after the removal: if pop_last throws, the accounted size stays as it was.
    resize_memory(instance, pushed_bytes, 0);
}

} // namespace scr
