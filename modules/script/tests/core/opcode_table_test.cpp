/*
 * Pins the number behind each sampled opcode name and checks that names and codes map to each
 * other both ways. The first test compares lookups with literal numbers, so inserting or
 * reordering an opcode fails there even if the mapping stays consistent. The second walks the
 * codes below `opcode_count` and turns each into a name and back. Code 0 is both a real entry and
 * the answer for an unknown name.
 */
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "script/opcode.hpp"

namespace {

TEST(OpcodeTable, NamesAndCodes)
{
    struct Case {
        const char* name;
        int code;
    };
    const Case cases[] = {
        {"__INVALID__", 0},
        {"NOP", 1},
        {"CAST_INT_BOOL", 2},
        {"CAST_ANY", 25},
        {"NEW_VEC2I", 26},
        {"GET_ITEM", 38},
        {"GET_ELEMENT_MAT_ANY", 52},
        {"COPY_DEEP", 86},
        {"ADD_INT", 87},
        {"ADD_ANY", 97},
        {"SUB_ANY", 114},
        {"MUL_ANY", 139},
        {"DIV_ANY", 158},
        {"MOD_ANY", 178},
        {"EQ_BOOL", 183},
        {"NE_ANY", 218},
        {"LT_INT", 219},
        {"GE_ANY", 238},
        {"AND", 239},
        {"BIT_SHIFT_RIGHT_ANY", 259},
        {"SIZE_STRING", 260},
        {"INVERSED_MAT4X4", 279},
        {"JUMP", 280},
        {"BRANCH", 281},
        {"CALL", 282},
        {"CALL_LOCAL", 283},
        {"CALL_ANY", 284},
        {"RET", 285},
        // Exact match only.
        {"ret", 0},
        {"Nop", 0},
        {" NOP", 0},
        {"NOP ", 0},
        {"", 0},
        {"ADD", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<int>(scr::opcode_from_string(c.name)), c.code);
    }
}

TEST(OpcodeTable, EveryCodeHasOneNameThatMapsBack)
{
    EXPECT_EQ(scr::opcode_count, 286u);
    // A name used twice would leave the set smaller than the number of codes.
    std::set<std::string> names;
    for (std::size_t code = 0; code < scr::opcode_count; ++code) {
        const auto opcode = static_cast<scr::Opcode>(code);
        const std::string name(scr::opcode_name(opcode));
        EXPECT_EQ(scr::opcode_from_string(name), opcode) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), scr::opcode_count);
    // 999 lies past the last code, 285, and gets the name of code 0.
    EXPECT_EQ(scr::opcode_name(static_cast<scr::Opcode>(999)), "__INVALID__");
}

} // namespace
