// The codes of the data instructions, as the bytecode names them.

#include <gtest/gtest.h>

#include "script/opcode.hpp"

namespace {

// Each row pairs an instruction name with a literal number, and one test feeds the name to
// scr::opcode_from_string and compares the result, cast to int, with that number. Because the
// numbers are spelled out and not taken from the enum, renumbering an opcode fails here even
// though everything still compiles. Bytecode texts carry names and not numbers, so a name missing
// from the lookup would show up here too.
struct NamedCode {
    const char* name;
    // A plain int, so that the expected value can't move together with the enum.
    int code;
};

// The rows rise by one from 2 to 86, without gaps or repeats. If NEW_VEC2I became 27, its row
// would fail, and so would the row of every code shifted along with it.
const NamedCode data_codes[] = {
    {"CAST_INT_BOOL", 2},
    {"CAST_FLOAT_BOOL", 3},
    {"CAST_ITEM_BOOL", 4},
    {"CAST_BOOL_INT", 5},
    {"CAST_FLOAT_INT", 6},
    {"CAST_INT_FLOAT", 7},
    {"CAST_VEC2_VEC2I", 8},
    {"CAST_VEC3_VEC3I", 9},
    {"CAST_VEC2I_VEC2", 10},
    {"CAST_VEC3I_VEC3", 11},
    {"CAST_BOOL_STRING", 12},
    {"CAST_INT_STRING", 13},
    {"CAST_FLOAT_STRING", 14},
    {"CAST_BYTES_STRING", 15},
    {"CAST_PATH_STRING", 16},
    {"CAST_ARRAY_STRING", 17},
    {"CAST_STRING_BYTES", 18},
    {"CAST_ARRAY_BYTES", 19},
    {"CAST_STRING_PATH", 20},
    {"CAST_ARRAY_PATH", 21},
    {"CAST_STRING_ARRAY", 22},
    {"CAST_BYTES_ARRAY", 23},
    {"CAST_PATH_ARRAY", 24},
    {"CAST_ANY", 25},
    {"NEW_VEC2I", 26},
    {"NEW_VEC3I", 27},
    {"NEW_VEC2", 28},
    {"NEW_VEC3", 29},
    {"NEW_VEC4", 30},
    {"NEW_MAT3X3", 31},
    {"NEW_MAT4X4", 32},
    {"NEW_QUAT", 33},
    {"NEW_ARRAY", 34},
    {"NEW_ARRAY_RANGE", 35},
    {"NEW_OBJECT", 36},
    {"SELF", 37},
    {"GET_ITEM", 38},
    {"GET_ELEMENT_VEC2I", 39},
    {"GET_ELEMENT_VEC3I", 40},
    {"GET_ELEMENT_VEC2", 41},
    {"GET_ELEMENT_VEC3", 42},
    {"GET_ELEMENT_VEC4", 43},
    {"GET_ELEMENT_QUAT", 44},
    {"GET_ELEMENT_BYTES", 45},
    {"GET_ELEMENT_PATH", 46},
    {"GET_ELEMENT_MAT3X3", 47},
    {"GET_ELEMENT_MAT4X4", 48},
    {"GET_ELEMENT_ARRAY", 49},
    {"GET_ELEMENT_OBJECT", 50},
    {"GET_ELEMENT_ANY", 51},
    {"GET_ELEMENT_MAT_ANY", 52},
    {"SET_ELEMENT_VEC2I", 53},
    {"SET_ELEMENT_VEC3I", 54},
    {"SET_ELEMENT_VEC2", 55},
    {"SET_ELEMENT_VEC3", 56},
    {"SET_ELEMENT_VEC4", 57},
    {"SET_ELEMENT_QUAT", 58},
    {"SET_ELEMENT_BYTES", 59},
    {"SET_ELEMENT_PATH", 60},
    {"SET_ELEMENT_MAT3X3", 61},
    {"SET_ELEMENT_MAT4X4", 62},
    {"SET_ELEMENT_ARRAY", 63},
    {"SET_ELEMENT_OBJECT", 64},
    {"SET_ELEMENT_ANY", 65},
    {"SET_ELEMENT_MAT_ANY", 66},
    {"COPY_VAL_BOOL", 67},
    {"COPY_VAL_INT", 68},
    {"COPY_VAL_FLOAT", 69},
    {"COPY_VAL_VEC2I", 70},
    {"COPY_VAL_VEC3I", 71},
    {"COPY_VAL_VEC2", 72},
    {"COPY_VAL_VEC3", 73},
    {"COPY_VAL_VEC4", 74},
    {"COPY_VAL_MAT3X3", 75},
    {"COPY_VAL_MAT4X4", 76},
    {"COPY_VAL_QUAT", 77},
    {"COPY_VAL_STRING", 78},
    {"COPY_VAL_BYTES", 79},
    {"COPY_VAL_PATH", 80},
    {"COPY_VAL_ITEM", 81},
    {"COPY_VAL_ARRAY", 82},
    {"COPY_VAL_OBJECT", 83},
    {"COPY_VAL_ANY", 84},
    {"COPY_REF", 85},
    {"COPY_DEEP", 86},
};

TEST(DataOpcodes, NamesGiveTheirCodes)
{
    // EXPECT and not ASSERT, so one run reports each row that differs; the streamed name tells
    // which one.
    for (const NamedCode& row : data_codes)
        EXPECT_EQ(static_cast<int>(scr::opcode_from_string(row.name)), row.code) << row.name;
}

} // namespace
