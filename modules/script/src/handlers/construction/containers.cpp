// Arrays and objects built from operands, and arrays of rising ints.

#include "handlers/construction/int_range.hpp"
#include "handlers/conventions.hpp"

namespace scr {

using namespace com::Reflection;
using detail::Operands;

// Operands from 1 on become the elements in order; with the destination alone the array is empty.
void Interpreter::execute_NEW_ARRAY(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    // The count is unsigned, so subtracting 1 from zero would wrap to a huge size; the reserve
    // below needs the same guard.
    MemoryCharge charge = reserve_memory((operands.count() > 1 ? operands.count() - 1 : 0) * element_bytes);
    std::vector<ValuePtr> elements;
    elements.reserve(operands.count() > 1 ? operands.count() - 1 : 0);
    for (std::size_t i = 1; i < operands.count(); ++i)
        elements.push_back(detail::delivered(operands.descriptor(i), operands.value(i)));
    operands.store(0, charge.make<ValueARRAY>(std::move(elements)));
}

// Start 0, end 10 and step 3 give 0, 3, 6, 9. The length is settled first, and the refusals in
// range_length come before any charge or allocation.
void Interpreter::execute_NEW_ARRAY_RANGE(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    const std::int32_t start = operands.read<ValueINT>(1).value;
    const std::int32_t end = operands.read<ValueINT>(2).value;
    const std::int32_t step = operands.read<ValueINT>(3).value;
    const bool inclusive = operands.read<ValueBOOL>(4).value;
    const std::int64_t length = detail::range_length(start, end, step, inclusive);
    // Calls the function named charge. The local declared next hides that name, so this line can't
    // move below it.
    charge(static_cast<std::uint64_t>(length));
    MemoryCharge charge = reserve_memory(static_cast<std::uint64_t>(length) * element_bytes);
    std::vector<ValuePtr> elements;
    elements.reserve(static_cast<std::size_t>(length));
    // Kept in 64 bits because it steps once past the last element: a range that includes
    // 2147483647 with step 1 leaves it at 2147483648. Each stored value still fits 32 bits.
    std::int64_t counter = start;
    for (std::int64_t i = 0; i < length; ++i, counter += step)
        elements.push_back(std::make_shared<ValueINT>(static_cast<std::int32_t>(counter)));
    operands.store(0, charge.make<ValueARRAY>(std::move(elements)));
}

void Interpreter::execute_NEW_OBJECT(CallFrame& frame, const Instruction& instruction)
{
    const Operands operands{*this, frame, instruction};
    // The destination plus whole pairs makes an odd count. Four operands would be destination,
    // key, value and a key on its own.
    if (operands.count() % 2 == 0)
        throw InvalidInstructionError("NEW_OBJECT: a key has no value.");
    // A repeated key is charged twice: the count stays an upper bound, known before allocating.
    std::uint64_t bytes = 0;
    // This pass checks every key and adds up the charge, so the members are built only after both
    // have succeeded.
    for (std::size_t key = 1; key + 1 < operands.count(); key += 2) {
        detail::require(operands.value(key), "The object key is none.");
        bytes += operands.read<ValueSTRING>(key).value.size() + element_bytes;
    }
    MemoryCharge charge = reserve_memory(bytes);
    ValueOBJECT::payload_type members;
    // A later pair with the same key wins.
    for (std::size_t key = 1; key + 1 < operands.count(); key += 2)
        members.insert_or_assign(operands.read<ValueSTRING>(key).value,
                                 detail::delivered(operands.descriptor(key + 1), operands.value(key + 1)));
    operands.store(0, charge.make<ValueOBJECT>(std::move(members)));
}

} // namespace scr
