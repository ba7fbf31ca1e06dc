#pragma once
// Builds instructions, functions and frames directly, for tests of instruction handlers: a
// detached interpreter and script, with constants and statics added one by one.
//
//   scr::testing::Harness h;
//   const auto two = h.constant(scr::make_value(std::int32_t{2}));
//   scr::CallFrame& frame = h.frame({scr::make_value(std::int32_t{0})});
//   const auto add = h.instruction(scr::Opcode::ADD_INT, "lcc", {0, two, two});
//   h.interpreter().execute_ADD_INT(frame, add);
//
// or, for whole functions run by the loop: h.run(h.function({{add, h.instruction(Opcode::RET, "", {})}}), args)
// and read h.traceback() afterwards.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/reflection/value.hpp"
#include "script/call_frame.hpp"
#include "script/instruction.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"

namespace scr::testing {

class Harness {
public:
    Harness();
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Interpreter& interpreter() noexcept { return *interpreter_; }
    Script& script() noexcept { return *script_; }

    /// Appends a constant or static slot; returns its operand number.
    std::uint32_t constant(com::Reflection::ValuePtr value);
    std::uint32_t static_slot(com::Reflection::ValuePtr value);

    /// A frame on the interpreter's stack whose locals and params hold exactly these values
    /// (the same objects). Later frames stack on top; pop with interpreter().pop_frame().
    CallFrame& frame(std::vector<com::Reflection::ValuePtr> locals = {},
                     std::vector<com::Reflection::ValuePtr> params = {});

    /// An instruction; one descriptor letter (c, s, l, p, b) per operand. When a frame exists,
    /// its slot indexes are checked against it, so a test can't read past a slot vector.
    Instruction instruction(Opcode opcode, std::string_view letters, std::vector<std::uint32_t> operands,
                            Position position = {1, 1}) const;

    /// A prepared function of the script, as the loader makes it.
    std::shared_ptr<const Bytecode> function(std::vector<Block> code, std::vector<com::Reflection::Type> locals = {},
                                             bool returns = false, std::vector<com::Reflection::Type> params = {});

    /// Runs a function as an outside caller does; errors end up in traceback().
    void run(const std::shared_ptr<const Bytecode>& bytecode, com::Reflection::Arguments& args);

    /// The lines of the last error reported, empty when none.
    const std::vector<std::string>& traceback() const noexcept { return interpreter_->last_traceback(); }

private:
    std::unique_ptr<Interpreter> interpreter_;
    std::unique_ptr<Script> script_;
    /// The locals and block count of frames made by frame().
    std::shared_ptr<Bytecode> frame_code_;
};

} // namespace scr::testing
