#include "script/interpreter.hpp"

#include <functional>
#include <stdexcept>

#include "dispatch/dispatch_table.hpp"
#include "handlers/arithmetic/typed_forms.hpp"
#include "handlers/ordering/int_relation.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace detail {

void throw_slot_out_of_range() { throw std::out_of_range("invalid vector subscript"); }

void throw_unreachable() { UNREACHABLE(); }

}  // namespace detail

Interpreter::Interpreter(std::string name) : com::Library(std::move(name)) {}

Interpreter::~Interpreter() noexcept(false) = default;

bool Interpreter::is_executing(const Script& script) const noexcept
{
    for (const CallFrame& frame : frames_)
        if (frame.item == &script)
            return true;
    return false;
}

CallFrame& Interpreter::push_frame(Script& item, const std::shared_ptr<const Bytecode>& bytecode, ValuePtr* result,
                                   bool entered_from_native)
{
    if (spare_frames_.empty())
        frames_.emplace_back();
    else
        frames_.splice(frames_.end(), spare_frames_, spare_frames_.begin());
    CallFrame& frame = frames_.back();
    // A recycled frame that ran the same function keeps its references: no count changes.
    if (frame.item != &item || !frame.item_ref) {
        frame.item = &item;
        frame.item_ref = item.ref();
    }
    if (frame.bytecode != bytecode)
        frame.bytecode = bytecode;
    frame.block = 0;
    frame.instruction = 0;
    frame.entered_from_native = entered_from_native;
    frame.result = result;
    frame.params.clear();
    frame.locals.clear();
    for (const Type type : frame.bytecode->locals)
        frame.locals.push_back(values_.make_default(type));
    frame.bind_slots();
    return frame;
}

void Interpreter::pop_frame() noexcept
{
    CallFrame& frame = frames_.back();
    for (ValuePtr& slot : frame.params)
        values_.give_back(std::move(slot));
    for (ValuePtr& slot : frame.locals)
        values_.give_back(std::move(slot));
    frame.params.clear();
    frame.locals.clear();
    frame.bytecode.reset();
    frame.item_ref.reset();
    frame.item = nullptr;
    frame.result = nullptr;
    spare_frames_.splice(spare_frames_.begin(), frames_, std::prev(frames_.end()));
}

void Interpreter::execute(Script& item, const std::shared_ptr<const Bytecode>& bytecode, Arguments& args)
{
    if (frames_.empty())
        steps_left_ = step_budget_;
    CallFrame& frame = push_frame(item, bytecode, args.empty() ? nullptr : &args[0], true);
    frame.params.assign(args.begin(), args.end());
    if (frames_.size() > max_recursion_depth) {
        RecursionError error("Maximum recursion depth exceeded");
        report_error(error);
        return;
    }
    run();
}

void Interpreter::check_alive(const CallFrame& frame)
{
    if (!frame.item_ref) [[unlikely]]
        throw ExecutionFailure("The script of this function was destroyed while it ran");
}

void Interpreter::count_step()
{
    if (step_budget_ != 0) [[unlikely]] {
        if (steps_left_ == 0)
            throw ExecutionFailure("Step budget exhausted");
        --steps_left_;
    }
}

namespace {

template <class Operation, Opcode code>
using IntArithmetic = detail::TypedForm<Operation, code, Type::INT, Type::INT, Type::INT>;

} // namespace

void Interpreter::run()
{
    using detail::Flow;
    const detail::DispatchTable& table = detail::dispatch_table();
    try {
        // Only handlers outside the switch can push or pop frames or run native code that might
        // destroy the script, so the frame is fetched and its script checked again only after them.
        CallFrame* frame = &frames_.back();
        check_alive(*frame);
        for (;;) {
            const Instruction& instruction = frame->bytecode->code[frame->block][frame->instruction];
            if (instruction.required_params > frame->params.size()) [[unlikely]]
                raise_fault(*frame, instruction);
            // The int arithmetic and ordering of counted loops run here without the table's
            // indirect call; they run no native code and keep the frame.
            switch (instruction.opcode) {
            case Opcode::ADD_INT:
                IntArithmetic<detail::Add, Opcode::ADD_INT>::run(*this, *frame, instruction);
                break;
            case Opcode::SUB_INT:
                IntArithmetic<detail::Sub, Opcode::SUB_INT>::run(*this, *frame, instruction);
                break;
            case Opcode::MUL_INT:
                IntArithmetic<detail::Mul, Opcode::MUL_INT>::run(*this, *frame, instruction);
                break;
            case Opcode::LT_INT:
                detail::order_ints<std::less<>>(*this, *frame, instruction);
                break;
            case Opcode::LE_INT:
                detail::order_ints<std::less_equal<>>(*this, *frame, instruction);
                break;
            case Opcode::GT_INT:
                detail::order_ints<std::greater<>>(*this, *frame, instruction);
                break;
            case Opcode::GE_INT:
                detail::order_ints<std::greater_equal<>>(*this, *frame, instruction);
                break;
            case Opcode::BRANCH:
                execute_BRANCH(*frame, instruction);
                count_step();
                continue;
            default:
                const Flow flow = table[instruction.opcode](*this, *frame, instruction);
                if (flow == Flow::stop)
                    return;
                frame = &frames_.back();
                if (flow == Flow::next)
                    ++frame->instruction;
                else
                    count_step();
                check_alive(*frame);
                continue;
            }
            ++frame->instruction;
        }
    } catch (ExecutionFailure& error) {
        report_error(error);
    } catch (const std::exception& error) {
        NativeError native(error.what());
        report_error(native);
    }
}

void Interpreter::raise_fault(const CallFrame& frame, const Instruction& instruction) const
{
    switch (instruction.fault) {
    case Fault::unknown_code:
        UNREACHABLE();
    case Fault::none:
        if (instruction.required_params <= frame.params.size())
            UNREACHABLE();
        [[fallthrough]];
    default:
        detail::throw_slot_out_of_range();
    }
}

}  // namespace scr
