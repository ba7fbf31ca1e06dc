// EQ and NE, typed and run-time typed: exact float rule, deep comparison of arrays and
// objects, common types through implicit casts, check order, and containers that hold
// themselves.

#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "data/data_fixture.hpp"

namespace {

using namespace scr::testing;
using scr::Opcode;

// Runs single equality instructions on values placed in slots and checks the bool left in the
// destination. The two parameterised suites feed operand pairs to one test, which runs each pair
// as EQ and again as NE. Behaviour that does not fit a row, such as refusals, the order of checks,
// cycles and depth, has its own tests on a second fixture. Tests that build cyclic containers must
// clear them before they end, because shared ownership alone would never free them. The NaN here
// serves the rows that show a value unequal to itself.
const float nan = std::numeric_limits<float>::quiet_NaN();

// NE of each type sits at a fixed distance after EQ of the same type.
Opcode negation_of(Opcode eq)
{
    // Holds only while the NE opcodes are listed in the same order as the EQ ones. An opcode added
    // to just one of the two groups would make rows run the wrong instruction.
    return static_cast<Opcode>(static_cast<int>(eq) + static_cast<int>(Opcode::NE_BOOL) -
                               static_cast<int>(Opcode::EQ_BOOL));
}

struct EqualityCase {
    // Becomes the suffix of the test's name, so it must be unique within its suite and use only
    // letters, digits and underscores.
    const char* name;
    Opcode opcode; // the EQ form; its NE form is run as well
    ValuePtr a;
    ValuePtr b;
    // The answer of EQ. NE must give the exact opposite, also for NaN: two NaNs are unequal, so NE
    // writes true.
    bool equal;
};

// DataFixture already brings the gtest base class, so only the parameter interface is added;
// TestWithParam would bring a second copy of that base.
class Equality : public DataFixture, public ::testing::WithParamInterface<EqualityCase> {};

// The destination's own bool takes the result, and a second holder of it sees the change.
TEST_P(Equality, WritesTheResultInPlace)
{
    const EqualityCase& row = GetParam();
    set(l(1), row.a);
    set(l(2), row.b);
    for (const bool negated : {false, true}) {
        // Starts from the opposite of the expected answer, so an instruction that writes nothing
        // fails. For an equal pair under EQ the answer is true and the slot starts as false.
        const ValuePtr destination = boolean(!(row.equal != negated));
        set(l(0), destination);
        set(l(3), destination);
        run(negated ? negation_of(row.opcode) : row.opcode, {l(0), l(1), l(2)});
        // Compares pointers: the slot must still hold the very object put there, not a new bool
        // with the right value.
        EXPECT_EQ(get(l(0)), destination);
        EXPECT_EQ(payload<ValueBOOL>(get(l(3))), row.equal != negated) << (negated ? "NE" : "EQ");
    }
}

// Two separate items with the same name, so the item rows can tell identity from equal names: the
// first equals itself but not the second.
com::ContextItem* first_item = new com::Folder("x");
com::ContextItem* second_item = new com::Folder("x");

// Gives one array object to both operands of the array_nan_itself row. The expected answer is
// false, which rules out a shortcut that calls two equal pointers equal without looking at the
// elements.
ValuePtr self_array()
{
    // Static, so both calls in the row return the same pointer; without it each call would build
    // its own array.
    static const ValuePtr value = array({real(nan)});
    return value;
}

// The operands have the opcode's own type and are compared exactly. A single NaN component makes
// whole vectors unequal, -0.0 equals 0.0, and 1.0 differs from 1.000001. A quaternion differs from
// its negation although both describe the same rotation, and a string of three bytes ending in
// zero differs from "ab".
INSTANTIATE_TEST_SUITE_P(
    Typed, Equality,
    ::testing::Values(
        EqualityCase{"bool", Opcode::EQ_BOOL, boolean(true), boolean(true), true},
        EqualityCase{"int", Opcode::EQ_INT, integer(-3), integer(3), false},
        EqualityCase{"float_nan", Opcode::EQ_FLOAT, real(nan), real(nan), false},
        EqualityCase{"float_signed_zero", Opcode::EQ_FLOAT, real(0.0f), real(-0.0f), true},
        EqualityCase{"float_no_tolerance", Opcode::EQ_FLOAT, real(1.0f), real(1.000001f), false},
        EqualityCase{"vec2i", Opcode::EQ_VEC2I, vector(glm::ivec2(1, 2)), vector(glm::ivec2(1, 2)), true},
        EqualityCase{"vec3i", Opcode::EQ_VEC3I, vector(glm::ivec3(1, 2, 3)), vector(glm::ivec3(1, 2, 4)), false},
        EqualityCase{"vec2", Opcode::EQ_VEC2, vector(glm::vec2(0.5f, -0.0f)), vector(glm::vec2(0.5f, 0.0f)), true},
        EqualityCase{"vec3_one_nan", Opcode::EQ_VEC3, vector(glm::vec3(1, nan, 3)), vector(glm::vec3(1, nan, 3)),
                     false},
        EqualityCase{"vec4", Opcode::EQ_VEC4, vector(glm::vec4(1, 2, 3, 4)), vector(glm::vec4(1, 2, 3, 4)), true},
        EqualityCase{"mat3x3", Opcode::EQ_MAT3X3, matrix(glm::mat3(2.0f)), matrix(glm::mat3(2.0f)), true},
        EqualityCase{"mat4x4", Opcode::EQ_MAT4X4, matrix(glm::mat4(1.0f)), matrix(glm::mat4(1.00001f)), false},
        EqualityCase{"quat_negated", Opcode::EQ_QUAT, quaternion(glm::quat(1, 2, 3, 4)),
                     quaternion(glm::quat(-1, -2, -3, -4)), false},
        EqualityCase{"string_trailing_zero", Opcode::EQ_STRING, text(std::string("ab\0", 3)), text("ab"), false},
        EqualityCase{"bytes", Opcode::EQ_BYTES, bytes({0, 255}), bytes({0, 255}), true},
        EqualityCase{"path", Opcode::EQ_PATH, path({"a", "b"}), path({"a", "b"}), true},
        EqualityCase{"path_absolute", Opcode::EQ_PATH, path({"", "a"}), path({"a"}), false},
        EqualityCase{"item_same", Opcode::EQ_ITEM, item(first_item), item(first_item), true},
        EqualityCase{"item_same_name", Opcode::EQ_ITEM, item(first_item), item(second_item), false},
        EqualityCase{"item_both_null", Opcode::EQ_ITEM, item(nullptr), item(nullptr), true}),
    [](const auto& info) { return std::string(info.param.name); });

// An int meets a float as a float: 16777217 has no exact float and rounds to 16777216, so that row
// is equal, while 1 against 1.5 is unequal in both orders because the float is not cut to an int.
// A bool does not match a number. The array_opcode_ints row shows that EQ_ARRAY also accepts
// operands that are not arrays, and the last row that the casts apply inside nested containers.
INSTANTIATE_TEST_SUITE_P(
    RunTime, Equality,
    ::testing::Values(
        EqualityCase{"int_float", Opcode::EQ_ANY, integer(1), real(1.0f), true},
        EqualityCase{"int_float_fraction", Opcode::EQ_ANY, integer(1), real(1.5f), false},
        EqualityCase{"float_fraction_int", Opcode::EQ_ANY, real(1.5f), integer(1), false},
        EqualityCase{"int_nearest_float", Opcode::EQ_ANY, integer(16777217), real(16777216.0f), true},
        EqualityCase{"bool_int", Opcode::EQ_ANY, boolean(true), integer(1), false},
        EqualityCase{"float_bool", Opcode::EQ_ANY, real(1.0f), boolean(true), false},
        EqualityCase{"string_path", Opcode::EQ_ANY, text("a/b"), path({"a", "b"}), true},
        EqualityCase{"path_string", Opcode::EQ_ANY, path({"a", "b"}), text("a/b"), true},
        EqualityCase{"string_bytes", Opcode::EQ_ANY, text("a"), bytes({'a'}), false},
        EqualityCase{"vec2i_vec2", Opcode::EQ_ANY, vector(glm::ivec2(1, 2)), vector(glm::vec2(1, 2)), true},
        EqualityCase{"vec3_vec3i", Opcode::EQ_ANY, vector(glm::vec3(1, 2, 3)), vector(glm::ivec3(1, 2, 3)), true},
        EqualityCase{"vec2_vec3", Opcode::EQ_ANY, vector(glm::vec2(0)), vector(glm::vec3(0)), false},
        EqualityCase{"int_string", Opcode::EQ_ANY, integer(1), text("1"), false},
        EqualityCase{"array_object", Opcode::EQ_ANY, array({}), object({}), false},
        EqualityCase{"arrays_by_index", Opcode::EQ_ARRAY, array({integer(1), integer(2)}),
                     array({integer(2), integer(1)}), false},
        EqualityCase{"arrays_int_float", Opcode::EQ_ARRAY, array({integer(1)}), array({real(1.0f)}), true},
        EqualityCase{"arrays_empty", Opcode::EQ_ARRAY, array({}), array({}), true},
        EqualityCase{"arrays_lengths", Opcode::EQ_ARRAY, array({integer(1)}), array({integer(1), integer(1)}), false},
        EqualityCase{"array_opcode_ints", Opcode::EQ_ARRAY, integer(4), integer(4), true},
        EqualityCase{"arrays_none_none", Opcode::EQ_ANY, array({nullptr}), array({nullptr}), true},
        EqualityCase{"arrays_none_zero", Opcode::EQ_ANY, array({nullptr}), array({integer(0)}), false},
        EqualityCase{"array_nan_itself", Opcode::EQ_ANY, self_array(), self_array(), false},
        EqualityCase{"objects_extra_member", Opcode::EQ_OBJECT, object({{"a", integer(1)}}),
                     object({{"a", integer(1)}, {"b", integer(2)}}), false},
        EqualityCase{"objects_missing_member", Opcode::EQ_OBJECT, object({{"a", integer(1)}, {"b", integer(2)}}),
                     object({{"a", integer(1)}}), false},
        EqualityCase{"objects_any_order", Opcode::EQ_OBJECT, object({{"a", integer(1)}, {"b", integer(2)}}),
                     object({{"b", integer(2)}, {"a", integer(1)}}), true},
        EqualityCase{"objects_other_name", Opcode::EQ_OBJECT, object({{"a", integer(1)}}), object({{"b", integer(1)}}),
                     false},
        EqualityCase{"objects_nested", Opcode::EQ_OBJECT, object({{"a", array({integer(1)})}}),
                     object({{"a", array({real(1.0f)})}}), true}),
    [](const auto& info) { return std::string(info.param.name); });

class EqualityChecks : public DataFixture {};

// Slot l(1) is left unset and so reads as none. Swapping the operands moves it from first to
// second, and the message must follow.
TEST_F(EqualityChecks, NoneOperandsAreRefusedAndTheDestinationKept)
{
    set(l(0), boolean(true));
    set(l(2), integer(1));
    // Taken before the failing runs, to prove afterwards that neither wrote to the destination.
    const auto before = snapshot({l(0)});
    expect_failure(null_error("The first operand value is none"), [&] { run(Opcode::EQ_ANY, {l(0), l(1), l(2)}); });
    expect_failure(null_error("The second operand value is none"), [&] { run(Opcode::NE_ANY, {l(0), l(2), l(1)}); });
    EXPECT_TRUE(unchanged({l(0)}, before));
}

// EQ checks the destination's type before the operands, NE after them.
TEST_F(EqualityChecks, DestinationChecksComeInTheirOrder)
{
    set(l(2), integer(1));
    // The destination l(0) is still unset here, which trips the first of the two destination
    // checks.
    expect_assumption("scr::Interpreter::execute_EQ_ANY::<lambda_1>::operator ()", [&] {
        run(Opcode::EQ_ANY, {l(0), l(2), l(2)});
    });
    // The expected name is that of the NE_ANY handler although the opcode is NE_OBJECT: the object
    // form shares its checks.
    expect_assumption("scr::Interpreter::execute_NE_ANY::<lambda_1>::operator ()", [&] {
        run(Opcode::NE_OBJECT, {l(0), l(2), l(2)});
    });
    set(l(0), integer(0));
    // Two things are wrong at once, an int destination and a none first operand. EQ reports the
    // destination, which shows that its type is checked first.
    expect_assumption("scr::Interpreter::execute_EQ_ANY::<lambda_2>::operator ()", [&] {
        run(Opcode::EQ_ARRAY, {l(0), l(1), l(2)});
    });
    // The same two faults under NE: now the none operand is reported.
    expect_failure(null_error("The first operand value is none"), [&] { run(Opcode::NE_ANY, {l(0), l(1), l(2)}); });
    // With both operands present, NE gets as far as the destination's type.
    expect_assumption("scr::Interpreter::execute_NE_ANY::<lambda_2>::operator ()", [&] {
        run(Opcode::NE_ANY, {l(0), l(2), l(2)});
    });
}

// A four-component int vector has no equality, and that must surface as a failed invariant rather
// than as a false answer.
TEST_F(EqualityChecks, TypesWithoutEqualityFailTheInvariant)
{
    set(l(0), boolean(false));
    // Tried bare and inside an array, so the failure is also reached while elements are being
    // compared.
    for (const ValuePtr& value : {vector(glm::ivec4(1)), array({vector(glm::ivec4(1))})}) {
        set(l(1), value);
        set(l(2), value->deep_copy());
        try {
            run(Opcode::EQ_ANY, {l(0), l(1), l(2)});
            ADD_FAILURE() << "expected an invariant failure";
        } catch (const invariant_failure& failure) {
            const std::string message = failure.what();
            // Searched for as a substring, so the text before the closing bracket does not matter.
            // The lambda's number does: it is part of the expected text.
            EXPECT_NE(message.find(
                          "]{scr::Interpreter::equal_values::<lambda_2>::operator ()} : Unreachable location reached."),
                      std::string::npos)
                << message;
        }
    }
}

TEST_F(EqualityChecks, TypedFormsCheckTheirOperands)
{
    set(l(0), boolean(false));
    set(l(1), integer(1));
    set(l(2), real(1.0f));
    // No implicit cast happens here: the typed form refuses int against float, a pair that EQ_ANY
    // would compare.
    expect_kind<TypeError>([&] { run(Opcode::EQ_INT, {l(0), l(1), l(2)}); });
    expect_kind<NullError>([&] { run(Opcode::NE_STRING, {l(0), l(3), l(3)}); });
    set(c(0), boolean(false));
    // The destination is a constant. It is refused although it holds a bool, in the typed form and
    // in the run-time typed one below.
    expect_kind<InvalidInstructionError>([&] { run(Opcode::EQ_INT, {c(0), l(1), l(1)}); });
    expect_kind<InvalidInstructionError>([&] { run(Opcode::EQ_ANY, {c(0), l(1), l(1)}); });
    // Comparing l(1) with itself would have written true, so the remaining false shows that the
    // constant was not touched.
    EXPECT_FALSE(payload<ValueBOOL>(get(c(0))));
}

// Sharing lets a container hold itself; comparing it must end with a script error, not a
// native stack overflow.
TEST_F(EqualityChecks, ContainersHoldingThemselvesRaiseRecursionError)
{
    auto self = std::make_shared<ValueARRAY>();
    self->value.push_back(self);
    auto other = std::make_shared<ValueARRAY>();
    other->value.push_back(other);
    auto member = std::make_shared<ValueOBJECT>();
    member->value["me"] = member;
    set(l(0), boolean(true));
    // Covers one array against itself, two distinct arrays that each hold themselves, and an
    // object that is its own member. The first pair must fail as well, so identity does not end
    // the comparison early.
    for (const auto& [a, b] : {std::pair<ValuePtr, ValuePtr>{self, self}, {self, other}, {member, member}}) {
        set(l(1), a);
        set(l(2), b);
        expect_failure({"RECURSION ERROR", "Cannot compare a container that contains itself."}, [&] {
            run(Opcode::EQ_ANY, {l(0), l(1), l(2)});
        });
    }
    EXPECT_TRUE(payload<ValueBOOL>(get(l(0))));
    // Each container owns a pointer to itself, so its count cannot reach zero until its contents
    // are cleared.
    self->value.clear();
    other->value.clear();
    member->value.clear();
}

// A cycle may pass through containers that only their predecessor in the cycle holds; the
// comparison must still find it, whatever the two sides' cycle lengths.
TEST_F(EqualityChecks, CyclesThroughSingleHeldContainersRaiseRecursionError)
{
    // x -> y -> x with y held by x alone; a top array leading into such a cycle; a self-holder.
    const auto two_cycle = [] {
        auto x = std::make_shared<ValueARRAY>();
        x->value.push_back(array({x}));
        return x;
    };
    // Here first holds an array that holds an array that holds first, a cycle of three. The
    // returned top array lies outside it, so the walk goes through a container that never comes
    // round again.
    const auto entered_cycle = [] {
        auto first = std::make_shared<ValueARRAY>();
        first->value.push_back(array({array({first})}));
        return array({first});
    };
    const auto self = [] {
        auto x = std::make_shared<ValueARRAY>();
        x->value.push_back(x);
        return x;
    };
    std::vector<ValuePtr> made;
    set(l(0), boolean(true));
    // The lengths differ on purpose. With a self-holder against the cycle of two, the left side
    // repeats at every level but the pair of both sides only at every second one; with the entered
    // cycle against a self-holder, the pair first recurs three levels after the cycle is entered.
    for (const auto& [a, b] : {std::pair<ValuePtr, ValuePtr>{two_cycle(), two_cycle()},
                               {entered_cycle(), entered_cycle()},
                               {self(), two_cycle()},
                               {entered_cycle(), self()}}) {
        // The next round overwrites both slots, so these pointers are what still leads to the
        // cycles when they are broken below.
        made.push_back(a);
        made.push_back(b);
        set(l(1), a);
        set(l(2), b);
        expect_failure({"RECURSION ERROR", "Cannot compare a container that contains itself."}, [&] {
            run(Opcode::EQ_ANY, {l(0), l(1), l(2)});
        });
    }
    EXPECT_TRUE(payload<ValueBOOL>(get(l(0))));
    // Break the cycles so the values are freed.
    std::vector<ValuePtr> open{made};
    // Ends although the graph is cyclic, because a container met again is already empty. For the
    // cycle of two: x is taken, y queued and x cleared; y is taken, x queued and y cleared; x
    // comes back with nothing to queue.
    while (!open.empty()) {
        // Held by value: once popped, this may be the last owner of the container whose elements
        // are used below.
        const ValuePtr value = open.back();
        open.pop_back();
        // The cast is unchecked, which is fine only while the cycles above are built from nothing
        // but arrays.
        auto& elements = std::static_pointer_cast<ValueARRAY>(value)->value;
        for (const ValuePtr& element : elements)
            open.push_back(element);
        elements.clear();
    }
}

// Wraps the integer 7 in the given number of arrays: nested(2) is [[7]], and nested(0) is the
// plain integer.
ValuePtr nested(std::size_t depth)
{
    ValuePtr value = integer(7);
    for (std::size_t i = 0; i < depth; ++i)
        value = array({value});
    return value;
}

// Fixes the bound only between two depths: 1000 levels must still compare and 100000 must not. The
// operands come from separate calls, so they share no array.
TEST_F(EqualityChecks, NestingIsBoundedButNotRefusedBelowTheBound)
{
    set(l(0), boolean(false));
    set(l(1), nested(1000));
    set(l(2), nested(1000));
    run(Opcode::EQ_ANY, {l(0), l(1), l(2)});
    EXPECT_TRUE(payload<ValueBOOL>(get(l(0))));
    set(l(1), nested(100000));
    set(l(2), nested(100000));
    // Nothing here is cyclic, so the error must be the one about depth and not the one about a
    // container that contains itself.
    expect_failure({"RECURSION ERROR", "Maximum recursion depth exceeded."}, [&] {
        run(Opcode::EQ_ANY, {l(0), l(1), l(2)});
    });
}

} // namespace
