// Reading and writing single elements: components, bytes, names, matrix entries, array
// elements and object members, typed and run-time typed.

#include "data_fixture.hpp"

namespace {

using namespace scr::testing;
using scr::Opcode;

// One read: the container and its indexes go in, and the expected value must be found in the
// destination slot. The typed forms need a destination of the element's type, while a row for
// GET_ELEMENT_ANY may start from none or from another type.
struct ReadCase {
    const char* name;
    Opcode opcode;
    ValuePtr container;
    std::vector<ValuePtr> indexes;
    ValuePtr destination; // in place for the typed forms
    ValuePtr expected;
};

class ElementRead : public DataFixture, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ElementRead, DeliversTheElement)
{
    const ReadCase& row = GetParam();
    set(l(0), row.destination);
    set(l(1), row.container);
    // Operand order is destination, container, then the indexes from l(2) on. A vector row thus
    // uses l(0) to l(2), and a matrix row, with column and row, l(0) to l(3).
    std::vector<Slot> operands{l(0), l(1)};
    for (std::size_t i = 0; i < row.indexes.size(); ++i) {
        set(l(static_cast<int>(2 + i)), row.indexes[i]);
        operands.push_back(l(static_cast<int>(2 + i)));
    }
    // A copy of the pointer, not a reference to the slot, so it still names the old object after
    // GET_ELEMENT_ANY has replaced it. Where the row starts from none it is null, and the
    // inequality below then says that the slot was filled.
    const ValuePtr before = get(l(0));
    run(row.opcode, operands);
    EXPECT_TRUE(same_payload(get(l(0)), row.expected)) << text_of(get(l(0)));
    // Typed forms write into the destination's own object; GET_ELEMENT_ANY replaces the slot.
    if (row.opcode == Opcode::GET_ELEMENT_ANY)
        EXPECT_NE(get(l(0)).get(), before.get());
    else
        EXPECT_EQ(get(l(0)).get(), before.get());
}

// The constructor takes w first, so this is w = 1 and x = y = z = 0. Script indexes put x first
// and w last: index 3 reads 1 and index 0 reads 0.
const glm::quat identity(1, 0, 0, 0);

// Matrix indexes are column, then row, and glm fills columns first. With the entries 1 to 9 the
// columns are (1, 2, 3), (4, 5, 6) and (7, 8, 9), so indexes 1, 0 give 4 and indexes 2, 1 give 8.
// The byte 0xFF must arrive as 255 and not as -1. The row that reads x starts its destination at
// 9, since a destination of 0 would pass even if nothing were written. The row names become part
// of the test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, ElementRead,
    ::testing::Values(
        ReadCase{"vec2i", Opcode::GET_ELEMENT_VEC2I, vector(glm::ivec2(4, 5)), {integer(1)}, integer(0), integer(5)},
        ReadCase{"vec3i", Opcode::GET_ELEMENT_VEC3I, vector(glm::ivec3(4, 5, 6)), {integer(2)}, integer(0), integer(6)},
        ReadCase{"vec2", Opcode::GET_ELEMENT_VEC2, vector(glm::vec2(4, 5)), {integer(0)}, real(0), real(4)},
        ReadCase{"vec3", Opcode::GET_ELEMENT_VEC3, vector(glm::vec3(4, 5, 6)), {integer(2)}, real(0), real(6)},
        ReadCase{"vec4", Opcode::GET_ELEMENT_VEC4, vector(glm::vec4(4, 5, 6, 7)), {integer(3)}, real(0), real(7)},
        ReadCase{"quat_w_last", Opcode::GET_ELEMENT_QUAT, quaternion(identity), {integer(3)}, real(0), real(1)},
        ReadCase{"quat_x_first", Opcode::GET_ELEMENT_QUAT, quaternion(identity), {integer(0)}, real(9), real(0)},
        ReadCase{"bytes_unsigned", Opcode::GET_ELEMENT_BYTES, bytes({0xFF}), {integer(0)}, integer(0), integer(255)},
        ReadCase{"path_name", Opcode::GET_ELEMENT_PATH, path({"a", "bc"}), {integer(1)}, text("old"), text("bc")},
        ReadCase{"mat3_column_row",
                 Opcode::GET_ELEMENT_MAT3X3,
                 matrix(glm::mat3(1, 2, 3, 4, 5, 6, 7, 8, 9)),
                 {integer(1), integer(0)},
                 real(0),
                 real(4)},
        ReadCase{"mat4_last",
                 Opcode::GET_ELEMENT_MAT4X4,
                 matrix(glm::mat4(2.0f)),
                 {integer(3), integer(3)},
                 real(0),
                 real(2)},
        ReadCase{"any_bytes", Opcode::GET_ELEMENT_ANY, bytes({0xFF}), {integer(0)}, nullptr, integer(255)},
        ReadCase{
            "any_vec3i", Opcode::GET_ELEMENT_ANY, vector(glm::ivec3(4, 5, 6)), {integer(1)}, text("x"), integer(5)},
        ReadCase{"any_quat", Opcode::GET_ELEMENT_ANY, quaternion(identity), {integer(3)}, nullptr, real(1)},
        ReadCase{"any_path", Opcode::GET_ELEMENT_ANY, path({"a"}), {integer(0)}, nullptr, text("a")},
        ReadCase{"any_array", Opcode::GET_ELEMENT_ANY, array({integer(3)}), {integer(0)}, nullptr, integer(3)},
        ReadCase{"any_object", Opcode::GET_ELEMENT_ANY, object({{"k", real(2)}}), {text("k")}, nullptr, real(2)},
        ReadCase{"mat_any_3",
                 Opcode::GET_ELEMENT_MAT_ANY,
                 matrix(glm::mat3(1, 2, 3, 4, 5, 6, 7, 8, 9)),
                 {integer(2), integer(1)},
                 real(0),
                 real(8)},
        ReadCase{"mat_any_4",
                 Opcode::GET_ELEMENT_MAT_ANY,
                 matrix(glm::mat4(3.0f)),
                 {integer(0), integer(0)},
                 real(0),
                 real(3)}),
    [](const auto& info) { return std::string(info.param.name); });

// One instruction that must fail. The operands cover the whole instruction, destination included,
// so none of them can change unnoticed.
struct RefusalCase {
    const char* name;
    Opcode opcode;
    std::vector<ValuePtr> operands; // operand i in local i
    Failure failure;
};

class ElementRefusal : public DataFixture, public ::testing::WithParamInterface<RefusalCase> {};

// Every check comes before any change: afterwards each slot holds what it held.
TEST_P(ElementRefusal, ChangesNothing)
{
    const RefusalCase& row = GetParam();
    std::vector<Slot> operands;
    // Each operand goes into the local with its own number, and the slots are collected in the
    // same order for the run and the comparison.
    for (std::size_t i = 0; i < row.operands.size(); ++i) {
        set(l(static_cast<int>(i)), row.operands[i]);
        operands.push_back(l(static_cast<int>(i)));
    }
    // Taken once all slots are filled and before the run; it records object addresses and
    // payloads, so both a replaced object and a write into one would show.
    const auto before = snapshot(operands);
    // Checks the error's kind and its exact text.
    expect_failure(row.failure, [&] { run(row.opcode, operands); });
    // This also covers an operand that is none: it must still be none, not a value created on the
    // way to the error.
    EXPECT_TRUE(unchanged(operands, before));
}

// Ends in a full stop. Reading past the end of an array gives the same words without it, so those
// rows build their own failure, while writing past the end of an array uses this one.
const Failure out_of_range = index_error("Index out of range.");

// Rows with two bad operands fix the order of the checks. With both index and container none, the
// index is reported. Byte index 1 of a one-byte value with the value 300 is an index error, so the
// index is checked before the value; index 2 of a vec2i with a string value shows the same for
// SET_ELEMENT_ANY. A string container with a float index complains about the index type, and only
// with an int index that it can't be indexed. Typed and untyped byte writes word the range error
// differently, and texts are compared letter for letter.
INSTANTIATE_TEST_SUITE_P(
    Rows, ElementRefusal,
    ::testing::Values(
        RefusalCase{
            "quat_index_4", Opcode::GET_ELEMENT_QUAT, {real(0), quaternion(identity), integer(4)}, out_of_range},
        RefusalCase{"quat_index_negative",
                    Opcode::GET_ELEMENT_QUAT,
                    {real(0), quaternion(identity), integer(-1)},
                    out_of_range},
        RefusalCase{"mat3_column_3",
                    Opcode::GET_ELEMENT_MAT3X3,
                    {real(0), matrix(glm::mat3(1)), integer(3), integer(0)},
                    out_of_range},
        RefusalCase{"mat4_row_4",
                    Opcode::GET_ELEMENT_MAT4X4,
                    {real(0), matrix(glm::mat4(1)), integer(0), integer(4)},
                    out_of_range},
        RefusalCase{"array_at_size",
                    Opcode::GET_ELEMENT_ARRAY,
                    {integer(0), array({integer(1)}), integer(1)},
                    index_error("Index out of range")},
        RefusalCase{"any_array_at_size",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), array({}), integer(0)},
                    index_error("Index out of range")},
        RefusalCase{"object_missing",
                    Opcode::GET_ELEMENT_OBJECT,
                    {integer(0), object({}), text("k")},
                    index_error("object doesn't contain k.")},
        RefusalCase{"any_object_missing",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), object({}), text("k")},
                    index_error("object doesn't contain k.")},
        RefusalCase{"any_bytes_at_size", Opcode::GET_ELEMENT_ANY, {integer(0), bytes({1}), integer(1)}, out_of_range},
        RefusalCase{"any_path_at_size", Opcode::GET_ELEMENT_ANY, {integer(0), path({}), integer(0)}, out_of_range},
        RefusalCase{"any_string",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), text("ab"), integer(0)},
                    type_error("string can't be indexed with one value.")},
        RefusalCase{"any_string_float_index",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), text("ab"), real(0)},
                    type_error("string must be indext using int.")},
        RefusalCase{"any_vec2_float_index",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), vector(glm::vec2(0)), real(0)},
                    type_error("vec2 must be indext using int.")},
        RefusalCase{"any_object_int_index",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), object({}), integer(0)},
                    type_error("object must be indext using string.")},
        RefusalCase{"any_mat3_one_index",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), matrix(glm::mat3(1)), integer(0)},
                    type_error("mat3x3 can't be indexed with one value.")},
        RefusalCase{"any_both_none",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), nullptr, nullptr},
                    null_error("The index value is none")},
        RefusalCase{"any_container_none",
                    Opcode::GET_ELEMENT_ANY,
                    {integer(0), nullptr, integer(0)},
                    null_error("The source value is none")},
        RefusalCase{"mat_any_vec4",
                    Opcode::GET_ELEMENT_MAT_ANY,
                    {real(0), vector(glm::vec4(0)), integer(0), integer(0)},
                    type_error("vec4 can't be indexed with 2 values.")},
        RefusalCase{"mat_any_none",
                    Opcode::GET_ELEMENT_MAT_ANY,
                    {real(0), nullptr, integer(0), integer(0)},
                    null_error("The source value is none")},
        RefusalCase{"set_bytes_value",
                    Opcode::SET_ELEMENT_BYTES,
                    {bytes({1}), integer(0), integer(256)},
                    type_error("value (256) must be between 0 and 255 to set byte.")},
        RefusalCase{"set_bytes_negative",
                    Opcode::SET_ELEMENT_BYTES,
                    {bytes({1}), integer(0), integer(-1)},
                    type_error("value (-1) must be between 0 and 255 to set byte.")},
        RefusalCase{
            "set_bytes_index_first", Opcode::SET_ELEMENT_BYTES, {bytes({1}), integer(1), integer(300)}, out_of_range},
        RefusalCase{"set_path_slash",
                    Opcode::SET_ELEMENT_PATH,
                    {path({"a"}), integer(0), text("a/b")},
                    type_error("value (a/b) can't contain / to be set to a path.")},
        RefusalCase{
            "set_vec3_index", Opcode::SET_ELEMENT_VEC3, {vector(glm::vec3(0)), integer(3), real(1)}, out_of_range},
        RefusalCase{"set_mat4_column",
                    Opcode::SET_ELEMENT_MAT4X4,
                    {matrix(glm::mat4(1)), integer(-1), integer(0), real(1)},
                    out_of_range},
        RefusalCase{"set_array_at_size",
                    Opcode::SET_ELEMENT_ARRAY,
                    {array({integer(1)}), integer(1), integer(2)},
                    out_of_range},
        RefusalCase{"set_array_none",
                    Opcode::SET_ELEMENT_ARRAY,
                    {array({integer(1)}), integer(0), nullptr},
                    null_error("The source value is none")},
        RefusalCase{"set_object_none",
                    Opcode::SET_ELEMENT_OBJECT,
                    {object({}), text("k"), nullptr},
                    null_error("The source value is none")},
        RefusalCase{"set_any_bytes_value",
                    Opcode::SET_ELEMENT_ANY,
                    {bytes({1}), integer(0), integer(256)},
                    type_error("256-value must be between 0 and 255 to set byte.")},
        RefusalCase{"set_any_vec2i_string",
                    Opcode::SET_ELEMENT_ANY,
                    {vector(glm::ivec2(0)), integer(0), text("1")},
                    type_error("Can't implicitly cast from string to int.")},
        RefusalCase{"set_any_path_int",
                    Opcode::SET_ELEMENT_ANY,
                    {path({"a"}), integer(0), integer(1)},
                    type_error("Can't implicitly cast from int to string.")},
        RefusalCase{"set_any_index_before_value",
                    Opcode::SET_ELEMENT_ANY,
                    {vector(glm::ivec2(0)), integer(2), text("1")},
                    out_of_range},
        RefusalCase{"set_any_path_slash",
                    Opcode::SET_ELEMENT_ANY,
                    {path({"a"}), integer(0), text("/")},
                    type_error("value (/) can't contain / to be set to a path.")},
        RefusalCase{"set_any_index_none",
                    Opcode::SET_ELEMENT_ANY,
                    {array({}), nullptr, integer(1)},
                    null_error("The index value is none")},
        RefusalCase{"set_any_value_none",
                    Opcode::SET_ELEMENT_ANY,
                    {array({}), integer(0), nullptr},
                    null_error("The source value is none")},
        RefusalCase{"set_any_item",
                    Opcode::SET_ELEMENT_ANY,
                    {item(nullptr), integer(0), integer(1)},
                    type_error("item can't be indexed with one value.")},
        RefusalCase{"set_mat_any_vec3",
                    Opcode::SET_ELEMENT_MAT_ANY,
                    {vector(glm::vec3(0)), integer(0), integer(0), real(1)},
                    type_error("vec3 can't be indexed with 2 values.")},
        RefusalCase{"set_mat_any_none_value",
                    Opcode::SET_ELEMENT_MAT_ANY,
                    {matrix(glm::mat3(1)), integer(0), integer(0), nullptr},
                    null_error("The source value is none")}),
    [](const auto& info) { return std::string(info.param.name); });

// The internal checks of the matrix forms name their check site, in the order the checks run.
TEST_F(DataFixture, MatrixAnyChecksNameTheirSite)
{
    set(l(0), real(0));
    set(l(1), matrix(glm::mat3(1)));
    set(l(2), integer(0));
    set(l(3), integer(1)); // int value: not converted
    set(l(4), nullptr);
    // The int in l(3) is refused where a float is needed, although SET_ELEMENT_ANY would convert
    // an int for a float vector. Both indexes are the 0 in l(2); one slot may serve as two
    // operands.
    expect_assumption("scr::Interpreter::execute_SET_ELEMENT_MAT_ANY::<lambda_3>::operator ()", [&] {
        run(Opcode::SET_ELEMENT_MAT_ANY, {l(1), l(2), l(2), l(3)});
    });
    // Container none, with a valid float value. Here a none container is an internal check, while
    // a none value is an ordinary null error, as the refusal rows show.
    expect_assumption("scr::Interpreter::execute_SET_ELEMENT_MAT_ANY::<lambda_1>::operator ()", [&] {
        run(Opcode::SET_ELEMENT_MAT_ANY, {l(4), l(2), l(2), l(0)});
    });
    // Destination none. For reads it is the other way round: a none container is the ordinary null
    // error and a none destination the internal check.
    expect_assumption("scr::Interpreter::execute_GET_ELEMENT_MAT_ANY::<lambda_1>::operator ()", [&] {
        run(Opcode::GET_ELEMENT_MAT_ANY, {l(4), l(1), l(2), l(2)});
    });
    // First index none; destination and container are valid, so the first check passes and the
    // second one answers.
    expect_assumption("scr::Interpreter::execute_GET_ELEMENT_MAT_ANY::<lambda_2>::operator ()", [&] {
        run(Opcode::GET_ELEMENT_MAT_ANY, {l(0), l(1), l(4), l(2)});
    });
    // The destination is the int in l(2), though a matrix element is a float. A typed destination
    // isn't replaced or converted to, so its type has to fit beforehand.
    expect_assumption("scr::Interpreter::execute_GET_ELEMENT_MAT_ANY::<lambda_3>::operator ()", [&] {
        run(Opcode::GET_ELEMENT_MAT_ANY, {l(2), l(1), l(2), l(2)});
    });
    // First index is the float in l(0), which is also the destination; the float fits there, so
    // only its use as an index can fail.
    expect_assumption("scr::Interpreter::execute_GET_ELEMENT_MAT_ANY::<lambda_4>::operator ()", [&] {
        run(Opcode::GET_ELEMENT_MAT_ANY, {l(0), l(1), l(0), l(2)});
    });
    // Container none for the untyped write. The index and the value, both the int in l(2), aren't
    // none, so the container alone is at fault.
    expect_assumption("scr::Interpreter::execute_SET_ELEMENT_ANY::<lambda_1>::operator ()", [&] {
        run(Opcode::SET_ELEMENT_ANY, {l(4), l(2), l(2)});
    });
}

// One write: the container before, the operands that follow it, and the container's payload
// afterwards. The expected value is a separate object and is compared by payload, never by
// address.
struct WriteCase {
    const char* name;
    Opcode opcode;
    ValuePtr container;
    std::vector<ValuePtr> rest; // indexes, then the value
    ValuePtr expected;
};

class ElementWrite : public DataFixture, public ::testing::WithParamInterface<WriteCase> {};

// Writes change the container object itself, so a second holder sees them.
TEST_P(ElementWrite, ChangesTheContainerInPlace)
{
    const WriteCase& row = GetParam();
    set(l(0), row.container);
    // l(9) becomes the second holder of the container. It lies beyond the operands, which take at
    // most l(0) to l(3), so filling them can't overwrite it.
    run(Opcode::COPY_REF, {l(9), l(0)});
    std::vector<Slot> operands{l(0)};
    // Indexes and value follow the container from l(1) on: a vector write uses l(1) and l(2), a
    // matrix write l(1) to l(3).
    for (std::size_t i = 0; i < row.rest.size(); ++i) {
        set(l(static_cast<int>(1 + i)), row.rest[i]);
        operands.push_back(l(static_cast<int>(1 + i)));
    }
    run(row.opcode, operands);
    // If the handler had built a changed copy and put it in the slot, l(0) and l(9) would now hold
    // different objects.
    EXPECT_EQ(get(l(0)).get(), get(l(9)).get());
    // Read through l(9), which wasn't an operand, so the new payload can only have come through
    // the shared object.
    EXPECT_TRUE(same_payload(get(l(9)), row.expected)) << text_of(get(l(9)));
}

// Matrix entries are given column by column, so column c and row r of a 3x3 matrix is argument c *
// 3 + r: indexes 2, 1 put the 5 at position 7, counted from 0. For a 4x4 matrix, indexes 1, 2 give
// 1 * 4 + 2 = 6. SET_ELEMENT_ANY converts between int and float to suit the container: 3 is stored
// as a float in a vec2, and -2.5 becomes -2 in a vec2i, cut towards zero and not rounded down to
// -3. Arrays and objects take a value of another type than the one it replaces.
INSTANTIATE_TEST_SUITE_P(
    Rows, ElementWrite,
    ::testing::Values(
        WriteCase{"vec2i",
                  Opcode::SET_ELEMENT_VEC2I,
                  vector(glm::ivec2(0)),
                  {integer(1), integer(7)},
                  vector(glm::ivec2(0, 7))},
        WriteCase{"vec3i",
                  Opcode::SET_ELEMENT_VEC3I,
                  vector(glm::ivec3(0)),
                  {integer(2), integer(7)},
                  vector(glm::ivec3(0, 0, 7))},
        WriteCase{
            "vec2", Opcode::SET_ELEMENT_VEC2, vector(glm::vec2(0)), {integer(0), real(7)}, vector(glm::vec2(7, 0))},
        WriteCase{
            "vec3", Opcode::SET_ELEMENT_VEC3, vector(glm::vec3(0)), {integer(1), real(7)}, vector(glm::vec3(0, 7, 0))},
        WriteCase{"vec4",
                  Opcode::SET_ELEMENT_VEC4,
                  vector(glm::vec4(0)),
                  {integer(3), real(7)},
                  vector(glm::vec4(0, 0, 0, 7))},
        WriteCase{"quat_w",
                  Opcode::SET_ELEMENT_QUAT,
                  quaternion(glm::quat(0, 0, 0, 0)),
                  {integer(3), real(1)},
                  quaternion(identity)},
        WriteCase{"bytes_255", Opcode::SET_ELEMENT_BYTES, bytes({0, 0}), {integer(1), integer(255)}, bytes({0, 0xFF})},
        WriteCase{
            "path_empty_name", Opcode::SET_ELEMENT_PATH, path({"a", "b"}), {integer(0), text("")}, path({"", "b"})},
        WriteCase{"mat3",
                  Opcode::SET_ELEMENT_MAT3X3,
                  matrix(glm::mat3(0)),
                  {integer(2), integer(1), real(5)},
                  matrix(glm::mat3(0, 0, 0, 0, 0, 0, 0, 5, 0))},
        WriteCase{"mat4",
                  Opcode::SET_ELEMENT_MAT4X4,
                  matrix(glm::mat4(0)),
                  {integer(0), integer(3), real(5)},
                  matrix(glm::mat4(0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))},
        WriteCase{"array",
                  Opcode::SET_ELEMENT_ARRAY,
                  array({integer(1), integer(2)}),
                  {integer(1), text("x")},
                  array({integer(1), text("x")})},
        WriteCase{"object_add",
                  Opcode::SET_ELEMENT_OBJECT,
                  object({{"a", integer(1)}}),
                  {text(""), integer(2)},
                  object({{"a", integer(1)}, {"", integer(2)}})},
        WriteCase{"object_replace",
                  Opcode::SET_ELEMENT_OBJECT,
                  object({{"a", integer(1)}}),
                  {text("a"), integer(2)},
                  object({{"a", integer(2)}})},
        WriteCase{"any_vec2_int",
                  Opcode::SET_ELEMENT_ANY,
                  vector(glm::vec2(0)),
                  {integer(1), integer(3)},
                  vector(glm::vec2(0, 3))},
        WriteCase{"any_vec3_int",
                  Opcode::SET_ELEMENT_ANY,
                  vector(glm::vec3(0)),
                  {integer(2), integer(3)},
                  vector(glm::vec3(0, 0, 3))},
        WriteCase{"any_vec2i_float",
                  Opcode::SET_ELEMENT_ANY,
                  vector(glm::ivec2(0)),
                  {integer(0), real(-2.5f)},
                  vector(glm::ivec2(-2, 0))},
        WriteCase{"any_quat",
                  Opcode::SET_ELEMENT_ANY,
                  quaternion(glm::quat(0, 0, 0, 0)),
                  {integer(3), real(1)},
                  quaternion(identity)},
        WriteCase{"any_bytes", Opcode::SET_ELEMENT_ANY, bytes({0}), {integer(0), integer(255)}, bytes({0xFF})},
        WriteCase{"any_path", Opcode::SET_ELEMENT_ANY, path({"a"}), {integer(0), text("b")}, path({"b"})},
        WriteCase{"any_array", Opcode::SET_ELEMENT_ANY, array({integer(0)}), {integer(0), real(1)}, array({real(1)})},
        WriteCase{
            "any_object", Opcode::SET_ELEMENT_ANY, object({}), {text("k"), integer(1)}, object({{"k", integer(1)}})},
        WriteCase{"mat_any",
                  Opcode::SET_ELEMENT_MAT_ANY,
                  matrix(glm::mat4(0)),
                  {integer(1), integer(2), real(4)},
                  matrix(glm::mat4(0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0))}),
    [](const auto& info) { return std::string(info.param.name); });

// The sharing rule of array elements and object members.
TEST_F(DataFixture, ElementsOfVariablesAreSharedAndOfConstantsCopied)
{
    // Kept so that the element can be recognised by address after the read.
    const ValuePtr inner = array({integer(1)});
    set(l(1), array({inner, integer(5)}));
    set(l(2), integer(0));
    // The container is a local, so the destination gets the inner array itself, and a change
    // through l(0) would show in l(1).
    run(Opcode::GET_ELEMENT_ARRAY, {l(0), l(1), l(2)});
    EXPECT_EQ(get(l(0)).get(), inner.get());

    set(c(0), array({array({integer(1)})}));
    // The same read from a constant gives a copy. If the element were shared, a script could
    // change a constant through the variable it was read into.
    run(Opcode::GET_ELEMENT_ARRAY, {l(3), c(0), l(2)});
    EXPECT_NE(get(l(3)).get(), payload<ValueARRAY>(get(c(0)))[0].get());
    // The copy now has two elements, and the constant's inner array must still have one.
    payload<ValueARRAY>(get(l(3))).push_back(integer(2));
    EXPECT_EQ(payload<ValueARRAY>(payload<ValueARRAY>(get(c(0)))[0]).size(), 1u);

    // An int element is the destination's own copy.
    set(l(4), integer(1));
    // Index 1 picks the 5. An int isn't shared even when the container is a variable, unlike the
    // inner array read above.
    run(Opcode::GET_ELEMENT_ARRAY, {l(5), l(1), l(4)});
    // Writes straight into the destination's object; were it the element itself, the array would
    // now hold 9 and not 5.
    payload<ValueINT>(get(l(5))) = 9;
    EXPECT_EQ(payload<ValueINT>(payload<ValueARRAY>(get(l(1)))[1]), 5);

    // A constant written into an object is a deep copy; the constant stays as it was.
    set(l(6), object({}));
    set(l(7), text("m"));
    // The rule holds for writes too: the third operand is the value, and as it comes from a
    // constant the object must not store the constant's own pointer.
    run(Opcode::SET_ELEMENT_OBJECT, {l(6), l(7), c(0)});
    // Takes the stored member out of the object to compare it with the constant, first by address
    // and then by changing it.
    const ValuePtr member = payload<ValueOBJECT>(get(l(6))).at("m");
    EXPECT_NE(member.get(), get(c(0)).get());
    // Empties the member; the constant's outer array must keep its one element.
    payload<ValueARRAY>(member).clear();
    EXPECT_EQ(payload<ValueARRAY>(get(c(0))).size(), 1u);
}

// PUSH can leave none in an array; reading it gives none and touches nothing.
TEST_F(DataFixture, NoneElementsReadAsNone)
{
    set(l(1), array({nullptr}));
    set(l(2), integer(0));
    set(l(0), integer(3));
    // The destination holds 3 beforehand, so the none afterwards comes from the read. The handler
    // has to look at the element before it decides between sharing and copying, because here there
    // is no value whose type it could ask.
    run(Opcode::GET_ELEMENT_ARRAY, {l(0), l(1), l(2)});
    EXPECT_EQ(get(l(0)), nullptr);
    set(c(0), array({nullptr}));
    set(l(0), integer(3));
    // Here the container is a constant, whose elements are otherwise copied; a none element has
    // nothing to copy and must come through as none.
    run(Opcode::GET_ELEMENT_ANY, {l(0), c(0), l(2)});
    EXPECT_EQ(get(l(0)), nullptr);
    set(l(3), object({{"k", nullptr}}));
    set(l(4), text("k"));
    set(l(0), integer(3));
    // An object member behaves the same way: the key exists and its value is none, which differs
    // from a missing key, where the read fails with an index error.
    run(Opcode::GET_ELEMENT_OBJECT, {l(0), l(3), l(4)});
    EXPECT_EQ(get(l(0)), nullptr);
}

TEST_F(DataFixture, PathNameLandsInTheSharedString)
{
    set(l(0), text(""));
    // l(9) shares the string that l(0) holds before the read.
    run(Opcode::COPY_REF, {l(9), l(0)});
    set(l(1), path({"x", "y"}));
    set(l(2), integer(1));
    // The typed read writes the name into the existing string and doesn't replace it, so "y", the
    // name at index 1, is seen through l(9) too. GET_ELEMENT_ANY would give l(0) a new object and
    // leave l(9) as it was.
    run(Opcode::GET_ELEMENT_PATH, {l(0), l(1), l(2)});
    EXPECT_EQ(payload<ValueSTRING>(get(l(9))), "y");
}

TEST_F(DataFixture, ContainersThatAreConstantsStayUnwritten)
{
    set(c(0), vector(glm::vec3(0)));
    set(l(1), integer(0));
    set(l(2), real(1));
    // Index 0 and the float 1 would both be valid for a vec3 in a local, so only the constant
    // container can cause the error.
    expect_kind<com::Reflection::ExecutionFailure>([&] { run(Opcode::SET_ELEMENT_VEC3, {c(0), l(1), l(2)}); });
    // The untyped form must refuse as well, since it finds the container's type at run time and
    // could otherwise reach the same write by another way.
    expect_kind<com::Reflection::ExecutionFailure>([&] { run(Opcode::SET_ELEMENT_ANY, {c(0), l(1), l(2)}); });
    // Compared with a freshly built vector after both attempts, so a write made before either
    // error would show.
    EXPECT_TRUE(same_payload(get(c(0)), vector(glm::vec3(0))));
}

} // namespace
