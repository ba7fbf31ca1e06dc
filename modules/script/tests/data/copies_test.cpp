// Assignment by value, by reference and deeply, and who sees what afterwards.

#include "data_fixture.hpp"

namespace {

using namespace scr::testing;
using scr::Opcode;

// Both values of a row have the type its opcode names, because a typed copy needs a destination
// object of that type to write into.
struct TypedCopyCase {
    Opcode opcode;
    ValuePtr destination;
    ValuePtr source;
};

class TypedCopy : public DataFixture, public ::testing::WithParamInterface<TypedCopyCase> {};

// The destination's object takes the payload, so a variable sharing it sees the new value.
TEST_P(TypedCopy, WritesIntoTheSharedObject)
{
    // The row's own destination object goes into the slot, so the instruction writes into the
    // object the row holds.
    const TypedCopyCase& row = GetParam();
    set(l(0), row.destination);
    // After this l(2) and l(0) hold one object, which makes l(2) the second holder that the checks
    // below look through.
    run(Opcode::COPY_REF, {l(2), l(0)});
    set(l(1), row.source);
    run(row.opcode, {l(0), l(1)});
    // Equal addresses show that the slot kept its object; a copy that put a new object in l(0)
    // would leave l(2) behind.
    EXPECT_EQ(get(l(0)).get(), get(l(2)).get());
    // The source object must not be adopted either, or later writes to l(0) would change l(1).
    EXPECT_NE(get(l(0)).get(), get(l(1)).get());
    EXPECT_TRUE(same_payload(get(l(2)), row.source)) << text_of(get(l(2)));
}

// In each row the destination starts out different from the source, so a copy that did nothing
// would fail the payload check.
INSTANTIATE_TEST_SUITE_P(
    Rows, TypedCopy,
    ::testing::Values(TypedCopyCase{Opcode::COPY_VAL_BOOL, boolean(false), boolean(true)},
                      TypedCopyCase{Opcode::COPY_VAL_INT, integer(1), integer(5)},
                      TypedCopyCase{Opcode::COPY_VAL_FLOAT, real(1), real(-0.5f)},
                      TypedCopyCase{Opcode::COPY_VAL_VEC2I, vector(glm::ivec2(0)), vector(glm::ivec2(1, 2))},
                      TypedCopyCase{Opcode::COPY_VAL_VEC3I, vector(glm::ivec3(0)), vector(glm::ivec3(1, 2, 3))},
                      TypedCopyCase{Opcode::COPY_VAL_VEC2, vector(glm::vec2(0)), vector(glm::vec2(1, 2))},
                      TypedCopyCase{Opcode::COPY_VAL_VEC3, vector(glm::vec3(0)), vector(glm::vec3(1, 2, 3))},
                      TypedCopyCase{Opcode::COPY_VAL_VEC4, vector(glm::vec4(0)), vector(glm::vec4(1, 2, 3, 4))},
                      TypedCopyCase{Opcode::COPY_VAL_MAT3X3, matrix(glm::mat3(1)), matrix(glm::mat3(2))},
                      TypedCopyCase{Opcode::COPY_VAL_MAT4X4, matrix(glm::mat4(1)), matrix(glm::mat4(2))},
                      TypedCopyCase{Opcode::COPY_VAL_QUAT, quaternion(glm::quat(1, 0, 0, 0)),
                                    quaternion(glm::quat(0, 1, 0, 0))},
                      TypedCopyCase{Opcode::COPY_VAL_STRING, text("a"), text("bc")},
                      TypedCopyCase{Opcode::COPY_VAL_BYTES, bytes({}), bytes({1, 2})},
                      TypedCopyCase{Opcode::COPY_VAL_PATH, path({}), path({"", "a"})},
                      TypedCopyCase{Opcode::COPY_VAL_ARRAY, array({}), array({integer(1)})},
                      TypedCopyCase{Opcode::COPY_VAL_OBJECT, object({}), object({{"k", integer(1)}})}));

// This can't be a row above: the script item exists only while a fixture is alive, and rows are
// built without one.
TEST_F(DataFixture, ItemCopyPointsAtTheSourceItem)
{
    set(l(0), item(nullptr));
    set(l(1), item(script_item()));
    run(Opcode::COPY_VAL_ITEM, {l(0), l(1)});
    EXPECT_EQ(payload<ValueITEM>(get(l(0))).get(), script_item());
}

TEST_F(DataFixture, CopyOntoItself)
{
    set(l(0), text("same"));
    // Source and destination are one object here, so the handler must not empty the destination
    // before it has read the source.
    run(Opcode::COPY_VAL_STRING, {l(0), l(0)});
    EXPECT_EQ(payload<ValueSTRING>(get(l(0))), "same");
}

// A copied array is a new list holding the same element objects.
TEST_F(DataFixture, ArrayCopiesShareElementsDeepCopiesDont)
{
    // Kept outside the slots so that the element's identity can be compared after each copy.
    const ValuePtr element = text("e");
    set(l(1), array({element}));
    set(l(0), array({}));
    run(Opcode::COPY_VAL_ARRAY, {l(0), l(1)});
    EXPECT_NE(get(l(0)).get(), get(l(1)).get());
    EXPECT_EQ(payload<ValueARRAY>(get(l(0)))[0].get(), element.get());

    // The untyped copy is shallow as well: the list is new, so the push to l(1) leaves l(2) at one
    // element, but that element is still the same object.
    run(Opcode::COPY_VAL_ANY, {l(2), l(1)});
    payload<ValueARRAY>(get(l(1))).push_back(integer(1));
    EXPECT_EQ(payload<ValueARRAY>(get(l(2))).size(), 1u);
    EXPECT_EQ(payload<ValueARRAY>(get(l(2)))[0].get(), element.get());

    set(l(3), array({array({integer(1)})}));
    // Clearing the inner array of the copy leaves the source's inner array at size 1, so the
    // nested level was copied too.
    run(Opcode::COPY_DEEP, {l(4), l(3)});
    payload<ValueARRAY>(payload<ValueARRAY>(get(l(4)))[0]).clear();
    EXPECT_EQ(payload<ValueARRAY>(payload<ValueARRAY>(get(l(3)))[0]).size(), 1u);
}

TEST_F(DataFixture, CopyAnyEndsSharing)
{
    set(l(0), integer(1));
    run(Opcode::COPY_REF, {l(1), l(0)});
    set(l(2), integer(5));
    // Unlike a typed copy, this one gives the slot another object: l(0) reads 5 while l(1), which
    // shared the old object, still reads 1.
    run(Opcode::COPY_VAL_ANY, {l(0), l(2)});
    EXPECT_EQ(payload<ValueINT>(get(l(0))), 5);
    EXPECT_EQ(payload<ValueINT>(get(l(1))), 1);
    EXPECT_NE(get(l(0)).get(), get(l(2)).get());

    // Whatever type the slot held: the string object stays as it was for its other holders.
    const ValuePtr former = text("s");
    set(l(3), former);
    run(Opcode::COPY_VAL_ANY, {l(3), l(2)});
    EXPECT_EQ(payload<ValueINT>(get(l(3))), 5);
    EXPECT_EQ(payload<ValueSTRING>(former), "s");
}

TEST_F(DataFixture, NoneSourcesCopyAsNone)
{
    set(l(1), nullptr);
    // The slot is refilled with 1 each round, so a none found there can only come from the opcode
    // just run.
    for (Opcode opcode : {Opcode::COPY_REF, Opcode::COPY_VAL_ANY, Opcode::COPY_DEEP}) {
        set(l(0), integer(1));
        run(opcode, {l(0), l(1)});
        EXPECT_EQ(get(l(0)), nullptr);
    }
}

TEST_F(DataFixture, TypedCopiesCheckBothOperands)
{
    set(l(0), integer(1));
    set(l(1), real(2));
    expect_kind<com::Reflection::TypeError>([&] { run(Opcode::COPY_VAL_INT, {l(0), l(1)}); });
    // The operands are swapped, so now the destination is the float and the source the int.
    expect_kind<com::Reflection::TypeError>([&] { run(Opcode::COPY_VAL_INT, {l(1), l(0)}); });
    set(l(2), nullptr);
    // A none destination offers no object to write into, so it fails as a null error and isn't
    // filled.
    expect_kind<com::Reflection::NullError>([&] { run(Opcode::COPY_VAL_INT, {l(2), l(0)}); });
    set(c(0), integer(4));
    // Constants are refused as destinations even though both types match; the value must still be
    // 4 afterwards.
    expect_kind<com::Reflection::ExecutionFailure>([&] { run(Opcode::COPY_VAL_INT, {c(0), l(0)}); });
    EXPECT_EQ(payload<ValueINT>(get(c(0))), 4);
}

// An array that holds itself can't be copied deeply: a script error, not a crash.
TEST_F(DataFixture, DeepCopyOfACycleIsRefused)
{
    const ValuePtr loop = array({});
    // The array now owns a reference to itself, so its count can't reach zero until the element is
    // removed.
    payload<ValueARRAY>(loop).push_back(loop);
    set(l(1), loop);
    expect_kind<com::Reflection::RecursionError>([&] { run(Opcode::COPY_DEEP, {l(0), l(1)}); });
    // Breaks the cycle; without this the array would keep itself alive after the slot and the
    // local handle are gone.
    payload<ValueARRAY>(loop).clear();
}

} // namespace
