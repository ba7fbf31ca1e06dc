#include "script/interpreter.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "com/tree_pin.hpp"
#include "dispatch/dispatch_table.hpp"
#include "frame_entry.hpp"
#include "script/flat_code.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr {

using namespace com::Reflection;

namespace detail {

void throw_slot_out_of_range() { throw std::out_of_range("invalid vector subscript"); }

void throw_unreachable() { UNREACHABLE(); }

} // namespace detail

// Outside an activation (a handler run on its own) nothing is charged.
constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();

Interpreter::Interpreter(std::string name)
    : com::Library(std::move(name)), budget_left_(unlimited), unheld_left_(unlimited)
{
}

Interpreter::~Interpreter() noexcept(false) = default;

bool Interpreter::is_executing(const Script& script) const noexcept
{
    for (const CallFrame& frame : frames_)
        if (frame.item == &script)
            return true;
    return false;
}

CallFrame& Interpreter::push_frame(Script& item, const std::shared_ptr<const Bytecode>& bytecode, ValuePtr* result,
                                   bool entered_from_native, std::size_t params)
{
    const FlatFunction* flat = bytecode->flat.get();
    CallFrame& frame =
        next_frame(item, bytecode, result, entered_from_native, flat ? flat->scalar_types.size() : 0, params);
    const std::vector<Type>& locals = frame.bytecode->locals;
    for (std::size_t l = 0; l < locals.size(); ++l)
        if (starts_with_value(locals[l]))
            frame.locals[l] = values_.make_default(locals[l]);
    frame.flat = flat;
    frame.bind_slots();
    return frame;
}

void Interpreter::pop_frame() noexcept
{
    CallFrame& frame = frames_.back();
    frame.bytecode.reset();
    frame.item_ref.reset();
    frame.item = nullptr;
    retire_frame();
    frame.account = {};
}

void Interpreter::release_spare_references() noexcept
{
    if (spares_holding_ == 0)
        return;
    spares_holding_ = 0;
    frames_.for_each_kept([](CallFrame& spare) {
        spare.bytecode.reset();
        spare.item_ref.reset();
        spare.item = nullptr;
        spare.account = {};
    });
}

namespace {

thread_local Interpreter* running_interpreter = nullptr;

// Makes the interpreter the running one for the activation, and the former one again after.
class RunningScope {
public:
    explicit RunningScope(Interpreter& interpreter) noexcept : former_(std::exchange(running_interpreter, &interpreter))
    {
    }
    RunningScope(const RunningScope&) = delete;
    RunningScope& operator=(const RunningScope&) = delete;
    ~RunningScope() { running_interpreter = former_; }

private:
    Interpreter* former_;
};

} // namespace

Interpreter* Interpreter::running() noexcept { return running_interpreter; }

void Interpreter::execute(Script& item, const std::shared_ptr<const Bytecode>& bytecode, Arguments& args)
{
    // A native that enters the interpreter again spends the budget of the activation it runs in.
    // The loop holds the interpreter to the end: a script that erases it (or a folder above
    // it) is refused rather than left running on freed memory.
    std::optional<com::TreePin> pin;
    if (frames_.empty()) {
        budget_left_ = budget_ == 0 ? unlimited : budget_;
        unheld_left_ = memory_quota_ == 0 ? unlimited : memory_quota_;
        pin.emplace(*this);
    }
    const RunningScope scope(*this);
    if (enter(item, bytecode, args))
        run();
    if (frames_.empty()) {
        release_spare_references();
        budget_left_ = unlimited;
        unheld_left_ = unlimited;
    }
}

bool Interpreter::enter(Script& item, const std::shared_ptr<const Bytecode>& bytecode, Arguments& args)
{
    CallFrame* frame = nullptr;
    try {
        frame = &push_frame(item, bytecode, args.empty() ? nullptr : &args[0], true, args.size());
    } catch (ExecutionFailure& error) {
        // No frame of this activation is on the stack: the frames below belong to others.
        report_refused_entry(error);
        return false;
    }
    std::copy(args.begin(), args.end(), frame->params.begin());
    if (frames_.size() > max_recursion_depth) {
        RecursionError error("Maximum recursion depth exceeded");
        report_error(error);
        return false;
    }
    return true;
}

void Interpreter::throw_destroyed()
{
    throw ExecutionFailure("The script of this function was destroyed while it ran");
}

std::string Interpreter::running_function_name() const
{
    if (frames_.empty() || !frames_.back().item)
        return "?";
    const CallFrame& frame = frames_.back();
    for (const auto& [key, function] : std::as_const(*frame.item).bytecode_functions())
        if (function == frame.bytecode)
            return key;
    return "?";
}

// The back frame is the one that spent the last unit or asked for the growth.
void Interpreter::throw_budget_exhausted() const
{
    throw ExecutionFailure(fmt::format("Budget of {} work units exhausted in {}", budget_, running_function_name()));
}

void Interpreter::throw_memory_exhausted(std::uint64_t bytes) const
{
    throw ExecutionFailure(fmt::format("Memory quota of {} bytes exhausted in {}: {} more bytes refused", memory_quota_,
                                       running_function_name(), bytes));
}

const AccountRef* Interpreter::running_account() const noexcept
{
    // A native the script called may have destroyed it.
    if (frames_.empty() || !frames_.back().item || !frames_.back().item_ref)
        return nullptr;
    return &frames_.back().item->memory_account();
}

void Interpreter::check_quota(const MemoryAccount& account, std::uint64_t bytes) const
{
    if (memory_quota_ == 0 || bytes == 0)
        return;
    // Loaded values or a lowered quota can leave an account past it already.
    if (account.held() >= memory_quota_ || bytes > memory_quota_ - account.held()) [[unlikely]]
        throw_memory_exhausted(bytes);
}

void Interpreter::charge_unheld(std::uint64_t bytes)
{
    if (const AccountRef* account = running_account())
        check_quota(**account, bytes);
    if (bytes > unheld_left_) [[unlikely]]
        throw_memory_exhausted(bytes);
    unheld_left_ -= bytes;
}

MemoryCharge Interpreter::reserve_memory(std::uint64_t bytes)
{
    const AccountRef* account = running_account();
    if (!account)
        return {};
    check_quota(**account, bytes);
    (*account)->add(bytes);
    return {*account, bytes};
}

void Interpreter::resize_memory(const ValuePtr& value, std::uint64_t before, std::uint64_t after)
{
    Holding* holding = holding_of(value);
    const AccountRef* running = running_account();
    if (!holding) {
        if (running && after > before)
            charge_unheld(after - before);
        return;
    }
    const std::uint64_t bytes =
        after >= before ? holding->bytes + (after - before) : holding->bytes - std::min(holding->bytes, before - after);
    // Run from outside any frame: the value keeps its account, unchecked.
    const AccountRef& payer = running ? *running : holding->account;
    if (holding->account.get() != payer.get()) {
        // The script that changes a value another one made pays for all of it from now on.
        check_quota(*payer, bytes);
        holding->account->give_back(holding->bytes);
        payer->add(bytes);
        holding->account = payer;
    } else if (bytes > holding->bytes) {
        if (running)
            check_quota(*payer, bytes - holding->bytes);
        payer->add(bytes - holding->bytes);
    } else {
        payer->give_back(holding->bytes - bytes);
    }
    holding->bytes = bytes;
}

void Interpreter::charge_frame(const Script& item, std::size_t slots)
{
    const std::uint64_t past = slots - free_frame_slots;
    charge(past);
    check_quota(*item.memory_account(), past * frame_slot_bytes);
}

void Interpreter::hold_frame_bytes(CallFrame& frame, const Script& item) noexcept
{
    frame.account = item.memory_account();
    frame.charged_bytes = (frame.locals.size() + frame.params.size() - free_frame_slots) * frame_slot_bytes;
    frame.account->add(frame.charged_bytes);
}

void Interpreter::release_frame_bytes(CallFrame& frame) noexcept
{
    frame.account->give_back(std::exchange(frame.charged_bytes, 0));
}

void Interpreter::charge_items_made(std::uint64_t made_before, std::uint64_t charged_before)
{
    const std::uint64_t made = com::ContextItem::made_on_this_thread() - made_before;
    const std::uint64_t by_callees = items_charged_ - charged_before;
    if (made <= by_callees)
        return;
    const std::uint64_t count = made - by_callees;
    items_charged_ += count;
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max() / made_item_bytes;
    const std::uint64_t bounded = std::min(count, most);
    charge(bounded * made_item_units);
    charge_unheld(bounded * made_item_bytes);
}

void Interpreter::run()
{
    try {
        CallFrame* frame = &frames_.back();
        check_alive(*frame);
        for (;;) {
            // A frame given fewer parameters than its instructions name runs every instruction
            // through its handler, which raises the fault of those that name a missing one.
            if (!flat_forms_ || !runs_flat(*frame)) {
                if (run_handler(frame, frame->bytecode->code[frame->block][frame->instruction]))
                    return;
                continue;
            }
            const FlatInstruction* pending = nullptr;
            const Leave leave = run_flat(frame, pending);
            if (leave == Leave::ended)
                return;
            if (leave == Leave::native && call_native(frame, *pending))
                continue;
            if (leave != Leave::moved && run_flat_handler(frame, *pending))
                return;
        }
    } catch (ExecutionFailure& error) {
        report_error(error);
    } catch (const std::exception& error) {
        NativeError native(error.what());
        report_error(native);
    }
}

bool Interpreter::run_handler(CallFrame*& frame, const Instruction& instruction)
{
    using detail::Flow;
    charge_instruction();
    if (instruction.required_params > frame->params.size()) [[unlikely]]
        raise_fault(*frame, instruction);
    // Only handlers can push or pop frames or run native code that might destroy the script, so
    // the frame is fetched and its script checked again after them.
    const Flow flow = detail::dispatch_table()[instruction.opcode](*this, *frame, instruction);
    if (flow == Flow::stop)
        return true;
    frame = &frames_.back();
    if (flow == Flow::next)
        ++frame->instruction;
    check_alive(*frame);
    return false;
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

} // namespace scr
