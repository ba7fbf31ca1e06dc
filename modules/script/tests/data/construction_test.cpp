// Vectors, matrices, quaternions, arrays, ranges, objects and item values built by script.

#include "com/folder.hpp"
#include "data_fixture.hpp"

namespace {

using namespace scr::testing;

TEST_F(DataFixture, ComponentsInOrder)
{
    // Local i holds i + 1, so each expected component tells which operand it came from.
    for (int i = 0; i < 16; ++i)
        set(l(i), real(static_cast<float>(i + 1)));
    set(l(20), integer(-3));
    set(l(21), integer(4));
    set(l(22), integer(5));

    // The destination is the first operand and the components follow in x, y, z, w order.
    run(scr::Opcode::NEW_VEC2I, {l(30), l(20), l(21)});
    EXPECT_TRUE(same_payload(get(l(30)), vector(glm::ivec2(-3, 4))));
    // Slot 30 serves again as destination; each construction puts a new object there, of whatever
    // type its opcode names.
    run(scr::Opcode::NEW_VEC3I, {l(30), l(20), l(21), l(22)});
    EXPECT_TRUE(same_payload(get(l(30)), vector(glm::ivec3(-3, 4, 5))));
    run(scr::Opcode::NEW_VEC4, {l(30), l(0), l(1), l(2), l(3)});
    EXPECT_TRUE(same_payload(get(l(30)), vector(glm::vec4(1, 2, 3, 4))));

    // Column by column: column 0 is (1, 2, 3), row 0 is (1, 4, 7).
    run(scr::Opcode::NEW_MAT3X3, {l(30), l(0), l(1), l(2), l(3), l(4), l(5), l(6), l(7), l(8)});
    const glm::mat3& m3 = payload<ValueMAT3X3>(get(l(30)));
    EXPECT_EQ(m3[0], glm::vec3(1, 2, 3));
    // The first index picks the column, so row 0 is gathered as element 0 of each column: operands
    // 0, 3 and 6, which hold 1, 4 and 7.
    EXPECT_EQ(glm::vec3(m3[0][0], m3[1][0], m3[2][0]), glm::vec3(1, 4, 7));
    // One destination and sixteen components, seventeen operands in all.
    std::vector<Slot> sixteen{l(30)};
    for (int i = 0; i < 16; ++i)
        sixteen.push_back(l(i));
    run(scr::Opcode::NEW_MAT4X4, sixteen);
    // Column 3 is made of the last four operands, locals 12 to 15, which hold 13 to 16.
    EXPECT_EQ(payload<ValueMAT4X4>(get(l(30)))[3], glm::vec4(13, 14, 15, 16));
}

TEST_F(DataFixture, QuaternionTakesTheRealPartFirst)
{
    set(l(0), real(1.0f));
    set(l(1), real(0.0f));
    set(l(2), real(2.0f));
    // Operands come as w, x, y, z, so 1, 0, 0, 0 is the identity rotation.
    run(scr::Opcode::NEW_QUAT, {l(5), l(0), l(1), l(1), l(1)});
    EXPECT_EQ(payload<ValueQUAT>(get(l(5))), glm::quat(1, 0, 0, 0));
    // Stored x, y, z, w.
    run(scr::Opcode::NEW_QUAT, {l(5), l(1), l(2), l(1), l(1)});
    const glm::quat& q = payload<ValueQUAT>(get(l(5)));
    // The operands were w = 0 and x = 2. Index 0 reads x and index 3 reads w, so the operand order
    // and the index order differ.
    EXPECT_EQ(q[0], 2.0f);
    EXPECT_EQ(q[3], 0.0f);
}

TEST_F(DataFixture, NewValuesLeaveTheFormerObjectAlone)
{
    // Held outside the slot to show that NEW_VEC2 replaces the object and does not overwrite its
    // components.
    const ValuePtr former = vector(glm::vec2(7, 7));
    set(l(0), former);
    set(l(1), real(1.0f));
    run(scr::Opcode::NEW_VEC2, {l(0), l(1), l(1)});
    EXPECT_TRUE(same_payload(former, vector(glm::vec2(7, 7))));
    EXPECT_TRUE(same_payload(get(l(0)), vector(glm::vec2(1, 1))));
}

// The sharing rule, operand by operand.
TEST_F(DataFixture, ArrayElementsFollowTheSharingRule)
{
    const ValuePtr name = text("n");
    const ValuePtr number = integer(5);
    set(l(0), name);
    set(l(1), number);
    set(c(0), array({integer(1)}));
    set(l(2), nullptr);
    // Four elements, one for each case: a string in a local is shared, an array from a constant is
    // copied, an int is copied, and none stays none.
    run(scr::Opcode::NEW_ARRAY, {l(9), l(0), c(0), l(1), l(2)});
    const auto& elements = payload<ValueARRAY>(get(l(9)));
    ASSERT_EQ(elements.size(), 4u);
    EXPECT_EQ(elements[0].get(), name.get());
    // Sharing the constant would let a script that edits its array change the constant for later
    // runs.
    EXPECT_NE(elements[1].get(), get(c(0)).get());
    EXPECT_TRUE(same_payload(elements[1], array({integer(1)})));
    EXPECT_NE(elements[2].get(), number.get());
    EXPECT_EQ(payload<ValueINT>(elements[2]), 5);
    EXPECT_EQ(elements[3], nullptr);

    // An in-place change through the variable shows in the shared element, and not in the copy.
    set(l(3), text("changed"));
    set(l(4), integer(6));
    // COPY_VAL_STRING writes into the string object that l(0) and elements[0] share, so the
    // element changes. The int written next goes into l(1)'s object, of which elements[2] is a
    // copy, so that one stays 5.
    run(scr::Opcode::COPY_VAL_STRING, {l(0), l(3)});
    run(scr::Opcode::COPY_VAL_INT, {l(1), l(4)});
    EXPECT_EQ(payload<ValueSTRING>(elements[0]), "changed");
    EXPECT_EQ(payload<ValueINT>(elements[2]), 5);

    // A destination with no element operands is valid and gives an empty array.
    run(scr::Opcode::NEW_ARRAY, {l(9)});
    EXPECT_TRUE(payload<ValueARRAY>(get(l(9))).empty());
}

// Operands of one NEW_ARRAY_RANGE and the ints it should produce; `end` itself is produced only if
// `inclusive` is set and a step lands on it.
struct RangeCase {
    std::int32_t start, end, step;
    bool inclusive;
    std::vector<std::int32_t> expected;
};

class RangeRows : public DataFixture, public ::testing::WithParamInterface<RangeCase> {};

TEST_P(RangeRows, CountsInSixtyFourBits)
{
    const RangeCase& row = GetParam();
    set(l(1), integer(row.start));
    set(l(2), integer(row.end));
    set(l(3), integer(row.step));
    set(l(4), boolean(row.inclusive));
    run(scr::Opcode::NEW_ARRAY_RANGE, {l(0), l(1), l(2), l(3), l(4)});
    std::vector<ValuePtr> expected;
    for (std::int32_t v : row.expected)
        expected.push_back(integer(v));
    EXPECT_TRUE(same_payload(get(l(0)), array(expected))) << text_of(get(l(0)));
}

// With step 2, an inclusive end of 5 is stepped over (0, 2, 4) and an end of 6 is hit. A start
// above the end gives an empty array even for step 0 or -1, so emptiness is decided before the
// step is checked. In the last two rows the value after the final element, such as 2147483646 +
// 1000, exceeds int32, so counting in 32 bits would overflow.
INSTANTIATE_TEST_SUITE_P(Rows, RangeRows,
                         ::testing::Values(RangeCase{0, 5, 1, false, {0, 1, 2, 3, 4}},
                                           RangeCase{0, 5, 2, true, {0, 2, 4}}, RangeCase{0, 6, 2, true, {0, 2, 4, 6}},
                                           RangeCase{2, 2, 1, false, {}}, RangeCase{2, 2, 1, true, {2}},
                                           RangeCase{5, 0, -1, false, {}}, RangeCase{5, 0, 0, true, {}},
                                           RangeCase{2147483647, 2147483647, 1, true, {2147483647}},
                                           RangeCase{2147483646, 2147483647, 1000, true, {2147483646}}));

// A step that never reaches the bound, or a range too long for one instruction, is refused
// before anything is allocated.
TEST_F(DataFixture, RangesThatWouldNotEndOrNotFit)
{
    set(l(0), integer(7));
    set(l(1), integer(0));
    set(l(2), integer(10));
    set(l(3), integer(0));
    set(l(4), boolean(false));
    // The range 0 to 10 is not empty, so here the step is checked and 0 would repeat the start
    // forever.
    expect_failure(math_error("Range step must be above 0, got 0."), [&] {
        run(scr::Opcode::NEW_ARRAY_RANGE, {l(0), l(1), l(2), l(3), l(4)});
    });
    set(l(3), integer(-1));
    expect_failure(math_error("Range step must be above 0, got -1."), [&] {
        run(scr::Opcode::NEW_ARRAY_RANGE, {l(0), l(1), l(2), l(3), l(4)});
    });
    set(l(1), integer(-2147483647 - 1));
    set(l(2), integer(2147483647));
    set(l(3), integer(1));
    // 2147483647 - (-2147483648) is 4294967295, a count that a signed 32-bit int can't hold.
    expect_failure(index_error("Range of 4294967295 elements is longer than the limit of 16777216."), [&] {
        run(scr::Opcode::NEW_ARRAY_RANGE, {l(0), l(1), l(2), l(3), l(4)});
    });
    set(l(1), integer(0));
    set(l(2), integer(16777216));
    set(l(4), boolean(true));
    // Including the end adds one element: 0 to 16777216 is 16777217 values, one over the limit.
    expect_failure(index_error("Range of 16777217 elements is longer than the limit of 16777216."), [&] {
        run(scr::Opcode::NEW_ARRAY_RANGE, {l(0), l(1), l(2), l(3), l(4)});
    });
    // All four refusals left the destination as it was.
    EXPECT_EQ(payload<ValueINT>(get(l(0))), 7);
}

TEST_F(DataFixture, ObjectMembersFollowTheSharingRule)
{
    const ValuePtr list = array({});
    set(l(0), text("k"));
    set(c(0), array({integer(1)}));
    set(c(1), text("m"));
    set(l(1), list);
    set(l(2), nullptr);
    set(c(2), text("n"));
    // After the destination, operands come in pairs of key and value; a key may be a local or a
    // constant.
    run(scr::Opcode::NEW_OBJECT, {l(9), l(0), c(0), c(1), l(1), c(2), l(2)});
    const auto& members = payload<ValueOBJECT>(get(l(9)));
    ASSERT_EQ(members.size(), 3u);
    EXPECT_NE(members.at("k").get(), get(c(0)).get());
    EXPECT_TRUE(same_payload(members.at("k"), array({integer(1)})));
    EXPECT_EQ(members.at("m").get(), list.get());
    // A none value still makes a member, so "n" is present and maps to null.
    EXPECT_EQ(members.at("n"), nullptr);
}

TEST_F(DataFixture, ObjectKeys)
{
    set(l(0), text("k"));
    set(l(1), integer(1));
    set(l(2), integer(2));
    // The same key twice is allowed and the later value wins: "k" ends up as 2.
    run(scr::Opcode::NEW_OBJECT, {l(9), l(0), l(1), l(0), l(2)});
    EXPECT_EQ(payload<ValueINT>(payload<ValueOBJECT>(get(l(9))).at("k")), 2);
    set(l(3), nullptr);
    expect_failure(null_error("The object key is none."), [&] { run(scr::Opcode::NEW_OBJECT, {l(9), l(3), l(1)}); });
    // An int key is not turned into text; keys have to be strings.
    expect_kind<com::Reflection::TypeError>([&] { run(scr::Opcode::NEW_OBJECT, {l(9), l(1), l(1)}); });
}

TEST_F(DataFixture, SelfNamesTheRunningScript)
{
    run(scr::Opcode::SELF, {l(0)});
    EXPECT_EQ(payload<ValueITEM>(get(l(0))).get(), script_item());
}

// The script sits at root/scripts/<name>, beside an item "a" holding "b".
class ItemPaths : public DataFixture,
                  public ::testing::WithParamInterface<std::pair<std::vector<std::string>, const char*>> {};

TEST_P(ItemPaths, FindsTheItemOrNone)
{
    // Relative paths start from this folder, not from the script itself, so "a" is added here as
    // the script's neighbour.
    auto* scripts = script_item()->folder();
    auto* a = new com::Folder("a");
    scripts->push_back(a);
    a->push_back(new com::Folder("b"));
    com::root()->push_back(new com::Folder("x"));

    const auto& [names, expected] = GetParam();
    set(l(1), path(names));
    run(scr::Opcode::GET_ITEM, {l(0), l(1)});
    com::ContextItem* found = payload<ValueITEM>(get(l(0))).get();
    // Turns the two results without a telling name into words, so one text column in the rows
    // covers none, the root and ordinary items.
    const std::string reached = found == nullptr ? "none" : found == com::root() ? "root" : found->name();
    EXPECT_EQ(reached, expected);
}

// An empty first name starts at the root, and any other path starts in the script's folder, which
// is why both {} and {"."} give "scripts". ".." moves up one level, and going above the root gives
// none. A missing name or a step below an item without that child gives none as well, with no
// error raised.
INSTANTIATE_TEST_SUITE_P(Rows, ItemPaths,
                         ::testing::Values(std::pair{std::vector<std::string>{"a", "b"}, "b"},
                                           std::pair{std::vector<std::string>{"..", "x"}, "x"},
                                           std::pair{std::vector<std::string>{"."}, "scripts"},
                                           std::pair{std::vector<std::string>{}, "scripts"},
                                           std::pair{std::vector<std::string>{"", "x"}, "x"},
                                           std::pair{std::vector<std::string>{""}, "root"},
                                           std::pair{std::vector<std::string>{"", ".."}, "none"},
                                           std::pair{std::vector<std::string>{"missing"}, "none"},
                                           std::pair{std::vector<std::string>{"a", "b", "c"}, "none"},
                                           std::pair{std::vector<std::string>{script_name, "a"}, "none"}));

} // namespace

namespace {

using namespace scr::testing;

// Operand lists come from outside: too short a list is an error, never a read past its end.
TEST_F(DataFixture, ShortOperandListsAreRefused)
{
    set(l(0), text("k"));
    // The key in l(0) is fine by itself; what is refused is the odd operand left without a
    // partner.
    expect_failure({"INVALID INSTRUCTION ERROR", "NEW_OBJECT: a key has no value."}, [&] {
        run(scr::Opcode::NEW_OBJECT, {l(9), l(0)});
    });
    // With no operands even the destination is absent. The opcodes are drawn from constructors,
    // copies, element access and casts, and each has to report this as std::out_of_range.
    for (scr::Opcode opcode : {scr::Opcode::SELF, scr::Opcode::NEW_ARRAY, scr::Opcode::NEW_VEC2, scr::Opcode::COPY_REF,
                               scr::Opcode::GET_ELEMENT_ANY, scr::Opcode::SET_ELEMENT_MAT_ANY, scr::Opcode::CAST_ANY})
        EXPECT_THROW(run(opcode, {}), std::out_of_range) << scr::opcode_name(opcode);
}

} // namespace
