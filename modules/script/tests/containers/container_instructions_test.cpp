// Sizes, PUSH, POP, KEYS, CONTAINS and the vector, quaternion and matrix instructions: results
// in place, shared objects, and a destination that is also the source.

#include <cmath>
#include <limits>

#include <glm/gtc/matrix_transform.hpp>

#include "data/data_fixture.hpp"

namespace {

using namespace scr::testing;
using scr::Opcode;

// Runs the container and vector instructions on slots and checks both the value produced and which
// object holds it. Most tests keep a second holder of an object, in another slot or a local
// pointer, because writing in place means that other holders see the change. Sizes and vector
// results are driven by rows, while PUSH, POP, KEYS and CONTAINS have tests that run several
// instructions in sequence on the same slots. Matrix inversion is also checked near and at a zero
// determinant. The NaN is used to poison a matrix.
const float nan = std::numeric_limits<float>::quiet_NaN();

struct SizeCase {
    const char* name;
    Opcode opcode;
    ValuePtr source;
    std::int32_t size;
};

class Size : public DataFixture, public ::testing::WithParamInterface<SizeCase> {};

// The count lands in the destination's own int, which a second holder shares.
TEST_P(Size, CountsIntoTheSharedInt)
{
    const SizeCase& row = GetParam();
    // No container has size -1, so a count that was never written cannot pass, not even for the
    // empty rows.
    const ValuePtr count = integer(-1);
    set(l(0), count);
    set(l(5), count);
    set(l(1), row.source);
    run(row.opcode, {l(0), l(1)});
    EXPECT_EQ(get(l(0)), count);
    EXPECT_EQ(payload<ValueINT>(get(l(5))), row.size);
}

// Strings count bytes, not characters: the two bytes 0xc3 0xa9 are one character in UTF-8 and give
// 2. The empty first part of an absolute path counts, so that row gives 3, and elements or members
// that are none count like the others.
INSTANTIATE_TEST_SUITE_P(
    Rows, Size,
    ::testing::Values(SizeCase{"string_counts_bytes", Opcode::SIZE_STRING, text("\xc3\xa9"), 2},
                      SizeCase{"bytes", Opcode::SIZE_BYTES, bytes({1, 2, 3}), 3},
                      SizeCase{"absolute_path", Opcode::SIZE_PATH, path({"", "a", "b"}), 3},
                      SizeCase{"relative_path", Opcode::SIZE_PATH, path({"a", "b"}), 2},
                      SizeCase{"empty_path", Opcode::SIZE_PATH, path({}), 0},
                      SizeCase{"empty_array", Opcode::SIZE_ARRAY, array({}), 0},
                      SizeCase{"array_with_none", Opcode::SIZE_ARRAY, array({nullptr, integer(1)}), 2},
                      SizeCase{"empty_object", Opcode::SIZE_OBJECT, object({}), 0},
                      SizeCase{"object", Opcode::SIZE_OBJECT, object({{"a", integer(1)}, {"b", nullptr}}), 2}),
    [](const auto& info) { return std::string(info.param.name); });

class Containers : public DataFixture {};

// PUSH stores the operand's pointer and makes no copy, for a local and for a constant alike.
TEST_F(Containers, PushAppendsTheOperandsOwnObject)
{
    const ValuePtr elements = array({});
    set(l(0), elements);
    set(l(1), vector(glm::vec3(3, 0, 4)));
    set(c(0), text("constant"));
    run(Opcode::PUSH, {l(0), l(1)});
    // Slot l(2) was never set: pushing none is allowed and adds a null element.
    run(Opcode::PUSH, {l(0), l(2)});
    run(Opcode::PUSH, {l(0), c(0)});
    const auto& held = payload<ValueARRAY>(elements);
    ASSERT_EQ(held.size(), 3u);
    // Pointer equality, which an equal copy would fail.
    EXPECT_EQ(held[0], get(l(1)));
    EXPECT_EQ(held[1], nullptr);
    EXPECT_EQ(held[2], get(c(0)));
    // An in-place change of the local shows in the array.
    run(Opcode::NORMALIZED_VEC3, {l(1), l(1)});
    // The vector (3, 0, 4) has length 5, so its x becomes 3 / 5 = 0.6, seen here through the
    // array's element.
    EXPECT_FLOAT_EQ(payload<ValueVEC3>(held[0]).x, 0.6f);
    set(l(3), integer(0));
    run(Opcode::SIZE_ARRAY, {l(3), l(0)});
    EXPECT_EQ(payload<ValueINT>(get(l(3))), 3);
}

TEST_F(Containers, PopRemovesTheLastElementOnly)
{
    // Held by the array, by l(1) and by this pointer, so the test can tell dropping an element
    // from destroying or changing it.
    const ValuePtr last = text("last");
    set(l(0), array({integer(1), last}));
    set(l(1), last);
    run(Opcode::POP, {l(0)});
    EXPECT_EQ(payload<ValueARRAY>(get(l(0))).size(), 1u);
    EXPECT_EQ(payload<ValueSTRING>(get(l(1))), "last");
    run(Opcode::POP, {l(0)});
    // Two elements went in and two were popped, so this third POP finds the array empty and must
    // raise an error.
    expect_failure(index_error("Can't pop from an empty array."), [&] { run(Opcode::POP, {l(0)}); });
    EXPECT_TRUE(payload<ValueARRAY>(get(l(0))).empty());
}

TEST_F(Containers, KeysRefillsTheSharedArray)
{
    // Starts with three elements while the object has two members, so a leftover old element would
    // show.
    const ValuePtr names = array({integer(1), integer(2), integer(3)});
    set(l(0), names);
    set(l(5), names);
    set(l(1), object({{"x", integer(1)}, {"y", nullptr}}));
    run(Opcode::KEYS, {l(0), l(1)});
    EXPECT_EQ(get(l(0)), names);
    std::vector<std::string> found;
    for (const ValuePtr& name : payload<ValueARRAY>(get(l(5))))
        found.push_back(payload<ValueSTRING>(name));
    // Takes the expected order from iterating over the object itself, so the test asks only that
    // KEYS follows that order.
    std::vector<std::string> members;
    for (const auto& member : payload<ValueOBJECT>(get(l(1))))
        members.push_back(member.first);
    EXPECT_EQ(found, members);
    // The names are copies: changing one renames nothing.
    payload<ValueSTRING>(payload<ValueARRAY>(names)[0]) = "renamed";
    EXPECT_FALSE(payload<ValueOBJECT>(get(l(1))).contains("renamed"));
    set(l(1), object({}));
    // With no members the array must end up empty, not keep the names of the previous run.
    run(Opcode::KEYS, {l(0), l(1)});
    EXPECT_TRUE(payload<ValueARRAY>(names).empty());
}

TEST_F(Containers, ContainsComparesNamesByteForByte)
{
    set(l(0), boolean(true));
    set(l(1), object({{"a", integer(1)}}));
    // The destination carries over from one call to the next, so a change of answer shows that a
    // write took place: it holds true before the lookup of "A" and false before the last lookup.
    const auto contains = [&](const char* key) {
        set(l(2), text(key));
        run(Opcode::CONTAINS, {l(0), l(1), l(2)});
        return payload<ValueBOOL>(get(l(0)));
    };
    EXPECT_TRUE(contains("a"));
    EXPECT_FALSE(contains("A"));
    EXPECT_FALSE(contains(""));
    // Adds a member whose name is empty and whose value is none. CONTAINS must now find it, so it
    // tests for the name and not for a value.
    payload<ValueOBJECT>(get(l(1)))[""] = nullptr;
    EXPECT_TRUE(contains(""));
}

TEST_F(Containers, TypedFormsCheckTheirOperands)
{
    set(l(0), integer(0));
    set(l(1), text("a"));
    expect_kind<TypeError>([&] { run(Opcode::SIZE_ARRAY, {l(0), l(1)}); });
    set(c(0), array({}));
    // The array in c(0) is a constant, and PUSH would change it in place.
    expect_kind<InvalidInstructionError>([&] { run(Opcode::PUSH, {c(0), l(1)}); });
    // This array is also empty, yet the error is about the instruction and not the index: the
    // constant is refused before the length matters.
    expect_kind<InvalidInstructionError>([&] { run(Opcode::POP, {c(0)}); });
    EXPECT_TRUE(payload<ValueARRAY>(get(c(0))).empty());
}

struct VectorCase {
    const char* name;
    Opcode opcode;
    // Gives the type the instruction writes and a start value that differs from the expected
    // result. The magnitude rows use a float here, while their source is a vector or a quaternion.
    ValuePtr destination;
    ValuePtr source;
    ValuePtr expected;
};

class VectorMath : public DataFixture, public ::testing::WithParamInterface<VectorCase> {};

// Written into the destination's own object, also when the destination is the source's slot.
TEST_P(VectorMath, ComputesInPlace)
{
    const VectorCase& row = GetParam();
    for (const bool same_slot : {false, true}) {
        // With one object as both source and destination the types must match, so the magnitude
        // rows run only the first pass.
        if (same_slot && row.destination->type() != row.source->type())
            continue;
        // Works on a copy, since the instruction overwrites its destination and the row's values
        // are needed again in the second pass.
        const ValuePtr destination = same_slot ? row.source->copy() : row.destination->copy();
        set(l(0), destination);
        set(l(1), same_slot ? destination : row.source);
        // In the second pass both slots hold one object, so an instruction that wrote one
        // component before reading the others would spoil its own input.
        run(row.opcode, {l(0), l(1)});
        EXPECT_EQ(get(l(0)), destination);
        EXPECT_TRUE(same_payload(destination, row.expected)) << (same_slot ? "same slot" : "two slots");
    }
}

// Quaternions are written with w first: the conjugate keeps w = 1 and negates the rest, and a zero
// quaternion normalises to the identity (1, 0, 0, 0). A determinant of 1e-4 is still large enough
// to invert. Inverting the translation by (1, 2, 3) gives the one by (-1, -2, -3).
INSTANTIATE_TEST_SUITE_P(
    Rows, VectorMath,
    ::testing::Values(VectorCase{"normalized_vec2", Opcode::NORMALIZED_VEC2, vector(glm::vec2(9)),
                                 vector(glm::vec2(3, 4)), vector(glm::vec2(0.6f, 0.8f))},
                      VectorCase{"normalized_vec3", Opcode::NORMALIZED_VEC3, vector(glm::vec3(9)),
                                 vector(glm::vec3(0, -2, 0)), vector(glm::vec3(0, -1, 0))},
                      VectorCase{"normalized_vec4", Opcode::NORMALIZED_VEC4, vector(glm::vec4(9)),
                                 vector(glm::vec4(2, 0, 0, 0)), vector(glm::vec4(1, 0, 0, 0))},
                      VectorCase{"normalized_quat", Opcode::NORMALIZED_QUAT, quaternion(glm::quat(1, 0, 0, 0)),
                                 quaternion(glm::quat(0, 0, 3, 4)), quaternion(glm::quat(0, 0, 0.6f, 0.8f))},
                      VectorCase{"normalized_zero_quat", Opcode::NORMALIZED_QUAT, quaternion(glm::quat(0, 1, 0, 0)),
                                 quaternion(glm::quat(0, 0, 0, 0)), quaternion(glm::quat(1, 0, 0, 0))},
                      VectorCase{"magnitude_vec2", Opcode::MAGNITUDE_VEC2, real(0), vector(glm::vec2(3, 4)), real(5)},
                      VectorCase{"magnitude_vec3_zero", Opcode::MAGNITUDE_VEC3, real(1), vector(glm::vec3(0)), real(0)},
                      VectorCase{"magnitude_vec4", Opcode::MAGNITUDE_VEC4, real(0), vector(glm::vec4(1, 1, 1, 1)),
                                 real(2)},
                      VectorCase{"magnitude_quat", Opcode::MAGNITUDE_QUAT, real(0), quaternion(glm::quat(0, 0, 3, 4)),
                                 real(5)},
                      VectorCase{"conjugate", Opcode::CONJUGATE, quaternion(glm::quat(1, 0, 0, 0)),
                                 quaternion(glm::quat(1, 2, 3, 4)), quaternion(glm::quat(1, -2, -3, -4))},
                      VectorCase{"inversed_mat3x3", Opcode::INVERSED_MAT3X3, matrix(glm::mat3(1)), matrix(glm::mat3(2)),
                                 matrix(glm::mat3(0.5f))},
                      VectorCase{"inversed_small_determinant", Opcode::INVERSED_MAT3X3, matrix(glm::mat3(1)),
                                 matrix(glm::mat3(glm::vec3(1e-4f, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1))),
                                 matrix(glm::mat3(glm::vec3(1e4f, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)))},
                      VectorCase{"inversed_mat4x4", Opcode::INVERSED_MAT4X4, matrix(glm::mat4(1)),
                                 matrix(glm::translate(glm::mat4(1), glm::vec3(1, 2, 3))),
                                 matrix(glm::translate(glm::mat4(1), glm::vec3(-1, -2, -3)))}),
    [](const auto& info) { return std::string(info.param.name); });

// No error is raised for a zero vector: every component becomes NaN, unlike the zero quaternion in
// the rows above, which turns into the identity.
TEST_F(Containers, ZeroVectorsNormaliseToNaN)
{
    set(l(0), vector(glm::vec3(1)));
    set(l(1), vector(glm::vec3(0)));
    run(Opcode::NORMALIZED_VEC3, {l(0), l(1)});
    const glm::vec3 unit = payload<ValueVEC3>(get(l(0)));
    EXPECT_TRUE(std::isnan(unit.x) && std::isnan(unit.y) && std::isnan(unit.z));
}

TEST_F(Containers, SingularMatricesAreRefusedAndTheDestinationKept)
{
    // Diagonal, so the determinant is the product 1e-7 * 1 * 1. It is not zero but must count as
    // zero, which puts the threshold between this and the 1e-4 accepted above.
    const glm::mat3 tiny(glm::vec3(1e-7f, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    // The same size with a minus sign, so the test must go by the absolute value.
    const glm::mat3 negative(glm::vec3(-1e-7f, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1));
    // The constructor takes columns, so the zeros in the middle of each form a zero row and the
    // determinant is exactly 0.
    const glm::mat3 zero_row(glm::vec3(1, 0, 4), glm::vec3(2, 0, 5), glm::vec3(3, 0, 6));
    set(l(0), matrix(glm::mat3(7)));
    for (const glm::mat3& singular : {tiny, negative, zero_row}) {
        set(l(1), matrix(singular));
        expect_failure(math_error("Tried to invert matrix with 0 determinant."), [&] {
            run(Opcode::INVERSED_MAT3X3, {l(0), l(1)});
        });
        // The destination must still be the matrix set before the loop, so the determinant is
        // tested before anything is written.
        EXPECT_EQ(payload<ValueMAT3X3>(get(l(0))), glm::mat3(7));
    }
    set(l(2), matrix(glm::mat4(0)));
    set(l(3), matrix(glm::mat4(1)));
    expect_failure(math_error("Tried to invert matrix with 0 determinant."), [&] {
        run(Opcode::INVERSED_MAT4X4, {l(3), l(2)});
    });
}

// The test is strict, and a NaN determinant is not below the threshold.
TEST_F(Containers, NaNMatricesPassTheDeterminantTest)
{
    glm::mat3 poisoned(1);
    // A NaN on the diagonal makes the determinant NaN, and comparing NaN with a threshold is
    // false, so the inversion goes ahead and the result carries the NaN.
    poisoned[1][1] = nan;
    set(l(0), matrix(glm::mat3(1)));
    set(l(1), matrix(poisoned));
    run(Opcode::INVERSED_MAT3X3, {l(0), l(1)});
    EXPECT_TRUE(std::isnan(payload<ValueMAT3X3>(get(l(0)))[1][1]));
}

} // namespace
