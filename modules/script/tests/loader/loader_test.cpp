// The bytecode loader over small texts: what loads, what each refusal says, what stays stored.

#include <cmath>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include "script/bytecode_loader.hpp"
#include "script/script.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace com::Reflection;

// Small JSON texts are put together from string helpers and given to a BytecodeLoader, which fills
// a Script that the tests then inspect. text() wraps constants, statics and functions and adds
// this "__static_init__", since the loader refuses a text without one; function() writes a single
// entry. A load works on the script step by step, so several tests load twice into the same
// script, or let a load fail, and check what was replaced and what stayed. Refusals of the loader
// itself are compared by message, other errors by exception type.
const char* const static_init =
    R"({"name": "__static_init__", "returns": false, "params": [], "locals": [], "code": [[["RET", "", [1, 1]]]]})";

// A text with these constants, statics and extra functions, plus "__static_init__".
std::string text(const std::string& constants, const std::string& statics = "", const std::string& functions = "")
{
    // static_init always comes last, so the comma is added only when there are other functions,
    // and callers pass their functions without a trailing one. This differs from the case of an
    // empty list, where a stray comma would break the JSON.
    return "{\"constants\": [" + constants + "], \"static\": [" + statics + "], \"functions\": [" +
        (functions.empty() ? std::string() : functions + ", ") + static_init + "]}";
}

// code, params and locals are inserted as raw JSON, so type names need their own quotes, as in
// "\"int\"". With returns set, the first entry of params is the result type.
std::string function(const std::string& name, const std::string& code, const std::string& params = "",
                     bool returns = false, const std::string& locals = "")
{
    return "{\"name\": \"" + name + "\", \"returns\": " + (returns ? "true" : "false") + ", \"params\": [" + params +
        "], \"locals\": [" + locals + "], \"code\": " + code + "}";
}

struct Loader : ::testing::Test {
    scr::BytecodeLoader loader;
    scr::Script script{"s", ""};
    ~Loader() noexcept override = default;

    // The loader's message, or "" when the text loads.
    std::string refusal(const std::string& source)
    {
        // Only the loader's own exception becomes a message. A JSON or property tree error passes
        // through and fails the calling test.
        try {
            loader.load(source, script);
            return "";
        } catch (const scr::BytecodeLoaderException& error) {
            return error.what();
        }
    }
    // at() turns a missing constant into an exception, so a short list fails the test.
    const ValuePtr& constant(std::size_t i) { return script.constants().at(i); }
};

TEST_F(Loader, RefusalMessages)
{
    // The last element of an instruction is its position and no operand: ["ADD_INT", "l", 0, 1,
    // [1, 1]] has the two operands 0 and 1 but one descriptor, which gives the 2 and 1 in the
    // message. The last row nests 300 arrays, above the limit of 256.
    const std::pair<std::string, std::string> cases[] = {
        {text(R"(["any", 1])"), "constant can't be any"},
        {text(R"(["Thing", 1])"), "constant can't be Thing"},
        {text(R"(["none", 1])"), "constant can't be none"},
        {text("", R"("none")"), "Invalid static variable typ: none"},
        {text("", R"("nothing")"), "Invalid static variable typ: nothing"},
        {text("", "", function("f", "[]", R"("none")")), "Variable can't be none"},
        {text("", "", function("f", "[]", "", false, R"("none")")), "Variable can't be none"},
        {text(R"(["vec2i", [1]])"), "vec2i must have exactly 2 values but 1 found"},
        {text(R"(["vec3i", [1, 2]])"), "vec3i must have exactly 3 values but 2 found"},
        {text(R"(["vec2", [1, 2, 3]])"), "vec2 must have exactly 2 values but 3 found"},
        {text(R"(["vec3", [1, 2]])"), "vec3 must have exactly 3 values but 2 found"},
        {text(R"(["vec4", []])"), "vec4 must have exactly 4 values but 0 found"},
        {text(R"(["mat3x3", [1]])"), "mat3x3 must have exactly 9 values but 1 found"},
        {text(R"(["mat4x4", [1, 2]])"), "mat4x4 must have exactly 16 values but 2 found"},
        {text(R"(["quat", [1]])"), "quat must have exactly 4 values but 1 found"},
        {text(R"(["bytes", [0, 256]])"), "256 dosn't fit into uint8_t"},
        {text(R"(["path", ["a", "b/c"]])"), "b/c contains '/'"},
        {text(R"(["item", 1])"), "Item constant can be only nullptr"},
        {text("", "", function("f", R"([[["NOP", "x", 0, [1, 1]]]])")), "Invalid descriptor: x"},
        {text("", "", function("f", R"([[["ADD_INT", "l", 0, 1, [1, 1]]]])")),
         "Instruction requires same number of operand(2) and descriptors(1)"},
        {R"({"constants": [], "static": [], "functions": []})", "function doesn't contain __static_init__ function"},
        // Short arrays and a result without type are refused, not read past their end.
        {text(R"(["int"])"), "A constant needs at least 2 elements but 1 found"},
        {text("", "", function("f", R"([[["RET", ""]]])")), "An instruction needs at least 3 elements but 2 found"},
        {text("", "", function("f", R"([[["RET", "", [1]]]])")), "A position needs at least 2 elements but 1 found"},
        {text("", "", function("f", "[]", "", true)),
         "A function that returns a value must list its result type first in params"},
        {std::string(300, '[') + std::string(300, ']'), "Bytecode nests arrays and objects deeper than 256 levels"},
    };
    // The rows share one script, so a message must not depend on what an earlier refused row left
    // in it.
    for (const auto& [source, message] : cases) {
        SCOPED_TRACE(source);
        EXPECT_EQ(refusal(source), message);
    }
}

TEST_F(Loader, ReaderAndTreeErrorsPassUnchanged)
{
    // Cut off in the middle of an array, so the JSON reader fails before the loader sees a tree.
    EXPECT_THROW(loader.load("{\"constants\": [", script), boost::property_tree::json_parser_error);
    // Valid JSON without "functions": the missing key surfaces as a path error.
    EXPECT_THROW(loader.load(R"({"constants": [], "static": []})", script), boost::property_tree::ptree_bad_path);
    // The operand 1.5 is no integer, so its conversion fails.
    EXPECT_THROW(loader.load(text("", "", function("f", R"([[["JUMP", "b", 1.5, [1, 1]]]])")), script),
                 boost::property_tree::ptree_bad_data);
    EXPECT_THROW(
        loader.load(R"({"constants": [], "static": [], "functions": [{"name": "f", "returns": "perhaps"}]})", script),
        boost::property_tree::ptree_bad_data);
    // "vec4i" ends in a failed invariant and not in a BytecodeLoaderException, so refusal() would
    // not catch it; that is why this case is kept out of the message table.
    EXPECT_THROW(loader.load(text(R"(["vec4i", [1, 2, 3, 4]])"), script), invariant_failure);
}

TEST_F(Loader, ConstantForms)
{
    // Type names are accepted in other cases as well, as "INT" and "Vec3" show.
    loader.load(text(R"(["int", 4294967297], ["INT", -1], ["Vec3", [1, 2, 3]], ["quat", [1, 0, 0, 0]],
                        ["mat3x3", [1, 2, 3, 4, 5, 6, 7, 8, 9]], ["bytes", [0, 255]], ["path", []], ["item", 0],
                        ["string", "hi", "ignored"], ["array", [["bool", true], ["float", 0.5]]],
                        ["object", {"k": ["int", 1], "k": ["int", 2]}])"),
                script);
    ASSERT_EQ(script.constants().size(), 11u);
    // 4294967297 is 2^32 + 1; the constant keeps the low 32 bits, which leaves 1, and the load is
    // not refused.
    EXPECT_EQ(value_cast<ValueINT>(constant(0))->value, 1);
    EXPECT_EQ(value_cast<ValueINT>(constant(1))->value, -1);
    EXPECT_EQ(value_cast<ValueVEC3>(constant(2))->value, glm::vec3(1, 2, 3));
    EXPECT_EQ(value_cast<ValueQUAT>(constant(3))->value, glm::quat(1, 0, 0, 0));
    // Indexing a glm matrix gives a column, so the nine numbers fill the matrix column by column.
    EXPECT_EQ(value_cast<ValueMAT3X3>(constant(4))->value[0], glm::vec3(1, 2, 3));
    EXPECT_EQ(value_cast<ValueBYTES>(constant(5))->value, (std::vector<std::uint8_t>{0, 255}));
    EXPECT_TRUE(value_cast<ValuePATH>(constant(6))->value.empty());
    EXPECT_EQ(value_cast<ValueITEM>(constant(7))->item(), nullptr);
    // Elements after the value are skipped; only too few are an error.
    EXPECT_EQ(value_cast<ValueSTRING>(constant(8))->value, "hi");
    const auto& array = value_cast<ValueARRAY>(constant(9))->value;
    ASSERT_EQ(array.size(), 2u);
    EXPECT_TRUE(value_cast<ValueBOOL>(array[0])->value);
    EXPECT_EQ(value_cast<ValueFLOAT>(array[1])->value, 0.5f);
    // A later duplicate key wins.
    EXPECT_EQ(value_cast<ValueINT>(value_cast<ValueOBJECT>(constant(10))->value.at("k"))->value, 2);
}

TEST_F(Loader, StaticsAndFunctions)
{
    // Two functions named "f" in one text: the first returns a value and has code, the second has
    // neither.
    loader.load(text("", R"("int", "any", "Vec2")",
                     function("f", R"([[["nop", "", [1, 1]], ["RET", "", [2, 3]]], []])", R"("int", "float")", true,
                              R"("string", "any")") +
                         ", " + function("f", "[]")),
                script);
    ASSERT_EQ(script.statics().size(), 3u);
    EXPECT_EQ(value_cast<ValueINT>(script.statics()[0])->value, 0);
    // A static of type any starts as a null pointer, not as a value object, so code that walks the
    // statics must check for it.
    EXPECT_EQ(script.statics()[1], nullptr);
    EXPECT_EQ(script.statics()[2]->type(), Type::VEC2);

    // The later "f" replaced the first, in the bytecode table and the reflected table alike.
    const auto& f = script.bytecode_functions().at("f");
    EXPECT_FALSE(f->returns);
    EXPECT_TRUE(script.functions().at("f").signature.empty());

    // The same script is loaded again, now without statics and with "g" only.
    loader.load(text("", "",
                     function("g", R"([[["nop", "", [1, 1]], ["RET", "", [2, 3]]], []])", R"("int", "float")", true,
                              R"("string", "any")")),
                script);
    const auto& g = *script.bytecode_functions().at("g");
    EXPECT_TRUE(g.returns);
    EXPECT_EQ(g.locals, (std::vector<Type>{Type::STRING, Type::ANY}));
    // The signature keeps the result type in front: INT is what "g" returns, FLOAT its one
    // argument.
    EXPECT_EQ(script.functions().at("g").signature, (std::vector<Type>{Type::INT, Type::FLOAT}));
    EXPECT_TRUE(script.functions().at("g").returns);
    // The second, empty block is kept, so block indexes in the text stay valid in the loaded code.
    ASSERT_EQ(g.code.size(), 2u);
    // A lower-case name is no opcode.
    EXPECT_EQ(g.code[0][0].opcode, scr::Opcode::INVALID);
    EXPECT_EQ(g.code[0][1].opcode, scr::Opcode::RET);
    EXPECT_EQ(g.code[0][1].position.line, 2);
    EXPECT_EQ(g.code[0][1].position.column, 3);
    // The earlier load's statics were replaced, its functions stay.
    EXPECT_TRUE(script.statics().empty());
    EXPECT_TRUE(script.functions().contains("f"));
}

TEST_F(Loader, WhatWasReadBeforeAFailureStays)
{
    loader.load(text(R"(["int", 1])", R"("int")"), script);
    // Constant 0 is read before the "any" at index 1 stops the load.
    EXPECT_EQ(refusal(text(R"(["int", 2], ["any", 0])", R"("int")")), "constant can't be any");
    // The old constants were dropped before reading began, so the list holds the new 2 alone, not
    // the 1 of the first load. A failed load doesn't roll back.
    ASSERT_EQ(script.constants().size(), 1u);
    EXPECT_EQ(value_cast<ValueINT>(constant(0))->value, 2);

    scr::Script fresh("fresh", "");
    // Only "h" is listed and "__static_init__" is missing, a check that comes after the functions
    // were read.
    EXPECT_THROW(loader.load(R"({"constants": [], "static": [], "functions": [)" + function("h", "[]") + "]}", fresh),
                 scr::BytecodeLoaderException);
    // Registered before the check failed.
    EXPECT_TRUE(fresh.functions().contains("h"));
    // target isn't reset by a failure; it still points to the script of the last load.
    EXPECT_EQ(loader.target, &fresh);
}

} // namespace
