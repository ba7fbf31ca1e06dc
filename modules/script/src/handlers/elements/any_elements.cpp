// Element reads and writes on containers whose type is known only when they run.

#include <fmt/format.h>

#include "handlers/conventions.hpp"
#include "handlers/elements/check_index.hpp"
#include "values/component_count.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

namespace {

// An object takes a key that converts to a string; every other container an int index.
void check_index_type(Interpreter& interpreter, const Value& container, const ValuePtr& index)
{
    if (container.type() == Type::OBJECT) {
        if (!interpreter.can_implicitly_cast(index, Type::STRING))
            throw TypeError("object must be indext using string.");
    } else if (index->type() != Type::INT) {
        // A type without elements gets this message too when the index isn't an int; with an int
        // it goes on to refuse_one_index.
        throw TypeError(fmt::format("{} must be indext using int.", com::type_name(container.type())));
    }
}

// The last resort of both one-index handlers: a type that is no array, object, vector, quaternion,
// bytes or path ends here, a string for one.
[[noreturn]] void refuse_one_index(const Value& container)
{
    throw TypeError(fmt::format("{} can't be indexed with one value.", com::type_name(container.type())));
}

[[noreturn]] void refuse_two_indexes(const Value& matrix)
{
    throw TypeError(fmt::format("{} can't be indexed with 2 values.", com::type_name(matrix.type())));
}

// The cast is unchecked: the caller must have ruled out none and tested type() first. The
// reference points into the value, so the value must outlive its use.
template <typename V>
const typename V::payload_type& payload(const ValuePtr& value)
{
    return static_cast<const V&>(*value).value;
}

// Gives write access to the shared object itself, even when it is a constant. Callers therefore
// run require_writable before they assign through it.
template <typename V>
typename V::payload_type& payload_of(const ValuePtr& value)
{
    return static_cast<V&>(*value).value;
}

// Calls visit with the payload of a vector or quaternion container.
template <typename Visit>
void visit_components(const ValuePtr& container, Visit&& visit)
{
    switch (container->type()) {
    case Type::VEC2I:
        return visit(payload_of<ValueVEC2I>(container));
    case Type::VEC3I:
        return visit(payload_of<ValueVEC3I>(container));
    case Type::VEC2:
        return visit(payload_of<ValueVEC2>(container));
    case Type::VEC3:
        return visit(payload_of<ValueVEC3>(container));
    case Type::VEC4:
        return visit(payload_of<ValueVEC4>(container));
    // QUAT has no case of its own, so a type that is neither vector nor quaternion must not get
    // here. Both callers first test for a nonzero component count.
    default:
        return visit(payload_of<ValueQUAT>(container));
    }
}

// The value class of one component: int for int vectors, float for the others.
template <typename Payload>
using component_class = value_class_t<std::remove_cvref_t<decltype(std::declval<Payload&>()[0])>>;

} // namespace

void Interpreter::execute_GET_ELEMENT_ANY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const ValuePtr& container = operands.value(1);
    const ValuePtr& index = operands.value(2);
    detail::require(index, "The index value is none");
    detail::require(container, "The source value is none");
    // Must follow the two none tests, since it dereferences both container and index.
    check_index_type(*this, *container, index);
    const Type type = container->type();
    if (type == Type::ARRAY) {
        // The typed handler fetches the operands again from the same frame and stores the element
        // itself, by the sharing rule.
        execute_GET_ELEMENT_ARRAY(frame, instruction);
        return;
    }
    if (type == Type::OBJECT) {
        execute_GET_ELEMENT_OBJECT(frame, instruction);
        return;
    }
    // With objects gone, check_index_type has left only INT indexes, which the unchecked cast
    // relies on.
    const std::int32_t i = payload<ValueINT>(index);
    ValuePtr element;
    // A count of zero means the type is no vector or quaternion and passes it on to the next
    // tests. A VEC3 counts 3, so indexes 0 to 2 are accepted.
    if (const auto count = static_cast<std::int64_t>(detail::vector_component_count(type))) {
        check_index(i, count);
        visit_components(container, [&](auto& components) {
            // A VEC2I component becomes a ValueINT, a VEC2 one a ValueFLOAT. The element is a new
            // object, so later writes to it don't reach the vector.
            element =
                std::make_shared<component_class<decltype(components)>>(components[static_cast<glm::length_t>(i)]);
        });
    } else if (type == Type::BYTES) {
        const auto& bytes = payload<ValueBYTES>(container);
        check_index(i, static_cast<std::int64_t>(bytes.size()));
        element = std::make_shared<ValueINT>(static_cast<std::int32_t>(bytes[static_cast<std::size_t>(i)]));
    } else if (type == Type::PATH) {
        const auto& names = payload<ValuePATH>(container);
        check_index(i, static_cast<std::int64_t>(names.size()));
        const std::string& name = names[static_cast<std::size_t>(i)];
        // The charge is reserved before the string is made and goes with it: a name of 5 bytes
        // reserves 5.
        element = reserve_memory(name.size()).make<ValueSTRING>(name);
    } else {
        refuse_one_index(*container);
    }
    // Stored last because the destination may share a slot with the container or the index;
    // replacing it earlier could free what the references above still point into. A throw before
    // this line leaves the slot unchanged.
    operands.store(0, std::move(element));
}

void Interpreter::execute_GET_ELEMENT_MAT_ANY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const ValuePtr& destination = operands.value(0);
    const ValuePtr& matrix = operands.value(1);
    const ValuePtr& column = operands.value(2);
    const ValuePtr& row = operands.value(3);
    // The opcode presumes a FLOAT already in the destination and INT column and row. The matrix's
    // type alone stays open and is settled by the branches below.
    ASSUMPTION(destination);
    ASSUMPTION(column && row);
    ASSUMPTION(destination->type() == Type::FLOAT);
    ASSUMPTION(column->type() == Type::INT && row->type() == Type::INT);
    detail::require(matrix, "The source value is none");
    if (matrix->type() == Type::MAT3X3)
        execute_GET_ELEMENT_MAT3X3(frame, instruction);
    else if (matrix->type() == Type::MAT4X4)
        execute_GET_ELEMENT_MAT4X4(frame, instruction);
    else
        refuse_two_indexes(*matrix);
}

void Interpreter::execute_SET_ELEMENT_ANY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const ValuePtr& container = operands.value(0);
    const ValuePtr& index = operands.value(1);
    const ValuePtr& value = operands.value(2);
    // A container is presumed present, whereas a none index or value is a script error with its
    // own message.
    ASSUMPTION(container);
    detail::require(index, "The index value is none");
    detail::require(value, "The source value is none");
    check_index_type(*this, *container, index);
    const Type type = container->type();
    // Arrays and objects leave before the conversions below, as their elements may be of different
    // types; their handlers also refuse cycles.
    if (type == Type::ARRAY) {
        execute_SET_ELEMENT_ARRAY(frame, instruction);
        return;
    }
    if (type == Type::OBJECT) {
        execute_SET_ELEMENT_OBJECT(frame, instruction);
        return;
    }
    // The index is checked before the value is converted.
    const std::int32_t i = payload<ValueINT>(index);
    if (const auto count = static_cast<std::int64_t>(detail::vector_component_count(type))) {
        check_index(i, count);
        visit_components(container, [&](auto& components) {
            using Component = component_class<decltype(components)>;
            // A VEC3 asks for FLOAT, a VEC3I for INT. The local keeps the converted value alive
            // until it is written.
            const ValuePtr converted = implicit_cast(value, Component::static_type);
            // Comes after the index and the conversion, so their errors are reported first, but
            // before the write, since components already gives access to the payload.
            operands.require_writable(0);
            components[static_cast<glm::length_t>(i)] = payload<Component>(converted);
        });
    } else if (type == Type::BYTES) {
        auto& bytes = payload_of<ValueBYTES>(container);
        check_index(i, static_cast<std::int64_t>(bytes.size()));
        const std::int32_t byte = payload<ValueINT>(implicit_cast(value, Type::INT));
        // Tested on the full int, before narrowing: 256 cast to a byte would become 0 and slip
        // through.
        if (byte < 0 || byte > 255)
            throw TypeError(fmt::format("{}-value must be between 0 and 255 to set byte.", byte));
        operands.require_writable(0);
        bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte);
    } else if (type == Type::PATH) {
        auto& names = payload_of<ValuePATH>(container);
        check_index(i, static_cast<std::int64_t>(names.size()));
        // Kept in a local because text refers into it; a temporary pointer could take the string
        // away with it.
        const ValuePtr name = implicit_cast(value, Type::STRING);
        const std::string& text = payload<ValueSTRING>(name);
        // Each element is one name of the path, so "a/b" is refused instead of being stored as
        // one. An empty text passes.
        if (text.find('/') != std::string::npos)
            throw TypeError(fmt::format("value ({}) can't contain / to be set to a path.", text));
        operands.require_writable(0);
        names[static_cast<std::size_t>(i)] = text;
    } else {
        refuse_one_index(*container);
    }
}

// The matrix is operand 0 here, so column, row and value follow at 1, 2 and 3, whereas the read
// has its column at 2 and its row at 3.
void Interpreter::execute_SET_ELEMENT_MAT_ANY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const ValuePtr& matrix = operands.value(0);
    const ValuePtr& column = operands.value(1);
    const ValuePtr& row = operands.value(2);
    const ValuePtr& value = operands.value(3);
    ASSUMPTION(matrix);
    ASSUMPTION(column && row);
    detail::require(value, "The source value is none");
    // Unlike SET_ELEMENT_ANY, nothing is converted: an int value has to be a FLOAT before this
    // opcode runs.
    ASSUMPTION(value->type() == Type::FLOAT);
    ASSUMPTION(column->type() == Type::INT && row->type() == Type::INT);
    if (matrix->type() == Type::MAT3X3)
        execute_SET_ELEMENT_MAT3X3(frame, instruction);
    else if (matrix->type() == Type::MAT4X4)
        execute_SET_ELEMENT_MAT4X4(frame, instruction);
    else
        refuse_two_indexes(*matrix);
}

} // namespace scr
