#pragma once
// The form the loop runs, made once when a function is prepared: one record per instruction in
// one array, operands already turned into the places they read. Int and bool locals that only
// the loop's own instructions ever name (scalar operations, element reads and writes, calls)
// live unboxed in the frame's scalar slots, since no handler, native or other holder can see
// them; so do float locals that only the scalar operations name. Every other operand stays a
// boxed slot.

#include <cstdint>
#include <memory>
#include <vector>

#include "com/reflection/value.hpp"
#include "script/instruction.hpp"

namespace com {
class ContextItem;
namespace Reflection {
struct Function;
} // namespace Reflection
} // namespace com

namespace scr {

class Script;
struct Bytecode;

/// Where a flat operand reads.
enum class Place : std::uint8_t {
    /// The frame's unboxed slot of a local (its index).
    scalar,
    /// A constant's object, whose type was checked at preparation.
    constant,
    /// A boxed slot (static, local or parameter); its type is checked when it is read.
    boxed,
};

inline constexpr std::size_t place_count = 3;

struct FlatOperand {
    /// The constant's object for Place::constant; it lives as long as the program.
    const com::Reflection::Value* constant = nullptr;
    std::uint32_t index = 0;
    Descriptor descriptor = Descriptor::CONSTANT;
    Place place = Place::boxed;
};

/// The operations the loop runs itself; any other instruction runs through its handler. The
/// first `placed_kind_count` take one code per operand places; the rest one per destination,
/// reading their sources wherever they are (fewer copies of the loop's code for rarer ones).
enum class FlatKind : std::uint8_t {
    add,
    sub,
    mul,
    lt,
    le,
    gt,
    ge,
    div,
    mod,
    bit_and,
    bit_or,
    bit_xor,
    shift_left,
    shift_right,
    eq,
    ne,
    /// These two read bools.
    and_bool,
    or_bool,
};
inline constexpr std::size_t flat_kind_count = 18;
inline constexpr std::size_t placed_kind_count = 7;

/// Whether the kind gives a bool.
constexpr bool gives_bool(FlatKind kind) noexcept
{
    return (kind >= FlatKind::lt && kind <= FlatKind::ge) || kind >= FlatKind::eq;
}

/// The one-source scalar operations the loop runs itself: copies, the casts between int, float
/// and bool, NOT and BIT_NOT_INT.
enum class UnaryKind : std::uint8_t {
    copy_int,
    copy_bool,
    int_to_bool,
    bool_to_int,
    not_bool,
    bit_not,
    copy_float,
    float_to_int,
    int_to_float,
    float_to_bool,
};
inline constexpr std::size_t unary_kind_count = 10;

/// The float operations the loop runs itself, one code per destination (unboxed or boxed); the
/// last six give a bool. An unboxed float lives in its scalar slot as its bits.
enum class FloatKind : std::uint8_t { add, sub, mul, div, lt, le, gt, ge, eq, ne };
inline constexpr std::size_t float_kind_count = 10;

constexpr bool gives_bool(FloatKind kind) noexcept { return kind >= FloatKind::lt; }

/// The int forms take one code per kind and operand places (destination scalar or boxed,
/// sources any place), so the loop's switch needs no test of where an operand lives.
inline constexpr std::uint16_t int_form_count = 2 * place_count * place_count;

enum class FlatCode : std::uint16_t {
    /// Runs the instruction's handler as the table wires it.
    handler,
    nop,
    jump,
    branch_scalar,
    branch_boxed,
    call_local,
    /// CALL of an item's native function; a script's own functions go through the handler.
    call_native,
    ret,
    /// Element and member reads into an int or bool local and writes of one; the container
    /// stays boxed.
    get_element_array,
    get_element_object,
    set_element_array,
    set_element_object,
    /// First of the int forms, then the unary forms, then the float forms (see below).
    int_forms,
};

/// The first code of the kinds past the placed ones (two each), and of the unary forms (two each
/// as well: they read their source wherever it is).
inline constexpr std::uint16_t unplaced_forms =
    static_cast<std::uint16_t>(FlatCode::int_forms) + static_cast<std::uint16_t>(placed_kind_count) * int_form_count;
inline constexpr std::uint16_t unary_forms =
    unplaced_forms + static_cast<std::uint16_t>(2 * (flat_kind_count - placed_kind_count));

/// The first code of the float forms, past the unary ones.
inline constexpr std::uint16_t float_forms = unary_forms + static_cast<std::uint16_t>(2 * unary_kind_count);

constexpr FlatCode float_form_code(FloatKind kind, bool boxed_destination) noexcept
{
    return static_cast<FlatCode>(float_forms + static_cast<std::uint16_t>(kind) * 2 + (boxed_destination ? 1 : 0));
}

constexpr FlatCode unary_form_code(UnaryKind kind, bool boxed_destination) noexcept
{
    return static_cast<FlatCode>(unary_forms + static_cast<std::uint16_t>(kind) * 2 + (boxed_destination ? 1 : 0));
}

constexpr FlatCode int_form_code(FlatKind kind, bool boxed_destination, Place a, Place b) noexcept
{
    if (static_cast<std::size_t>(kind) >= placed_kind_count)
        return static_cast<FlatCode>(
            unplaced_forms + 2 * (static_cast<std::uint16_t>(kind) - static_cast<std::uint16_t>(placed_kind_count)) +
            (boxed_destination ? 1 : 0));
    return static_cast<FlatCode>(static_cast<std::uint16_t>(FlatCode::int_forms) +
                                 static_cast<std::uint16_t>(kind) * int_form_count +
                                 (boxed_destination ? place_count * place_count : 0) +
                                 static_cast<std::uint16_t>(a) * place_count + static_cast<std::uint16_t>(b));
}

/// The callee of a CALL_LOCAL, found by name on first use and kept while the script's function
/// map stays unchanged (its generation). The entry lives in that map, so the record holds no
/// reference of its own: a function calling itself makes no cycle.
struct CallCache {
    const Script* script = nullptr;
    std::uint64_t generation = 0;
    const std::shared_ptr<const Bytecode>* callee = nullptr;
    /// The callee's called form when the call needs no check at run time: every argument an
    /// unboxed local or a constant of the type its unboxed parameter takes, the result unboxed
    /// or absent. Null sends the call through the general path.
    const FlatFunction* direct = nullptr;
};

/// How a native CALL's argument reaches its parameter, found with the function: the unboxed
/// locals and the constants of the parameter's own type need no check per call, their payload
/// going into the kept value of their class; anything else is checked and passed on each call.
enum class NativePassing : std::uint8_t {
    int_scalar,
    bool_scalar,
    int_constant,
    bool_constant,
    float_constant,
    checked
};

/// The native function a CALL record found on its item, kept while no function table changed
/// since (com's version count), so a warm call hashes no name; how each argument is passed; and
/// the argument vector the record lends its calls, which keeps the unshared int, float and bool
/// objects of one call for the next. A call made while the vector is lent (a native running
/// the record again) takes one of its own.
struct NativeCallCache {
    const com::ContextItem* item = nullptr;
    std::uint64_t version = 0;
    const com::Reflection::Function* function = nullptr;
    std::vector<NativePassing> passing;
    /// The function's result type, NONE when it returns nothing.
    com::Reflection::Type result = com::Reflection::Type::NONE;
    /// Whether any argument is checked on each call.
    bool checks = false;
    /// Whether the call goes through the function's scalar entry, with no value objects.
    bool scalar = false;
    bool lent = false;
    com::Reflection::Arguments arguments;
};

struct FlatInstruction {
    FlatCode code = FlatCode::handler;
    std::uint32_t block = 0;
    std::uint32_t index = 0;
    /// Records from this one to the next jump, branch or return of its block (itself and that
    /// one included), or to the block's end: the work units the loop pays at once on entering
    /// here. (Fills what would be padding before the operands.)
    std::uint32_t run_length = 1;
    /// The int forms: destination, left, right; the unary forms: destination, source. A branch: its condition, then the
    /// flat positions of its false and true targets (in index); a jump: its target's. A CALL_LOCAL: its arguments'
    /// first position in FlatFunction::arguments and their count, then its result. A CALL of a native: as CALL_LOCAL,
    /// with the function's name as operand 0's constant and the item first among the arguments.
    FlatOperand operands[3];
    const Instruction* source = nullptr;
    mutable CallCache call;
    mutable NativeCallCache native;
};

/// The flat form of one function. A frame's scalar slots are its locals' followed by its
/// parameters'; parameters are unboxed only in the form that CALL_LOCAL enters, whose
/// arguments are copies no one else holds.
struct FlatFunction {
    std::vector<FlatInstruction> code;
    /// The flat position of each block's first instruction.
    std::vector<std::uint32_t> block_starts;
    /// The arguments of every CALL_LOCAL and CALL record, side by side.
    std::vector<FlatOperand> arguments;
    /// Per scalar slot, the type it lives unboxed as (INT, BOOL, or FLOAT for a local that only
    /// the scalar operations name), NONE when it stays boxed.
    std::vector<com::Reflection::Type> scalar_types;
    /// The unboxed scalar slots.
    std::vector<std::uint32_t> scalar_slots;
    /// The locals that stay boxed and start with a value, which a new frame gives their default
    /// (an `any` local starts empty, as its block leaves it).
    std::vector<std::uint32_t> boxed_locals;
    /// The scalar slot of parameter 0.
    std::uint32_t param_base = 0;
    /// The result (parameter 0) is unboxed: RET hands its value to the caller's slot.
    bool result_unboxed = false;

    /// The slot's type when it is unboxed, else NONE.
    com::Reflection::Type unboxed(std::size_t slot) const noexcept
    {
        return slot < scalar_types.size() ? scalar_types[slot] : com::Reflection::Type::NONE;
    }
};

/// Whether a local of the type starts with a value object: all but `any` (and none) start empty.
constexpr bool starts_with_value(com::Reflection::Type type) noexcept
{
    return type != com::Reflection::Type::ANY && type != com::Reflection::Type::NONE;
}

/// Builds the flat form of a prepared function; `called` unboxes the parameters as well.
std::shared_ptr<const FlatFunction> flatten(const Bytecode& bytecode, bool called);

} // namespace scr
