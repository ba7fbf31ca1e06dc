/*
 * Assembles interpreter state by hand, so that a test can run one instruction or a whole function
 * without bytecode text. constant and static_slot grow the script's tables, frame pushes a frame,
 * and instruction checks its operands against the top frame, so the frame should exist before the
 * instruction is built. For whole functions, function prepares the bytecode and run hands it to
 * the interpreter with the same script.
 */
#include "script/testing/harness.hpp"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

namespace scr::testing {

using namespace com::Reflection;

Harness::Harness() : interpreter_(std::make_unique<Interpreter>()), script_(std::make_unique<Script>("test.script", ""))
{
}

Harness::~Harness()
{
    // Members are destroyed in reverse order, the script before the interpreter, so the frames
    // made on that script are popped while it still exists.
    while (interpreter_->depth() > 0)
        interpreter_->pop_frame();
}

std::uint32_t Harness::constant(ValuePtr value)
{
    script_->constants().push_back(std::move(value));
    // The new slot is the last one, so into an empty table the first value gets operand 0 and the
    // second 1.
    return static_cast<std::uint32_t>(script_->constants().size() - 1);
}

std::uint32_t Harness::static_slot(ValuePtr value)
{
    script_->statics().push_back(std::move(value));
    return static_cast<std::uint32_t>(script_->statics().size() - 1);
}

CallFrame& Harness::frame(std::vector<ValuePtr> locals, std::vector<ValuePtr> params)
{
    frame_code_ = std::make_shared<Bytecode>();
    frame_code_->program = script_->program();
    // The types are read before the values are moved out below. A none local has no type to read
    // and is declared ANY.
    for (const ValuePtr& local : locals)
        frame_code_->locals.push_back(local ? local->type() : Type::ANY);
    CallFrame& made = interpreter_->push_frame(*script_, frame_code_, nullptr, true, params.size());
    // The caller's pointers replace what the slots held, so a test can check object identity
    // afterwards.
    std::move(locals.begin(), locals.end(), made.locals.begin());
    std::move(params.begin(), params.end(), made.params.begin());
    return made;
}

Instruction Harness::instruction(Opcode opcode, std::string_view letters, std::vector<std::uint32_t> operands,
                                 Position position) const
{
    // Equal lengths let the slot check below index descriptors and operands with the same i.
    if (letters.size() != operands.size())
        throw std::logic_error("one descriptor letter per operand");
    Instruction made;
    made.opcode = opcode;
    made.position = position;
    for (const char letter : letters) {
        const std::optional<Descriptor> descriptor = descriptor_from_letter(letter);
        if (!descriptor)
            throw std::logic_error(fmt::format("descriptor letter {} is none of c, s, l, p, b", letter));
        made.descriptors.push_back(*descriptor);
    }
    made.operands = std::move(operands);
    // With no frame on the stack there is nothing to check against, and the operands pass as
    // given.
    if (interpreter_->depth() > 0) {
        const CallFrame& top = interpreter_->frames().back();
        for (std::size_t i = 0; i < made.operands.size(); ++i) {
            const auto d = static_cast<std::size_t>(made.descriptors[i]);
            // Descriptors numbered 4 and up are not checked. In a frame with three locals, local
            // operand 2 passes and 3 is refused.
            if (d < 4 && made.operands[i] >= top.slots[d].size())
                throw std::logic_error(fmt::format("operand {} names a slot the frame does not have", i));
        }
    }
    return made;
}

std::shared_ptr<const Bytecode> Harness::function(std::vector<Block> code, std::vector<Type> locals, bool returns,
                                                  std::vector<Type> params)
{
    auto bytecode = std::make_shared<Bytecode>();
    bytecode->code = std::move(code);
    bytecode->locals = std::move(locals);
    bytecode->returns = returns;
    bytecode->params = std::move(params);
    bytecode->program = script_->program();
    // Comes last, when the code, the slot types and the program are all in place.
    prepare_bytecode(*bytecode);
    return bytecode;
}

void Harness::run(const std::shared_ptr<const Bytecode>& bytecode, Arguments& args)
{
    interpreter_->execute(*script_, bytecode, args);
}

} // namespace scr::testing
