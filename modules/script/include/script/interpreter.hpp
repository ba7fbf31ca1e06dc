#pragma once
// The bytecode interpreter: one frame stack shared by every script, operand access, the opcode
// dispatch and tracebacks. Calls between script functions push frames onto the same loop, so
// script recursion uses no native stack.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "com/library.hpp"
#include "com/reflection/execution_failure.hpp"
#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"
#include "script/call_frame.hpp"
#include "script/frame_stack.hpp"
#include "script/instruction.hpp"
#include "script/memory_account.hpp"
#include "script/opcode.hpp"
#include "script/value_pool.hpp"

namespace scr {

class Script;
struct FlatInstruction;
struct FlatFunction;

namespace detail {
class EqualityGuard;
[[noreturn]] void throw_slot_out_of_range();
[[noreturn]] void throw_unreachable();
} // namespace detail

/// How an operand is used, for the operand check.
enum class Access : std::uint8_t {
    read,
    /// The destination's own object is overwritten: a constant is refused.
    write,
};

class Interpreter : public com::Library {
public:
    using Type = com::Reflection::Type;
    using ValuePtr = com::Reflection::ValuePtr;
    using Arguments = com::Reflection::Arguments;

    static constexpr std::array<Type, 2> scalar_types{Type::INT, Type::FLOAT};
    static constexpr std::array<Type, 2> int_vector_types{Type::VEC2I, Type::VEC3I};

    explicit Interpreter(std::string name = "interpreter.lib");
    ~Interpreter() noexcept(false) override;

    /// The greatest number of frames the stack may hold.
    std::uint64_t max_recursion_depth = 1000;

    // Entry from outside ----------------------------------------------------------------------

    /// Runs one function for a caller outside the loop. When args is not empty, args[0] is the
    /// result slot. Script errors end the activation and are reported, never thrown.
    void execute(Script& item, const std::shared_ptr<const Bytecode>& bytecode, Arguments& args);

    /// Work units each activation entered from outside may spend: every instruction costs one,
    /// and the deep operations one per element they visit. Past it the activation ends with a
    /// script error. Generous by default, so no sound round of a game comes near it.
    static constexpr std::uint64_t default_budget = 100'000'000;
    /// 0 sets no limit.
    void set_budget(std::uint64_t units) noexcept { budget_ = units; }
    std::uint64_t budget() const noexcept { return budget_; }

    /// Charges work of the running activation (the deep operations' elements); throws the
    /// budget's error when it is spent.
    void charge(std::uint64_t units)
    {
        if (units >= budget_left_) [[unlikely]]
            throw_budget_exhausted();
        budget_left_ -= units;
    }
    /// Bytes the values of each script may hold (arrays, strings, byte strings, objects, the
    /// loaded constants and statics), counted across rounds until the values die; a growth past
    /// it is refused, before it allocates, with a script error. 0 sets no limit.
    static constexpr std::uint64_t default_memory_quota = std::uint64_t{256} << 20;
    void set_memory_quota(std::uint64_t bytes) noexcept { memory_quota_ = bytes; }
    std::uint64_t memory_quota() const noexcept { return memory_quota_; }

    /// Adds `bytes` to the running script's account for a value about to be made, which takes
    /// them with MemoryCharge::make; the quota's error instead when they would pass it. Outside
    /// any frame nothing is charged.
    MemoryCharge reserve_memory(std::uint64_t bytes);
    /// Charges an existing value's change of payload from `before` to `after` bytes: a growth
    /// to the running script (refused past its quota), which takes the value's account over
    /// when another script's carried it; a shrink is given back.
    void resize_memory(const ValuePtr& value, std::uint64_t before, std::uint64_t after);
    /// The account of the script whose frame is last on the stack; null when none is.
    const AccountRef* running_account() const noexcept;
    /// What one element of an array or object costs: its pointer and a small value object.
    static constexpr std::uint64_t element_bytes = 64;
    /// What a push adds: the pushed object is shared, not copied, so only its pointer.
    static constexpr std::uint64_t pushed_bytes = sizeof(ValuePtr);
    /// What each item a reflected call makes costs the activation that called it: work units
    /// and bytes no account carries (a folder with its name and index is about a kilobyte).
    static constexpr std::uint64_t made_item_units = 100;
    static constexpr std::uint64_t made_item_bytes = 1024;
    /// A call binds up to `free_frame_slots` local and parameter slots within its instruction's
    /// one unit. Each slot past them costs one unit more, as an element a deep operation visits,
    /// and `frame_slot_bytes` (its pointer, its unboxed copy and a small default value, as an
    /// element) of its script's quota while the frame lives; a call that would pass either is
    /// refused before its block is taken.
    static constexpr std::uint64_t frame_slot_bytes = element_bytes;
    static constexpr std::size_t free_frame_slots = 256;

    /// The interpreter whose activation runs on this thread, for work charged by code that is
    /// handed no interpreter; null outside any.
    static Interpreter* running() noexcept;

    /// Whether the loop runs prepared functions in their flat form (the default) or every
    /// instruction through its handler; both behave alike, so either is the other's reference.
    void set_flat_forms(bool on) noexcept { flat_forms_ = on; }

    // The frame stack ---------------------------------------------------------------------------

    const FrameStack& frames() const noexcept { return frames_; }
    std::size_t depth() const noexcept { return frames_.size(); }
    /// True when any frame on the stack runs a function of the script.
    bool is_executing(const Script& script) const noexcept;

    /// Appends a frame running `bytecode` of `item` with its default locals and `params` empty
    /// parameter slots, which the caller fills. Frames and their blocks are recycled, so this
    /// allocates only when the stack grows past its former depth.
    CallFrame& push_frame(Script& item, const std::shared_ptr<const Bytecode>& bytecode, ValuePtr* result,
                          bool entered_from_native, std::size_t params = 0);
    /// Removes the back frame.
    void pop_frame() noexcept;

    /// Unshared value objects for reuse by calls and frames.
    ValuePool& values() noexcept { return values_; }

    // Operand access ------------------------------------------------------------------------------
    // Operand numbers are validated when the function is prepared, so slot indexes need no test
    // here. Handlers read through get_operand_value (or the checked forms below) and write only
    // their destination.

    /// The slot of operand i: constant, static, local or parameter. Empty for none.
    [[gnu::always_inline]] const ValuePtr& get_operand_value(const CallFrame& frame, const Instruction& instruction,
                                                             std::size_t i) const
    {
        const Descriptor descriptor = descriptor_of(instruction, i);
        if (descriptor > Descriptor::PARAM) [[unlikely]]
            detail::throw_unreachable();
        return frame.slots[static_cast<std::size_t>(descriptor)][instruction.operands[i]];
    }

    /// The address of the slot of operand i: static, local or parameter.
    [[gnu::always_inline]] ValuePtr* get_operand_ptr(CallFrame& frame, const Instruction& instruction,
                                                     std::size_t i) const
    {
        const Descriptor descriptor = descriptor_of(instruction, i);
        if (descriptor == Descriptor::CONSTANT || descriptor > Descriptor::PARAM) [[unlikely]]
            detail::throw_unreachable();
        return &frame.slots[static_cast<std::size_t>(descriptor)][instruction.operands[i]];
    }

    /// Makes the slot of operand i hold `value` itself (static, local or parameter).
    void set_value(CallFrame& frame, const Instruction& instruction, std::size_t i, ValuePtr value) const
    {
        *get_operand_ptr(frame, instruction, i) = std::move(value);
    }

    // The operand check ---------------------------------------------------------------------------
    // Every handler tests its operands here: presence, type code, and for a destination written
    // in place that it is not a constant. A failure is a NullError or TypeError naming the opcode
    // and the types found (InvalidInstructionError for a constant destination).

    /// Operand i, present and of type `expected` (Type::ANY: of any type).
    [[gnu::always_inline]] const ValuePtr& checked_operand(const CallFrame& frame, const Instruction& instruction,
                                                           std::size_t i, Type expected,
                                                           Access access = Access::read) const
    {
        const ValuePtr& value = get_operand_value(frame, instruction, i);
        if (!value || (expected != Type::ANY && value->type() != expected) ||
            (access == Access::write && instruction.descriptors[i] == Descriptor::CONSTANT)) [[unlikely]]
            operand_failure(frame, instruction, i, expected, access);
        return value;
    }

    /// Operand i viewed as value class V (checked).
    template <typename V>
    [[gnu::always_inline]] V& operand(const CallFrame& frame, const Instruction& instruction, std::size_t i) const
    {
        const ValuePtr& value = get_operand_value(frame, instruction, i);
        if (!is_exactly<V>(value)) [[unlikely]]
            operand_failure(frame, instruction, i, V::static_type, Access::read);
        return static_cast<V&>(*value);
    }

    /// Operand i as the in-place destination of class V (checked, not a constant).
    template <typename V>
    [[gnu::always_inline]] V& destination(const CallFrame& frame, const Instruction& instruction, std::size_t i) const
    {
        const ValuePtr& value = get_operand_value(frame, instruction, i);
        if (!is_exactly<V>(value) || instruction.descriptors[i] == Descriptor::CONSTANT) [[unlikely]]
            operand_failure(frame, instruction, i, V::static_type, Access::write);
        return static_cast<V&>(*value);
    }

    /// Whether the value is present and of class V. The value classes are final, so the class's
    /// type_info decides without the virtual call that type() costs on the hottest path.
    template <typename V>
    [[gnu::always_inline]] static bool is_exactly(const ValuePtr& value) noexcept
    {
        static_assert(std::is_final_v<V>);
        if (!value)
            return false;
        const com::Reflection::Value& object = *value;
        return typeid(object) == typeid(V);
    }

    /// Throws the error the operand check found for operand i.
    [[noreturn]] void operand_failure(const CallFrame& frame, const Instruction& instruction, std::size_t i,
                                      Type expected, Access access) const;

    // Implicit casts ------------------------------------------------------------------------------

    /// Whether the language converts a value of this type to `expected` without a cast. The value
    /// must be present.
    static bool can_implicitly_cast(const ValuePtr& value, Type expected);
    /// The value converted to `expected`: the same object when the types match, else a new one.
    /// TypeError "Can't implicitly cast from {} to {}." for a pair outside the table.
    static ValuePtr implicit_cast(const ValuePtr& value, Type expected);

    template <std::size_t N>
    static bool is_one_of(const std::array<Type, N>& types, Type type) noexcept
    {
        for (const Type candidate : types)
            if (candidate == type)
                return true;
        return false;
    }

    // Errors -----------------------------------------------------------------------------------------

    /// Unwinds the failing activation, fills the traceback and writes it to the script log.
    /// Never throws.
    void report_error(com::Reflection::ExecutionFailure& error) noexcept;

    /// The lines of the last traceback reported (also when no log was there to show them).
    const std::vector<std::string>& last_traceback() const noexcept { return last_traceback_; }
    /// Forgets the last traceback, so a reader can tell whether the next activations fail.
    void clear_last_traceback() noexcept { last_traceback_.clear(); }

    // Instruction handlers. Each family declares its members in its own fragment; the dispatch
    // table (src/dispatch) maps opcodes to them.
#include "script/handlers/control.inc"
#include "script/handlers/calls.inc"
#include "script/handlers/arithmetic.inc"
#include "script/handlers/logic.inc"
#include "script/handlers/ordering_int.inc"
#include "script/handlers/casts.inc"
#include "script/handlers/construction.inc"
#include "script/handlers/elements.inc"
#include "script/handlers/copies.inc"
#include "script/handlers/comparisons.inc"
#include "script/handlers/containers.inc"
#include "script/handlers/methods.inc"

private:
    [[gnu::always_inline]] static Descriptor descriptor_of(const Instruction& instruction, std::size_t i)
    {
        if (i >= instruction.descriptors.size()) [[unlikely]]
            detail::throw_slot_out_of_range();
        return instruction.descriptors[i];
    }

    /// Pushes the frame of an activation entered from outside with its arguments; false when the
    /// entry was refused (its error reported).
    bool enter(Script& item, const std::shared_ptr<const Bytecode>& bytecode, Arguments& args);
    /// Reports an error raised before the activation had a frame: no frame is unwound.
    void report_refused_entry(com::Reflection::ExecutionFailure& error) noexcept;
    /// Keeps the error's traceback as the last one and writes it to the script log.
    void log_traceback(const com::Reflection::ExecutionFailure& error) noexcept;
    /// Runs the loop until the activation entered last ends.
    void run();
    /// The call of `item`'s reflected function `name` with the arguments from operand 3 on
    /// and the result into operand 2, for CALL and CALL_ANY; true when a frame was pushed.
    bool call_item_function(CallFrame& frame, const Instruction& instruction, com::ContextItem& item,
                            const std::string& name);
    /// Why run_flat gave control back.
    enum class Leave : std::uint8_t { ended, moved, handler, native };
    /// Whether the loop may run the frame's flat form: it has one, and every parameter its
    /// instructions name.
    static bool runs_flat(const CallFrame& frame) noexcept
    {
        return frame.flat && frame.params.size() >= frame.bytecode->required_params;
    }
    /// Runs flat forms from the back frame on until the activation ends (ended), the back frame
    /// is one the flat loop does not run (moved), an instruction needs its handler (handler,
    /// with `pending` set) or a CALL of a native is due (native, with `pending` set); `frame` is
    /// the back frame afterwards. Handlers run from run(), so
    /// a native that enters the interpreter again nests no deeper than before.
    Leave run_flat(CallFrame*& frame, const FlatInstruction*& pending);
    /// The pending instruction's handler, with the frame's unboxed slots boxed around it.
    bool run_flat_handler(CallFrame*& frame, const FlatInstruction& record);
    /// A CALL or CALL_LOCAL the loop left to its handler whose result goes to an unboxed int or
    /// bool local: the frame stays unboxed, and a script callee the handler pushes returns there.
    bool run_call_handler(CallFrame*& frame, const FlatInstruction& record);
    /// One instruction through its handler, as the table wires it; true when the activation ended.
    bool run_handler(CallFrame*& frame, const Instruction& instruction);
    /// A CALL_LOCAL whose callee is a loaded function and whose arguments are present: pushes the
    /// callee's frame and returns true. False leaves everything as it was, for the handler.
    bool call_flat(CallFrame& frame, const FlatInstruction& record, com::Reflection::ValuePtr* const* slots);
    /// A CALL of an item's native function whose arguments go to it as they are: charges the
    /// instruction, makes the call, moves past it and returns true. False leaves everything as it
    /// was, for the handler.
    bool call_native(CallFrame*& frame, const FlatInstruction& record);
    /// call_native made by the loop itself, with in_native_call_ set around it.
    bool call_native_in_loop(CallFrame*& frame, const FlatInstruction& record);
    /// call_native's call of a native without a scalar entry, through its argument vector.
    void call_native_with_values(CallFrame& frame, const FlatInstruction& record, std::uint64_t made_before);
    /// RET's write of the result into the caller's slot.
    void return_flat(CallFrame& frame);
    /// A returning frame whose caller has the result's local unboxed: writes the boxed result,
    /// when it is a value of that local's type, there and returns true. Otherwise the caller is
    /// boxed for good and false tells RET to fill the boxed slot as usual.
    bool return_to_scalar(CallFrame& frame, const ValuePtr& result);
    /// Boxes every unboxed slot of the frame and lets it run on through its handlers alone: for a
    /// local whose value its flat form can no longer hold.
    void box_for_good(CallFrame& frame);
    /// As push_frame, for a frame that runs `form`: its unboxed slots get no boxed object until a
    /// handler needs one.
    CallFrame& push_flat_frame(Script& item, const std::shared_ptr<const Bytecode>& bytecode, ValuePtr* result,
                               const FlatFunction& form, std::size_t params);
    /// As pop_frame, but the recycled frame keeps its script and function references, so the
    /// next call of the same function changes no reference count. They are dropped once the
    /// stack is empty again (release_spare_references).
    void pop_flat_frame() noexcept;
    void release_spare_references() noexcept;
    /// Reuses a spare frame (or makes one) with its block, the position, script and function set.
    CallFrame& next_frame(Script& item, const std::shared_ptr<const Bytecode>& bytecode, ValuePtr* result,
                          bool entered_from_native, std::size_t scalars, std::size_t params);
    /// Gives the back frame's slots back and moves it to the spares.
    void retire_frame() noexcept;
    /// Ends the activation when the frame's script was destroyed.
    static void check_alive(const CallFrame& frame)
    {
        if (!frame.item_ref) [[unlikely]]
            throw_destroyed();
    }
    [[noreturn]] static void throw_destroyed();
    /// Charges the instruction about to run.
    [[gnu::always_inline]] void charge_instruction()
    {
        if (budget_left_ == 0) [[unlikely]]
            throw_budget_exhausted();
        --budget_left_;
    }
    [[noreturn]] void throw_budget_exhausted() const;
    /// Charges the budget for a frame of `slots` local and parameter slots, more than the free
    /// ones, about to be pushed for the script, and checks its bytes against the script's quota.
    void charge_frame(const Script& item, std::size_t slots);
    /// Adds the bytes of the large frame just pushed to its script's account until it returns.
    void hold_frame_bytes(CallFrame& frame, const Script& item) noexcept;
    /// Gives a returning large frame's bytes back to its account.
    static void release_frame_bytes(CallFrame& frame) noexcept;
    [[noreturn]] void throw_memory_exhausted(std::uint64_t bytes) const;
    /// Refuses `bytes` more for the account when they would pass the quota.
    void check_quota(const MemoryAccount& account, std::uint64_t bytes) const;
    /// A growth of a value no account carries (a native made it): it cannot be given back, so it
    /// is bounded per activation, and by what the running script has left.
    void charge_unheld(std::uint64_t bytes);
    /// Charges the items made since a native call began (`made_before` items made on the
    /// thread, `charged_before` items charged), less those a script it called back charged.
    void charge_items_made(std::uint64_t made_before, std::uint64_t charged_before);
    /// The name the back frame's script keeps its function under.
    std::string running_function_name() const;
    [[noreturn]] void raise_fault(const CallFrame& frame, const Instruction& instruction) const;

    /// The active frames, and past them the popped ones kept with their slot capacity.
    FrameStack frames_;
    /// Spares put back by pop_flat_frame since the stack was last empty.
    std::size_t spares_holding_ = 0;
    ValuePool values_;
    std::uint64_t budget_ = default_budget;
    bool flat_forms_ = true;
    /// Set while the loop makes a native CALL itself: a loop the native enters again leaves its
    /// own native CALLs to run(), so each nested entry costs the native stack what it did.
    bool in_native_call_ = false;
    /// Units the running activation has left; an unlimited budget starts it at the maximum.
    std::uint64_t budget_left_ = 0;
    std::uint64_t memory_quota_ = default_memory_quota;
    /// What values no account carries may still grow by in the running activation.
    std::uint64_t unheld_left_ = 0;
    /// Items charged to activations so far; tells a native's charge what its callees paid.
    std::uint64_t items_charged_ = 0;
    std::vector<std::string> last_traceback_;
};

} // namespace scr
