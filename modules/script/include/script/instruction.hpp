#pragma once
// Loaded bytecode: instructions, the functions they form, and the constants and statics a
// script's functions share.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"
#include "script/opcode.hpp"

namespace scr {

/// What an operand number indexes.
enum class Descriptor : std::uint8_t {
    CONSTANT = 0,
    STATIC = 1,
    LOCAL = 2,
    PARAM = 3,
    BLOCK = 4,
};

/// The kind of a descriptor letter of the bytecode text: c, s, l, p or b; none for another.
std::optional<Descriptor> descriptor_from_letter(char letter) noexcept;

/// Source position of an instruction, for tracebacks.
struct Position {
    std::int32_t line = 0;
    std::int32_t column = 0;
};

/// Why an instruction can't run, found once when its function is prepared (see prepare_bytecode)
/// and raised only when the instruction is reached.
enum class Fault : std::uint8_t {
    none,
    /// An operand names a constant, static, local or block that does not exist.
    slot_out_of_range,
    /// A code past the opcode table.
    unknown_code,
    /// Execution ran past the last instruction of a block.
    block_end,
};

struct Instruction {
    Opcode opcode = Opcode::NOP;
    std::vector<std::uint32_t> operands;
    std::vector<Descriptor> descriptors;
    Position position;

    // Filled by prepare_bytecode. The loop compares required_params with the frame's parameter
    // count before it dispatches, so that a handler may index every slot without a range test;
    // a faulty instruction requires more parameters than any frame has.
    std::uint32_t required_params = 0;
    Fault fault = Fault::none;

    std::size_t size() const noexcept { return operands.size(); }
    const std::vector<Descriptor>& get_descriptors() const noexcept { return descriptors; }
};

using Block = std::vector<Instruction>;

/// The constants and statics of one load of a script. Functions and running frames share it, so
/// a frame keeps reading valid slots even when its script is reloaded or destroyed meanwhile.
struct Program {
    std::vector<com::Reflection::ValuePtr> constants;
    std::vector<com::Reflection::ValuePtr> statics;
};

struct FlatFunction;

/// One function. Immutable once prepared.
struct Bytecode {
    bool returns = false;
    /// Parameter types as the text lists them (the result type first when returns is set).
    std::vector<com::Reflection::Type> params;
    std::vector<com::Reflection::Type> locals;
    /// Every block ends with a block_end sentinel after preparation.
    std::vector<Block> code;
    /// The constants and statics that the operands index.
    std::shared_ptr<Program> program;
    /// The highest parameter index any instruction names, plus one.
    std::uint32_t required_params = 0;
    bool prepared = false;
    /// What the loop runs, made by prepare_bytecode: the form for any entry, and the one that
    /// CALL_LOCAL enters with unboxed arguments.
    std::shared_ptr<const FlatFunction> flat;
    std::shared_ptr<const FlatFunction> flat_called;
};

/// Checks every instruction of the function against its program (constants, statics), its
/// locals and blocks, records its fault and parameter need, and closes each block (an empty code
/// gets one empty block) with a block_end sentinel. Prepared bytecode is left as it is.
void prepare_bytecode(Bytecode& bytecode);

} // namespace scr
