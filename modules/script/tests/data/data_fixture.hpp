/*
 * Builds a small project tree, a program and an interpreter frame for each test, and offers
 * helpers to make values, address slots and check errors. A test fills slots with set, passes the
 * same slots to run, and reads the results with get. Values are held by shared pointers, so a test
 * can tell by address whether an instruction wrote into an object or replaced it. The expect
 * functions wrap an action and record a test failure if it returns normally or throws something
 * that doesn't match. Constants and statics live in the program, while locals and parameters are
 * reached through the frame.
 */
#pragma once
// Runs single data instructions on a frame of a script that sits at root/scripts/s: operands
// are slots the test fills, and a handler's error reaches the test as the exception it threw.

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/reflection/execution_failure.hpp"
#include "com/reflection/value.hpp"
#include "dispatch/dispatch_table.hpp"
#include "script/interpreter.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace scr::testing {

using namespace com::Reflection;

// An operand's address: the descriptor picks the range of slots, the index the place within it.
struct Slot {
    Descriptor descriptor;
    std::uint32_t index;
};
inline Slot c(int i) { return {Descriptor::CONSTANT, static_cast<std::uint32_t>(i)}; }
inline Slot s(int i) { return {Descriptor::STATIC, static_cast<std::uint32_t>(i)}; }
// A negative i becomes a huge unsigned index, so slot_of refuses it for a local and nothing before
// the range is read.
inline Slot l(int i) { return {Descriptor::LOCAL, static_cast<std::uint32_t>(i)}; }
inline Slot p(int i) { return {Descriptor::PARAM, static_cast<std::uint32_t>(i)}; }

inline constexpr const char* script_name = "s";

// Values --------------------------------------------------------------------------------------

inline ValuePtr integer(std::int32_t v) { return std::make_shared<ValueINT>(v); }
inline ValuePtr real(float v) { return std::make_shared<ValueFLOAT>(v); }
inline ValuePtr boolean(bool v) { return std::make_shared<ValueBOOL>(v); }
inline ValuePtr text(std::string v) { return std::make_shared<ValueSTRING>(std::move(v)); }
inline ValuePtr bytes(std::vector<std::uint8_t> v) { return std::make_shared<ValueBYTES>(std::move(v)); }
inline ValuePtr path(std::vector<std::string> v) { return std::make_shared<ValuePATH>(std::move(v)); }
// The elements are the pointers passed in, not copies, which lets tests compare them by address.
inline ValuePtr array(std::vector<ValuePtr> v) { return std::make_shared<ValueARRAY>(std::move(v)); }
inline ValuePtr item(com::ContextItem* v) { return std::make_shared<ValueITEM>(v); }
inline ValuePtr quaternion(const glm::quat& v) { return std::make_shared<ValueQUAT>(v); }
inline ValuePtr object(std::vector<std::pair<std::string, ValuePtr>> members)
{
    auto value = std::make_shared<ValueOBJECT>();
    // If a key is listed twice, the later member replaces the earlier one.
    for (auto& [key, member] : members)
        value->value[key] = std::move(member);
    return value;
}
// The glm type of the argument decides which value type make_value builds; vector and matrix
// differ only in how a call reads.
template <typename Payload>
ValuePtr vector(const Payload& v)
{
    return make_value(v);
}
template <typename Payload>
ValuePtr matrix(const Payload& v)
{
    return make_value(v);
}

/// The payload of a value that must be a V.
template <typename V>
typename V::payload_type& payload(const ValuePtr& value)
{
    // The reference returned leads into the object itself, so assigning through it changes the
    // value for each holder.
    auto* typed = value_cast<V>(value);
    if (!typed)
        throw std::logic_error(fmt::format("expected a {}", com::type_name(V::static_type)));
    return typed->value;
}

/// Both none, or of one type with equal payloads.
inline bool same_payload(const ValuePtr& a, const ValuePtr& b) { return (!a && !b) || (a && b && a->equals(b)); }

// Used for the messages of failed checks. Arrays are written recursively, so an array that holds
// itself must not be passed. An array of 1 and none gives "array [int 1, none, ]".
inline std::string text_of(const ValuePtr& value)
{
    if (!value)
        return "none";
    if (auto* v = value_cast<ValueINT>(value))
        return fmt::format("int {}", v->value);
    if (auto* v = value_cast<ValueFLOAT>(value))
        return fmt::format("float {}", v->value);
    if (auto* v = value_cast<ValueSTRING>(value))
        return fmt::format("string '{}'", v->value);
    if (auto* v = value_cast<ValueARRAY>(value)) {
        std::string out = "array [";
        for (const ValuePtr& element : v->value)
            out += text_of(element) + ", ";
        return out + "]";
    }
    return com::type_name(value->type());
}

// Failures --------------------------------------------------------------------------------------

struct Failure {
    std::string kind; // as a traceback names it
    std::string message;
};
inline Failure type_error(std::string message) { return {"TYPE ERROR", std::move(message)}; }
inline Failure index_error(std::string message) { return {"INDEX ERROR", std::move(message)}; }
inline Failure null_error(std::string message) { return {"NULL ERROR", std::move(message)}; }
inline Failure math_error(std::string message) { return {"MATH ERROR", std::move(message)}; }

inline void expect_failure(const Failure& failure, const std::function<void()>& action)
{
    try {
        action();
        // Records the failure and carries on, so the rest of the test still runs.
        ADD_FAILURE() << "expected " << failure.kind << " \"" << failure.message << "\"";
    } catch (const ExecutionFailure& error) {
        // Kind and text must match exactly, down to a closing full stop. An exception of another
        // type isn't caught here and reaches the test framework.
        EXPECT_EQ(error.error_type(), failure.kind);
        EXPECT_EQ(std::string(error.what()), failure.message);
    }
}

// Checks only the type. The catch is by reference, so classes derived from Error pass as well; the
// message isn't looked at.
template <typename Error>
void expect_kind(const std::function<void()>& action)
{
    try {
        action();
        ADD_FAILURE() << "expected an error";
    } catch (const Error&) {
    } catch (const std::exception& other) {
        ADD_FAILURE() << "unexpected error: " << other.what();
    }
}

/// A failed precondition whose text names the check site `site` and ends in "Assumption failure.".
inline void expect_assumption(const std::string& site, const std::function<void()>& action)
{
    try {
        action();
        ADD_FAILURE() << "expected an assumption failure at " << site;
    } catch (const assumption_failure& failure) {
        const std::string text = failure.what();
        // A search, not a comparison: whatever stands before the closing bracket is ignored, but
        // the site must fill the braces completely.
        EXPECT_NE(text.find("]{" + site + "} : Assumption failure."), std::string::npos) << text;
    }
}

// The fixture ---------------------------------------------------------------------------------

class DataFixture : public ::testing::Test {
protected:
    // The number of statics and locals each test gets. Constants start out empty and grow in set.
    static constexpr std::size_t slot_count = 40;

    DataFixture()
    {
        // The tree is put together from the root down before the frame is pushed, so the script
        // already has its place in it when the frame refers to it.
        com::set_root(root_);
        root_->push_back(scripts_);
        script_ = new Script(script_name, "");
        scripts_->push_back(script_);
        program_ = std::make_shared<Program>();
        program_->statics.resize(slot_count);
        script_->set_program(program_);
        auto bytecode = std::make_shared<Bytecode>();
        bytecode->program = program_;
        bytecode->code.emplace_back();
        // ANY for each local, because tests put values of different types into the same slot.
        bytecode->locals.assign(slot_count, Type::ANY);
        // The frame belongs to the interpreter, so this pointer is good only until pop_frame.
        frame_ = &interpreter_->push_frame(*script_, bytecode, nullptr, true, slot_count);
    }

    ~DataFixture() override
    {
        // The frame refers to the script, so it goes before the tree is taken down. The
        // interpreter itself is a member and is destroyed after this body.
        interpreter_->pop_frame();
        root_->clear();
        com::set_root(nullptr);
        delete root_;
    }

    void set(Slot slot, ValuePtr value)
    {
        // Only constants and statics can grow: with no constants yet, setting c(0) resizes the
        // list to 1. For a local or parameter beyond the range slot_of throws.
        if (std::vector<ValuePtr>* program_slots = program_slots_of(slot.descriptor)) {
            if (program_slots->size() <= slot.index)
                program_slots->resize(slot.index + 1);
            // A resize may move the program's slots: the frame looks them up again.
            frame_->bind_slots();
        }
        // Replaces the pointer and not the payload, so other holders of the old object keep it
        // unchanged.
        slot_of(slot) = std::move(value);
    }

    // The reference is to the slot itself and shows later changes; copy the pointer to remember
    // what the slot held before a run.
    const ValuePtr& get(Slot slot) { return slot_of(slot); }

    /// Runs one instruction through its dispatch entry.
    void run(Opcode opcode, const std::vector<Slot>& operands)
    {
        Instruction instruction;
        instruction.opcode = opcode;
        // Indexes and descriptors are parallel lists: entry i of both describes operand i, in the
        // order the opcode expects.
        for (const Slot& slot : operands) {
            instruction.operands.push_back(slot.index);
            instruction.descriptors.push_back(slot.descriptor);
        }
        detail::dispatch_table()[opcode](*interpreter_, *frame_, instruction);
    }

    com::ContextItem* script_item() const { return script_; }

    /// The objects the slots hold and deep copies of their payloads.
    struct Snapshot {
        // Holding the pointers keeps the objects alive, so a new object can't turn up at an old
        // address and pass for the same one.
        std::vector<ValuePtr> objects;
        // Deep copies, because a write into a held object would otherwise change the record along
        // with it.
        std::vector<ValuePtr> payloads;
    };
    Snapshot snapshot(const std::vector<Slot>& slots)
    {
        Snapshot taken;
        for (const Slot& slot : slots) {
            taken.objects.push_back(get(slot));
            taken.payloads.push_back(get(slot) ? get(slot)->deep_copy() : nullptr);
        }
        return taken;
    }
    /// Each slot still holds the same object with the same payload.
    bool unchanged(const std::vector<Slot>& slots, const Snapshot& before)
    {
        // The slots must be those given to snapshot, in the same order, since entries are matched
        // by position.
        for (std::size_t i = 0; i < slots.size(); ++i)
            if (get(slots[i]) != before.objects[i] || !same_payload(get(slots[i]), before.payloads[i]))
                return false;
        return true;
    }

    Interpreter& interpreter() { return *interpreter_; }
    CallFrame& frame() { return *frame_; }

private:
    std::vector<ValuePtr>* program_slots_of(Descriptor descriptor)
    {
        switch (descriptor) {
        case Descriptor::CONSTANT:
            return &program_->constants;
        case Descriptor::STATIC:
            return &program_->statics;
        default:
            // Tells set that the slot isn't in the program, so there is nothing to grow.
            return nullptr;
        }
    }

    ValuePtr& slot_of(Slot slot)
    {
        // The descriptor's number is also the index into the frame's ranges, and those after PARAM
        // have no range.
        if (slot.descriptor > Descriptor::PARAM)
            throw std::out_of_range("a block names no slot");
        const SlotRange& slots = frame_->slots[static_cast<std::size_t>(slot.descriptor)];
        if (slot.index >= slots.size())
            throw std::out_of_range("the fixture has no such slot");
        return slots[slot.index];
    }

    // The destructor deletes only this folder, after clearing it; the other folder and the script
    // are handed to the tree.
    com::Folder* root_ = new com::Folder("root");
    com::Folder* scripts_ = new com::Folder("scripts");
    Script* script_ = nullptr;
    std::shared_ptr<Program> program_;
    // Held by pointer: its destructor may throw, which a test's destructor must not declare.
    std::unique_ptr<Interpreter> interpreter_ = std::make_unique<Interpreter>();
    CallFrame* frame_ = nullptr;
};

} // namespace scr::testing
