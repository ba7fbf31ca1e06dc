// The built-in methods on values: results as new values, argument counts, refusals and what
// each leaves in the result slot, sharing by push, and a result stored into the instance's slot.

#include <cmath>
#include <optional>

#include "data/data_fixture.hpp"

namespace {

using namespace scr::testing;
using com::Reflection::Type;

// Lays out the slots for a CALL_ANY on a built-in method: l(0) holds the instance, c(0) the method
// name, l(2) the result, and arguments start at l(10). `prepare` fills the slots and `call` or
// `call_with` then runs the instruction.
class MethodFixture : public DataFixture {
protected:
    // Arguments start well above the instance and result slots, so that adding arguments cannot
    // overlap l(0) or l(2).
    static constexpr int first_argument_slot = 10;

    /// Calls `method` through CALL_ANY on the instance in l(0), with the result into l(2) and
    /// the given arguments in l(10) onward.
    void call(const std::string& method, std::size_t arguments)
    {
        // The order is the one CALL_ANY reads: instance, method name, result, then arguments. With
        // two arguments the list is l(0), c(0), l(2), l(10), l(11).
        std::vector<Slot> operands{l(0), c(0), l(2)};
        for (std::size_t i = 0; i < arguments; ++i)
            operands.push_back(l(first_argument_slot + static_cast<int>(i)));
        call_with(method, operands);
    }

    // Runs CALL_ANY with exactly the operands given, which lets a test reuse one slot for two
    // roles, pass a constant as the instance or leave operands out. The name is written to c(0)
    // first, so the list must have c(0) in second place, and c(0) is overwritten by each call.
    void call_with(const std::string& method, const std::vector<Slot>& operands)
    {
        set(c(0), text(method));
        run(scr::Opcode::CALL_ANY, operands);
    }

    /// Puts the instance and the arguments in place and a string in the result slot, which it
    /// returns so that a test can tell whether the slot was replaced.
    ValuePtr prepare(const ValuePtr& instance, const std::vector<ValuePtr>& arguments)
    {
        set(l(0), instance);
        // A null argument is stored like any other, which is how the rows pass none.
        for (std::size_t i = 0; i < arguments.size(); ++i)
            set(l(first_argument_slot + static_cast<int>(i)), arguments[i]);
        // A string is a useful marker because no row expects a string as its result, and its
        // identity shows whether the slot was replaced or written in place.
        const ValuePtr former = text("former");
        set(l(2), former);
        return former;
    }
};

// One successful call: `arguments` go to l(10) onward in order, and `expected` is compared by
// payload, not by identity. `name` becomes part of the test name, so it must be unique within the
// suite and made of letters, digits and underscores.
struct MethodCase {
    const char* name;
    const char* method;
    ValuePtr instance;
    std::vector<ValuePtr> arguments;
    ValuePtr expected;
};

class Method : public MethodFixture, public ::testing::WithParamInterface<MethodCase> {};

// The result is a new value in operand 2; the former object there is left alone.
TEST_P(Method, DeliversANewValue)
{
    const MethodCase& row = GetParam();
    const ValuePtr former = prepare(row.instance, row.arguments);
    call(row.method, row.arguments.size());
    // A different pointer proves the slot was rebound; the next check proves that the old object
    // was not written to on the way.
    EXPECT_NE(get(l(2)), former);
    EXPECT_EQ(payload<ValueSTRING>(former), "former");
    EXPECT_TRUE(same_payload(get(l(2)), row.expected)) << text_of(get(l(2)));
}

// The rows pin down edge cases. The empty first name of an absolute path counts, so {"", "a", "b"}
// has size 3, and a none element counts in an array. A member whose value is none is still
// contained. Integer vectors give float results: (3, 4) has length 5 and normalizes to (0.6, 0.8).
// The vec3 length is the square root of 4 + 9 + 36, which is 7. copy accepts extra arguments, even
// none, where other methods refuse them.
INSTANTIATE_TEST_SUITE_P(
    Rows, Method,
    ::testing::Values(
        MethodCase{"size_of_string", "size", text("abc"), {}, integer(3)},
        MethodCase{"size_of_absolute_path", "size", path({"", "a", "b"}), {}, integer(3)},
        MethodCase{"size_of_bytes", "size", bytes({1}), {}, integer(1)},
        MethodCase{"size_of_array", "size", array({nullptr}), {}, integer(1)},
        MethodCase{"size_of_object", "size", object({{"a", integer(1)}, {"b", integer(2)}}), {}, integer(2)},
        MethodCase{"copy_ignores_arguments",
                   "copy",
                   vector(glm::vec3(1, 2, 3)),
                   {integer(1), nullptr},
                   vector(glm::vec3(1, 2, 3))},
        MethodCase{"keys", "keys", object({{"only", integer(1)}}), {}, array({text("only")})},
        MethodCase{"contains", "contains", object({{"a", nullptr}}), {text("a")}, boolean(true)},
        MethodCase{"contains_not", "contains", object({{"a", nullptr}}), {text("b")}, boolean(false)},
        MethodCase{"normalized_vec2i", "normalized", vector(glm::ivec2(3, 4)), {}, vector(glm::vec2(0.6f, 0.8f))},
        MethodCase{"normalized_vec3i", "normalized", vector(glm::ivec3(0, 0, -2)), {}, vector(glm::vec3(0, 0, -1))},
        MethodCase{"normalized_vec4", "normalized", vector(glm::vec4(0, 5, 0, 0)), {}, vector(glm::vec4(0, 1, 0, 0))},
        MethodCase{"magnitude_vec2i", "magnitude", vector(glm::ivec2(3, 4)), {}, real(5)},
        MethodCase{"magnitude_vec3", "magnitude", vector(glm::vec3(2, 3, 6)), {}, real(7)},
        MethodCase{
            "conjugate", "conjugate", quaternion(glm::quat(1, 2, 3, 4)), {}, quaternion(glm::quat(1, -2, -3, -4))},
        MethodCase{"inversed_mat3x3", "inversed", matrix(glm::mat3(4)), {}, matrix(glm::mat3(0.25f))},
        MethodCase{"inversed_mat4x4", "inversed", matrix(glm::mat4(2)), {}, matrix(glm::mat4(0.5f))}),
    [](const auto& info) { return std::string(info.param.name); });

// One refused call: `failure` is the expected error with its exact text, and `left_in_result`
// records how far the method got before failing, as seen in operand 2.
struct RefusalCase {
    const char* name;
    const char* method;
    ValuePtr instance;
    std::vector<ValuePtr> arguments;
    Failure failure;
    // NONE: operand 2 keeps its object; else it holds a new default of this type.
    Type left_in_result;
};

class MethodRefusal : public MethodFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Checks the error, that the instance is untouched, and what the result slot holds afterwards.
TEST_P(MethodRefusal, FailsLeavingTheResultSlotAsDocumented)
{
    const RefusalCase& row = GetParam();
    const ValuePtr former = prepare(row.instance, row.arguments);
    // Taken after `prepare`, which writes l(0), and before the call, so a change made by the
    // failing method would show.
    const auto before = snapshot({l(0)});
    expect_failure(row.failure, [&] { call(row.method, row.arguments.size()); });
    EXPECT_TRUE(unchanged({l(0)}, before));
    // NONE is a marker in the table, not a type expected in the slot: the very same object must
    // still be there.
    if (row.left_in_result == Type::NONE) {
        EXPECT_EQ(get(l(2)), former);
    } else {
        // Identity is checked first, as a new default object has to have replaced the string
        // before its payload means anything.
        ASSERT_NE(get(l(2)), former);
        EXPECT_TRUE(same_payload(get(l(2)), com::make_default_value(row.left_in_result)));
    }
}

// A wrong argument count or a none argument is refused before the result slot is touched, so those
// rows keep the former object. A wrong instance or key type is found later, when a default result
// is already in place: INT for size, BOOL for contains, FLOAT for magnitude. normalized and
// inversed leave a default of the instance's own type, for example QUAT for a quat and MAT3X3 for
// the singular matrix. The push and pop rows keep the slot in every case, since these methods
// deliver no result.
INSTANTIATE_TEST_SUITE_P(
    Rows, MethodRefusal,
    ::testing::Values(
        RefusalCase{"size_with_argument",
                    "size",
                    array({}),
                    {integer(1)},
                    type_error("array.size() takes 0 arguments but 1 were given."),
                    Type::NONE},
        RefusalCase{"size_of_int", "size", integer(4), {}, type_error("int doesn't have method size()."), Type::INT},
        RefusalCase{
            "keys_of_array", "keys", array({}), {}, type_error("array doesn't have method keys()."), Type::ARRAY},
        RefusalCase{"keys_with_argument",
                    "keys",
                    object({}),
                    {nullptr},
                    type_error("object.keys() takes 0 arguments but 1 were given."),
                    Type::NONE},
        RefusalCase{"contains_without_key",
                    "contains",
                    object({}),
                    {},
                    type_error("object.contains(string) takes 1 argument but 0 were given."),
                    Type::NONE},
        RefusalCase{
            "contains_none_key", "contains", object({}), {nullptr}, null_error("The tested key is none."), Type::NONE},
        RefusalCase{"contains_int_key",
                    "contains",
                    object({}),
                    {integer(5)},
                    type_error("Can't implicitly cast from int to string."),
                    Type::BOOL},
        RefusalCase{"contains_on_string",
                    "contains",
                    text("a"),
                    {text("a")},
                    type_error("string doesn't have method contains(string)."),
                    Type::BOOL},
        RefusalCase{"normalized_quat",
                    "normalized",
                    quaternion(glm::quat(1, 0, 0, 0)),
                    {},
                    type_error("quat doesn't have method normalized()."),
                    Type::QUAT},
        RefusalCase{"normalized_with_argument",
                    "normalized",
                    vector(glm::vec2(1)),
                    {real(1)},
                    type_error("vec2.normalized() takes 0 arguments but 1 were given."),
                    Type::NONE},
        RefusalCase{"magnitude_quat",
                    "magnitude",
                    quaternion(glm::quat(1, 0, 0, 0)),
                    {},
                    type_error("quat doesn't have method magnitude()."),
                    Type::FLOAT},
        RefusalCase{"magnitude_of_string",
                    "magnitude",
                    text("x"),
                    {},
                    type_error("string doesn't have method magnitude()."),
                    Type::FLOAT},
        RefusalCase{"conjugate_of_vec4",
                    "conjugate",
                    vector(glm::vec4(1)),
                    {},
                    type_error("vec4 doesn't have method conjugate()."),
                    Type::QUAT},
        RefusalCase{"inversed_singular",
                    "inversed",
                    matrix(glm::mat3(0)),
                    {},
                    math_error("Tried to invert matrix with 0 determinant."),
                    Type::MAT3X3},
        RefusalCase{"inversed_of_int",
                    "inversed",
                    integer(2),
                    {},
                    type_error("int doesn't have method inversed()."),
                    Type::INT},
        RefusalCase{"inversed_with_argument",
                    "inversed",
                    matrix(glm::mat4(1)),
                    {integer(0), integer(1)},
                    type_error("mat4x4.inversed() takes 0 arguments but 2 were given."),
                    Type::NONE},
        RefusalCase{"push_none", "push", array({}), {nullptr}, null_error("The pushed element is none."), Type::NONE},
        RefusalCase{"push_without_element",
                    "push",
                    array({}),
                    {},
                    type_error("array.push(any) takes 1 arguments but 0 were given."),
                    Type::NONE},
        RefusalCase{"push_on_string",
                    "push",
                    text("s"),
                    {integer(1)},
                    type_error("string doesn't have method push(any)."),
                    Type::NONE},
        RefusalCase{"pop_with_argument",
                    "pop",
                    array({integer(1)}),
                    {integer(1)},
                    type_error("array.pop() takes 0 arguments but 1 were given."),
                    Type::NONE},
        RefusalCase{
            "pop_on_object", "pop", object({}), {}, type_error("object doesn't have method pop()."), Type::NONE},
        RefusalCase{"pop_empty", "pop", array({}), {}, index_error("Can't pop from an empty array."), Type::NONE}),
    [](const auto& info) { return std::string(info.param.name); });

// Holds the tests that need more than one call, shared objects or an unusual operand list, which
// the tables cannot express.
class Methods : public MethodFixture {};

// copy is shallow: the array is a new object, but its element is the same pointer, so changing
// that element in place would show through both arrays.
TEST_F(Methods, CopyOfAnArraySharesItsElements)
{
    const ValuePtr element = integer(1);
    set(l(0), array({element}));
    call("copy", 0);
    ASSERT_NE(get(l(2)), get(l(0)));
    EXPECT_EQ(payload<ValueARRAY>(get(l(2))).at(0), element);
}

// push stores the pointer from l(10), not a copy of the vector. Neither push nor pop writes to
// operand 2, so the string placed there survives both calls.
TEST_F(Methods, PushSharesTheElementAndPopDeliversNothing)
{
    set(l(0), array({}));
    set(l(2), text("kept"));
    set(l(10), vector(glm::vec3(0, 3, 4)));
    call("push", 1);
    EXPECT_EQ(payload<ValueSTRING>(get(l(2))), "kept");
    // Changes the vector in place through the argument slot; the array must then show x as 9
    // instead of 0.
    payload<ValueVEC3>(get(l(10))).x = 9;
    EXPECT_EQ(payload<ValueVEC3>(payload<ValueARRAY>(get(l(0))).at(0)).x, 9);
    call("pop", 0);
    EXPECT_TRUE(payload<ValueARRAY>(get(l(0))).empty());
    EXPECT_EQ(payload<ValueSTRING>(get(l(2))), "kept");
}

// v = v.normalized(): the variable gets the unit vector, the old object stays for its holders.
TEST_F(Methods, AResultIntoTheInstancesSlotLeavesTheOldObject)
{
    // This extra pointer stands for another holder of the object, and keeps it alive once l(0) is
    // rebound.
    const ValuePtr original = vector(glm::vec2(0, 2));
    set(l(0), original);
    // Slot l(0) is both instance and result. The method must read (0, 2) before the slot is
    // replaced, and must put (0, 1) into a new object rather than into the old one.
    call_with("normalized", {l(0), c(0), l(0)});
    EXPECT_NE(get(l(0)), original);
    EXPECT_EQ(payload<ValueVEC2>(get(l(0))), glm::vec2(0, 1));
    EXPECT_EQ(payload<ValueVEC2>(original), glm::vec2(0, 2));
}

// Normalizing divides by the length, and with length 0 each component becomes 0 times infinity,
// which is NaN. No script error is raised for it.
TEST_F(Methods, ZeroVectorsNormaliseToNaN)
{
    set(l(0), vector(glm::vec3(0)));
    call("normalized", 0);
    EXPECT_TRUE(std::isnan(payload<ValueVEC3>(get(l(2))).y));
}

// Methods that change their instance reject a constant slot, while reading methods such as size do
// not have to. c(1) is used because c(0) carries the method name.
TEST_F(Methods, PushAndPopRefuseAConstantInstance)
{
    set(c(1), array({integer(1)}));
    set(l(10), integer(2));
    expect_kind<InvalidInstructionError>([&] { call_with("push", {c(1), c(0), l(2), l(10)}); });
    expect_kind<InvalidInstructionError>([&] { call_with("pop", {c(1), c(0), l(2)}); });
    // One element left shows that the push was refused before appending and the pop before
    // removing.
    EXPECT_EQ(payload<ValueARRAY>(get(c(1))).size(), 1u);
}

// Without a third operand there is no result slot, and the failure is an assumption of the handler
// rather than a script error. The expected strings name the function whose check fails: size ends
// in the SIZE_ANY handler and copy in the COPY_VAL_ANY handler, so renaming those breaks this
// test.
TEST_F(Methods, FewerThanThreeOperandsFailTheMethodsCheck)
{
    set(l(0), text("abc"));
    expect_assumption("scr::Interpreter::execute_SIZE_ANY::<lambda_1>::operator ()", [&] {
        call_with("size", {l(0), c(0)});
    });
    expect_assumption("scr::Interpreter::execute_COPY_VAL_ANY::<lambda_1>::operator ()", [&] {
        call_with("copy", {l(0), c(0)});
    });
}

// Names match byte for byte: a different letter case is no built-in method.
TEST_F(Methods, NamesMatchExactly)
{
    set(l(0), array({}));
    set(l(2), integer(1));
    // For an unknown name the message carries the bare name, without the parameter list that known
    // methods show, and the result slot is left alone.
    expect_failure(type_error("array doesn't have method Size."), [&] { call("Size", 0); });
    EXPECT_EQ(payload<ValueINT>(get(l(2))), 1);
}

} // namespace
