/*
 * Checks reflected functions: records with a name, a signature of type codes, a result flag and a
 * callable that works on a vector of shared values. When there is a result it takes slot 0 and the
 * parameters follow, and make_arguments builds that layout. invoke() compares the vector with the
 * signature before it runs the callable, and callables made by bind() check their slots again.
 * Some bound functions also get a scalar entry that takes raw payloads. FunctionTable adds the
 * lookup by name.
 */
#include <gtest/gtest.h>

#include "com/reflection/bind.hpp"
#include "com/reflection/function.hpp"

using namespace com::Reflection;

namespace {

// Runs the action and returns the text of its TypeError, or a marker when it throws none. Other
// exceptions pass through and fail the test.
std::string message_of(const std::function<void()>& action)
{
    try {
        action();
    } catch (const TypeError& error) {
        return error.what();
    }
    return "(no TypeError)";
}

Function scale_function()
{
    // Result VEC3, parameters VEC3 and FLOAT, read by hand through the checked slots.
    Function function{"scale", {Type::VEC3, Type::VEC3, Type::FLOAT}, true, [](Arguments& arguments) {
                          // The count is checked before any slot is read, so a vector that is too
                          // short is reported by its length and not by a missing slot.
                          require_slots(arguments, 3);
                          slot_value<ValueVEC3>(arguments, 0) =
                              slot_value<ValueVEC3>(arguments, 1) * slot_value<ValueFLOAT>(arguments, 2);
                      }};
    return function;
}

TEST(Function, DefaultRecordIsEmpty)
{
    const Function function;
    EXPECT_TRUE(function.name.empty());
    EXPECT_TRUE(function.signature.empty());
    EXPECT_FALSE(function.returns);
    // A record without a callable can exist. It is refused when it is invoked, not when it is
    // made.
    EXPECT_FALSE(static_cast<bool>(function.call));
}

TEST(Function, ConcreteResultIsWrittenIntoTheCallersValue)
{
    const Function function = scale_function();
    // Two parameters are passed and three slots come back, because the result slot is put in
    // front.
    Arguments arguments = make_arguments(function, {make_value(glm::vec3(1, 2, 3)), make_value(2.0f)});
    ASSERT_EQ(arguments.size(), 3u);
    // A second reference to the result value is kept, to tell writing into it apart from replacing
    // it.
    const ValuePtr result = arguments[0];
    ASSERT_NE(value_cast<ValueVEC3>(result), nullptr);
    invoke(function, arguments);
    // Still the same value object: the call changed its payload, and (1, 2, 3) times 2 gave (2, 4,
    // 6).
    EXPECT_EQ(arguments[0], result);
    EXPECT_EQ(value_cast<ValueVEC3>(result)->value, glm::vec3(2, 4, 6));
}

TEST(Function, AnyResultReplacesTheEmptySlot)
{
    const Function function = bind("pick", [](bool first, ValuePtr a, ValuePtr b) { return first ? a : b; });
    EXPECT_EQ(function.signature, (std::vector<Type>{Type::ANY, Type::BOOL, Type::ANY, Type::ANY}));
    const ValuePtr a = make_value("a");
    Arguments arguments = make_arguments(function, {make_value(true), a, make_value(2)});
    // For an ANY result no type is known beforehand, so the slot starts empty.
    EXPECT_EQ(arguments[0], nullptr);
    invoke(function, arguments);
    // The slot now shares the very value that was passed as a, not a copy of it.
    EXPECT_EQ(arguments[0], a);
}

TEST(Function, VectorLengthFollowsTheSignature)
{
    const Function getter = bind("get", [] { return 5; });
    const Function action = bind("touch", [] {});
    // The signature counts the result, so a getter without parameters still has one slot and an
    // action without parameters has none.
    EXPECT_EQ(getter.signature, std::vector<Type>{Type::INT});
    EXPECT_TRUE(getter.returns);
    EXPECT_TRUE(action.signature.empty());
    EXPECT_FALSE(action.returns);
    Arguments one = make_arguments(getter);
    Arguments none = make_arguments(action);
    EXPECT_EQ(one.size(), 1u);
    EXPECT_TRUE(none.empty());
    invoke(getter, one);
    invoke(action, none);
    EXPECT_EQ(value_cast<ValueINT>(one[0])->value, 5);
}

TEST(Function, MismatchingVectorsAreRefusedBeforeTheCall)
{
    int calls = 0;
    const Function function = bind("count", [&calls](float, const std::string&) { ++calls; });
    // The count is tested before the types, and an empty pointer counts as type "none". Params are
    // numbered from 0, without a result slot here.
    const std::vector<std::pair<Arguments, std::string>> cases = {
        {{make_value(1.0f)}, "Function count requires 2 arguments but 1 given."},
        {{make_value(1.0f), make_value("x"), make_value(1)}, "Function count requires 2 arguments but 3 given."},
        {{make_value(1), make_value("x")}, "Function count. Param 0 expected to be float but int found."},
        {{make_value(1.0f), nullptr}, "Function count. Param 1 expected to be string but none found."},
    };
    // Each case is copied out of the const table, because invoke() and call take a vector they may
    // write to.
    for (auto [arguments, expected] : cases) {
        EXPECT_EQ(message_of([&] { invoke(function, arguments); }), expected);
        // The callable checks on its own as well, for callers that skip invoke.
        EXPECT_NE(message_of([&] { function.call(arguments); }), "(no TypeError)") << expected;
    }
    // The body counts its runs, so zero shows that all the refusals came first, also for the
    // direct calls.
    EXPECT_EQ(calls, 0);

    const Function getter = bind("get", [] { return 5; });
    Arguments wrong_result{make_value(1.0f)};
    // invoke() speaks of the result, while the callable on its own knows only slots and reports
    // the same mismatch as Argument 0.
    EXPECT_EQ(message_of([&] { invoke(getter, wrong_result); }),
              "Function get. Result expected to be int but float found.");
    EXPECT_EQ(message_of([&] { getter.call(wrong_result); }), "Argument 0 expected to be int but float found.");
    // A refused call leaves the caller's vector as it was.
    EXPECT_EQ(value_cast<ValueFLOAT>(wrong_result[0])->value, 1.0f);
}

TEST(Function, HandWrittenCallablesReadOnlyCheckedSlots)
{
    const Function function = scale_function();
    // The first case fails in require_slots, and the other two when slot_value finds a value of
    // another type or none at all. The messages don't name the function, because the slot helpers
    // see only the vector.
    const std::vector<std::pair<Arguments, std::string>> cases = {
        {{make_value(glm::vec3(0)), make_value(glm::vec3(1))}, "Function requires 3 arguments but 2 given."},
        {{make_value(glm::vec3(0)), make_value(glm::vec2(1)), make_value(1.0f)},
         "Argument 1 expected to be vec3 but vec2 found."},
        {{nullptr, make_value(glm::vec3(1)), make_value(1.0f)}, "Argument 0 expected to be vec3 but none found."},
    };
    for (auto [arguments, expected] : cases)
        EXPECT_EQ(message_of([&] { function.call(arguments); }), expected);
    Arguments empty;
    // slot() checks the index itself, so a callable that skips require_slots still gets a
    // TypeError and no read past the end.
    EXPECT_EQ(message_of([&] { (void)slot<ValueINT>(empty, 0); }), "Argument 0 is missing: 0 arguments given.");
}

TEST(Function, ItemSlots)
{
    // Slot 0 has the right type but holds a null item, and slot 1 has the wrong type. The two are
    // different failures.
    Arguments arguments{std::make_shared<ValueITEM>(), make_value(1)};
    // For callables to which a null item is a valid argument. slot_item is the variant that
    // refuses it.
    EXPECT_EQ(slot_item_or_null(arguments, 0), nullptr);
    EXPECT_THROW(slot_item(arguments, 0), NullError);
    try {
        slot_item(arguments, 0);
    } catch (const NullError& error) {
        EXPECT_STREQ(error.what(), "Item is null.");
    }
    // A wrong type is a TypeError before the question of null comes up.
    EXPECT_THROW(slot_item(arguments, 1), TypeError);
}

TEST(Function, BoundTypesMapToTheirCodes)
{
    // The parameters stand in the order of their type codes, so the signature must come out as 1,
    // 2, 3 and so on up to 24. A new or reordered code needs the same change in this list.
    const Function function =
        bind("all",
             [](bool, std::int32_t, std::uint32_t, float, glm::ivec2, glm::ivec3, glm::ivec4, glm::uvec2, glm::uvec3,
                glm::uvec4, glm::vec2, glm::vec3, glm::vec4, const glm::mat2&, const glm::mat3&, const glm::mat4&,
                const glm::quat&, const std::string&, const std::vector<std::uint8_t>&, const std::vector<std::string>&,
                com::ContextItem*, const std::vector<ValuePtr>&, const ValueOBJECT::payload_type&, ValuePtr) {});
    std::vector<Type> expected;
    for (int c = 1; c <= 24; ++c)
        expected.push_back(static_cast<Type>(c));
    EXPECT_EQ(function.signature, expected);
    EXPECT_FALSE(function.returns);

    // Default values of every code make a complete vector.
    Arguments arguments;
    for (Type code : expected)
        arguments.push_back(com::make_default_value(code));
    EXPECT_NO_THROW(invoke(function, arguments));
    // Slots 3 and 4 hold the FLOAT and the VEC2I. Swapping them keeps the count right, so only the
    // type check can refuse the vector.
    std::swap(arguments[3], arguments[4]);
    EXPECT_THROW(invoke(function, arguments), TypeError);
    EXPECT_THROW(function.call(arguments), TypeError);
}

TEST(Function, BoundParametersByReferenceWorkInPlace)
{
    // A parameter taken by non-const reference is bound to the payload in the slot. The caller
    // shares that value through text and sees the change.
    const Function append = bind("append", [](std::string& text, const std::string& suffix) { text += suffix; });
    auto text = std::make_shared<ValueSTRING>("ab");
    Arguments arguments{text, make_value("c")};
    invoke(append, arguments);
    EXPECT_EQ(text->value, "abc");
}

TEST(Function, ScalarEntryMakesTheSameCallWithPayloads)
{
    // Its slots: the result first when there is one, then the parameters.
    const Function mix = bind("mix", [](std::int32_t a, float b, bool negate) {
        const std::int32_t sum = a + static_cast<std::int32_t>(b);
        return negate ? -sum : sum;
    });
    ASSERT_TRUE(mix.scalar);
    // One slot for the result and three for the parameters. The caller has to fill the member that
    // fits each parameter's type.
    Scalar slots[4];
    slots[1].i = 7;
    slots[2].f = 2.5f;
    slots[3].b = true;
    mix.scalar(slots);
    // 2.5f is cut to 2, the sum with 7 is 9, and negate turns it into -9. The call through values
    // below must give the same.
    EXPECT_EQ(slots[0].i, -9);
    Arguments arguments = make_arguments(mix, {make_value(std::int32_t{7}), make_value(2.5f), make_value(true)});
    invoke(mix, arguments);
    EXPECT_EQ(value_cast<ValueINT>(arguments[0])->value, -9);

    std::int32_t seen = 0;
    const Function note = bind("note", [&seen](std::int32_t value) { seen = value; });
    ASSERT_TRUE(note.scalar);
    // Without a result the first parameter moves up to slot 0.
    Scalar one[1];
    one[0].i = 12;
    note.scalar(one);
    EXPECT_EQ(seen, 12);

    const Function flag = bind("flag", [](float x) { return x > 1.0f; });
    ASSERT_TRUE(flag.scalar);
    Scalar two[2];
    two[1].f = 1.5f;
    flag.scalar(two);
    // The result is read through the member for its own type, here the bool.
    EXPECT_TRUE(two[0].b);
}

TEST(Function, OnlyUnchangingCallablesOverScalarsGetAScalarEntry)
{
    // These have a string, an unsigned integer, a vector result and an item pointer. One such type
    // anywhere in the signature is enough to leave the scalar entry empty.
    EXPECT_FALSE(bind("text", [](const std::string&) {}).scalar);
    EXPECT_FALSE(bind("unsigned", [](std::uint32_t) {}).scalar);
    EXPECT_FALSE(bind("vector", []() { return glm::vec3(0.0f); }).scalar);
    EXPECT_FALSE(bind("item", [](com::ContextItem*) {}).scalar);
    // A callable with state of its own keeps it per copy of the record, so it has `call` alone.
    Function counter = bind("count", [n = 0]() mutable { return ++n; });
    EXPECT_FALSE(counter.scalar);
    // Copied before the first call, so the copy starts with its own n at 0.
    const Function copy = counter;
    Arguments arguments = make_arguments(counter);
    invoke(counter, arguments);
    // The same vector serves both calls and the second result overwrites the first, so slot 0 ends
    // at 2 while the copy, called once, gives 1.
    invoke(counter, arguments);
    Arguments copied = make_arguments(copy);
    invoke(copy, copied);
    EXPECT_EQ(value_cast<ValueINT>(arguments[0])->value, 2);
    EXPECT_EQ(value_cast<ValueINT>(copied[0])->value, 1);
}

TEST(FunctionTable, LookupByViewAndReplacement)
{
    FunctionTable table;
    table["double"] = bind("double", [](float x) { return 2.0f * x; });
    // Assigning under a used name replaces the record and adds none. The result 6 from 2 below
    // shows that the second one, which multiplies by 3, is in force.
    table["double"] = bind("double", [](float x) { return 3.0f * x; });
    ASSERT_EQ(table.size(), 1u);
    // The table has to accept a std::string_view as key, so callers need not build a std::string
    // for each lookup.
    const std::string_view name = "double";
    ASSERT_NE(table.find(name), table.end());
    Arguments arguments = make_arguments(table.find(name)->second, {make_value(2.0f)});
    invoke(table, name, arguments);
    EXPECT_EQ(value_cast<ValueFLOAT>(arguments[0])->value, 6.0f);
    Arguments none;
    // invoke() reports an unknown name as a TypeError, whereas at() throws the standard
    // std::out_of_range. A handler for execution failures therefore catches only the first.
    EXPECT_EQ(message_of([&] { invoke(table, "missing", none); }), "Function missing is not defined.");
    EXPECT_THROW(table.at("missing"), std::out_of_range);
}

TEST(FunctionTable, RecordsWithoutBodyOrResultTypeAreRefused)
{
    // The argument fits the signature, so the missing body is the only reason left to refuse the
    // call.
    const Function bodiless{"nothing", {Type::INT}, false, {}};
    Arguments arguments{make_value(1)};
    EXPECT_EQ(message_of([&] { invoke(bodiless, arguments); }), "Function nothing has no body.");
    // The record claims a result but has no code for it in the signature, so there is no slot 0 to
    // write to. The empty vector does match the signature's length, so counting arguments alone
    // would not notice.
    const Function resultless{"broken", {}, true, [](Arguments&) {}};
    Arguments empty;
    EXPECT_THROW(invoke(resultless, empty), TypeError);
    EXPECT_THROW(make_arguments(resultless), TypeError);
}

TEST(FunctionTable, CopiedRecordKeepsWorkingAfterTheTableIsCleared)
{
    int total = 0;
    FunctionTable table;
    table["add"] = bind("add", [&total](std::int32_t x) { total += x; });
    // A copy holds its own callable, so clearing the table doesn't touch it. A reference from at()
    // would dangle after clear().
    const Function kept = table.at("add");
    table.clear();
    Arguments arguments{make_value(4)};
    invoke(kept, arguments);
    // The lambda refers to total by reference, so whatever it captures that way must outlive each
    // copy of the record.
    EXPECT_EQ(total, 4);
}

} // namespace
