// Ten thousand generated programs: opcodes from the whole table, operands of every kind in and
// out of range, constants of every type. Jumps go forward only and no function can reach
// itself, so every run ends. Each program must complete or end with a script error; the
// sanitizer build turns any crash or stray read into a failure.

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"
#include "script/opcode.hpp"

namespace scr::testing {
namespace {

// Writes random programs as JSON text from a seed, runs them and checks how they end. Generator
// draws the constants and statics first and then the functions main and helper, because operand
// numbers are drawn against the sizes and types of those lists. One test loads each text into its
// own ScriptTree and calls main with default arguments, expecting a normal end or a well-formed
// error line. The other runs the same text with flat forms on and off and compares tracebacks,
// arguments and statics. A program must be generated before main_params is read, since writing
// main fills it.
constexpr std::array value_types{"bool",   "int",  "float",  "vec2i", "vec3i", "vec2", "vec3",  "vec4",  "mat3x3",
                                 "mat4x4", "quat", "string", "bytes", "path",  "item", "array", "object"};
// Names the programs may call: methods, natives of scripts and items, the other function.
// "main" is absent, so nothing calls back into the running function.
constexpr std::array names{"helper",     "size",      "push",      "pop",      "keys",   "copy",      "contains",
                           "normalized", "magnitude", "conjugate", "inversed", "reload", "variables", "set_json",
                           "name",       "find",      "x",         "a/b",      ""};

// The scalar instructions the flat loop runs itself, with the types of their destination and
// sources (no right source for the one-source forms): a scalar program draws them with operands
// of those types, so that its locals live unboxed and the loop's forms, not only their handlers'
// refusals, get compared.
struct ScalarForm {
    // The type names have to match the spelling in value_types, since typed_operand() compares
    // them as text with the types declared for locals, parameters, statics and constants.
    const char* opcode;
    const char* result;
    const char* left;
    // When this is null, scalar_instruction() writes two operands instead of three.
    const char* right;
};
constexpr ScalarForm scalar_forms[] = {
    {"ADD_FLOAT", "float", "float", "float"},
    {"SUB_FLOAT", "float", "float", "float"},
    {"MUL_FLOAT", "float", "float", "float"},
    {"DIV_FLOAT", "float", "float", "float"},
    {"LT_FLOAT", "bool", "float", "float"},
    {"LE_FLOAT", "bool", "float", "float"},
    {"GT_FLOAT", "bool", "float", "float"},
    {"GE_FLOAT", "bool", "float", "float"},
    {"EQ_FLOAT", "bool", "float", "float"},
    {"NE_FLOAT", "bool", "float", "float"},
    {"COPY_VAL_FLOAT", "float", "float", nullptr},
    {"CAST_FLOAT_INT", "int", "float", nullptr},
    {"CAST_INT_FLOAT", "float", "int", nullptr},
    {"CAST_FLOAT_BOOL", "bool", "float", nullptr},
    {"ADD_INT", "int", "int", "int"},
    {"MUL_INT", "int", "int", "int"},
    {"DIV_INT", "int", "int", "int"},
    {"MOD_INT", "int", "int", "int"},
    {"LT_INT", "bool", "int", "int"},
    {"EQ_INT", "bool", "int", "int"},
    {"CAST_INT_BOOL", "bool", "int", nullptr},
    {"CAST_BOOL_INT", "int", "bool", nullptr},
    {"COPY_VAL_INT", "int", "int", nullptr},
    {"NOT", "bool", "bool", nullptr},
    {"AND", "bool", "bool", "bool"},
    {"OR", "bool", "bool", "bool"},
};
// The types the scalar forms read and write; a scalar program favours them so that typed_operand()
// usually finds a matching slot.
constexpr std::array scalar_types{"int", "float", "bool"};

// Holds the random stream and the lists of the program being written. Every draw advances the one
// stream, so adding, removing or reordering a draw changes the programs that the seeds stand for.
class Generator {
public:
    explicit Generator(unsigned seed, bool scalar = false) : random_(seed), scalar_(scalar) {}

    // Returns the whole program and adds its drawn opcodes to the counts in drawn, which needs
    // opcode_count entries. The lists are cleared first, so a second call starts a new program
    // from the current point of the random stream.
    std::string program(std::vector<unsigned>& drawn)
    {
        constants_ = pick(3, 12);
        statics_ = pick(0, 5);
        std::string constants;
        // constant() appends to this list at depth 0, so entry i ends up as the type of constant
        // number i.
        constant_types_.clear();
        for (std::size_t i = 0; i < constants_; ++i)
            constants += (i ? "," : "") + constant(0);
        std::string statics;
        static_types_.clear();
        for (std::size_t i = 0; i < statics_; ++i) {
            static_types_.push_back(variable_type());
            statics += (i ? "," : "") + quoted(static_types_.back());
        }
        // Doubled braces are literal braces to fmt. The initializer is fixed as a lone RET. Both
        // functions can be written in either order, because function() sets its own parameter and
        // local lists before it draws any instruction.
        return fmt::format(
            R"({{"constants":[{}],"static":[{}],"functions":[)"
            R"({{"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]}},{},{}]}})",
            constants, statics, function("main", true, drawn), function("helper", false, drawn));
    }

    bool main_returns = false;
    std::vector<std::string> main_params;

private:
    // Both ends are included, and low must not exceed high; callers that pass size - 1 must rule
    // out an empty list first, or the unsigned value wraps.
    std::size_t pick(std::size_t low, std::size_t high)
    {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    template <typename List>
    const char* any_of(const List& list)
    {
        return list[pick(0, list.size() - 1)];
    }

    // Nothing is escaped, so the text must hold no quote or backslash; the names and types used
    // here hold none.
    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }
    // The type of a static, parameter or local. Unlike a constant, a variable can also be declared
    // "any", which is why that name is not in value_types.
    const char* variable_type()
    {
        if (scalar_ && chance(0.8))
            return any_of(scalar_types);
        return chance(0.1) ? "any" : any_of(value_types);
    }

    std::string number_int()
    {
        static constexpr std::array extremes{"0",     "1",      "-1",         "2",           "3",
                                             "8",     "31",     "33",         "255",         "256",
                                             "65536", "-65536", "2147483647", "-2147483648", "4294967297"};
        // The cast comes before the subtraction because pick() is unsigned: a draw of 3 gives -7
        // instead of wrapping. The other half of the draws takes values at and past the 32-bit
        // limits.
        return chance(0.5) ? std::to_string(static_cast<int>(pick(0, 20)) - 10) : any_of(extremes);
    }
    std::string number_float()
    {
        // Holds both zeros, very small values and 3.4e38, which is close to the largest 32-bit
        // float, so that a product can overflow.
        static constexpr std::array values{"0",     "-0.0", "0.5",    "1.5",  "-2.25",
                                           "1e-10", "1e-9", "3.4e38", "-7.9", "2.5"};
        return any_of(values);
    }
    std::string numbers(std::size_t count, bool integral)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? "," : "") + (integral ? std::to_string(static_cast<int>(pick(0, 8)) - 4) : number_float());
        return "[" + text + "]";
    }

    // Writes a constant as a type and value pair, such as ["int",5]. Arrays and objects call this
    // again with depth + 1 and are written empty at depth 2, which bounds the recursion: an array
    // of arrays holds at most four innermost values.
    std::string constant(int depth)
    {
        const std::string type = scalar_ && depth == 0 && chance(0.7) ? any_of(scalar_types) : any_of(value_types);
        // Only top-level constants have a number that an operand can name; recording nested ones
        // would shift the types of those that follow.
        if (depth == 0)
            constant_types_.push_back(type);
        std::string value;
        if (type == "bool")
            value = chance(0.5) ? "true" : "false";
        else if (type == "int")
            value = number_int();
        else if (type == "float")
            value = number_float();
        else if (type == "vec2i")
            value = numbers(2, true);
        else if (type == "vec3i")
            value = numbers(3, true);
        else if (type == "vec2")
            value = numbers(2, false);
        else if (type == "vec3")
            value = numbers(3, false);
        else if (type == "vec4" || type == "quat")
            value = numbers(4, false);
        else if (type == "mat3x3")
            value = numbers(9, false);
        else if (type == "mat4x4")
            value = numbers(16, false);
        else if (type == "string")
            value = quoted(any_of(names));
        else if (type == "bytes")
            value = fmt::format("[{},{}]", pick(0, 255), pick(0, 255));
        else if (type == "path")
            value = chance(0.5) ? R"(["x","y"])" : "[]";
        else if (type == "item")
            value = "0";
        else if (type == "array")
            value = depth < 2 ? "[" + constant(depth + 1) + "," + constant(depth + 1) + "]" : "[]";
        else
            value = depth < 2 ? R"({"k":)" + constant(depth + 1) + "}" : "{}";
        return "[" + quoted(type) + "," + value + "]";
    }

    // An operand number for a list of `size` entries, now and then past its end.
    std::uint64_t index(std::size_t size)
    {
        // The largest 32-bit unsigned value, far past the end of any list here.
        if (chance(0.02))
            return 4294967295u;
        // The test for an empty list also keeps size - 1 below from wrapping. With four entries
        // this gives 4, 5 or 6; with none it gives 0, 1 or 2, all out of range.
        if (size == 0 || chance(0.08))
            return size + pick(0, 2);
        return pick(0, size - 1);
    }

    // An operand holding a value of the type where there is one: now and then a constant (never
    // for a destination), else a local, parameter or static; a random local when none has one.
    std::string typed_operand(const char* type, bool destination, char& letter)
    {
        std::vector<std::pair<char, std::size_t>> slots;
        const auto add = [&](char kind, const std::vector<std::string>& types) {
            for (std::size_t i = 0; i < types.size(); ++i)
                if (types[i] == type)
                    slots.emplace_back(kind, i);
        };
        std::vector<std::pair<char, std::size_t>> constants;
        for (std::size_t i = 0; i < constant_types_.size(); ++i)
            if (constant_types_[i] == type)
                constants.emplace_back('c', i);
        add('l', local_types_);
        add('p', param_types_);
        add('s', static_types_);
        // Constants replace the variable slots instead of joining them, so a source is a constant
        // in a quarter of the draws when both exist, however many constants match.
        if (!destination && !constants.empty() && (slots.empty() || chance(0.25)))
            slots = constants;
        if (slots.empty()) {
            letter = 'l';
            // The type is not checked here, and the number may be out of range, so these
            // instructions also reach the refusals.
            return std::to_string(index(locals_));
        }
        const auto& [kind, number] = slots[pick(0, slots.size() - 1)];
        letter = kind;
        return std::to_string(number);
    }

    // Writes one form with a letter per operand and the numbers in the same order, destination
    // first. ADD_FLOAT into local 2 from parameter 0 and constant 3, in block 1, becomes
    // ["ADD_FLOAT","lpc",2,0,3,[1,200]]. The last pair is the position an error line reports.
    std::string scalar_instruction(std::size_t block)
    {
        const ScalarForm& form = scalar_forms[pick(0, std::size(scalar_forms) - 1)];
        char letter = 'l';
        std::string operands = "," + typed_operand(form.result, true, letter);
        std::string letters(1, letter);
        for (const char* source : {form.left, form.right}) {
            if (!source)
                continue;
            operands += "," + typed_operand(source, false, letter);
            letters += letter;
        }
        return fmt::format(R"(["{}","{}"{},[{},200]])", form.opcode, letters, operands, block);
    }

    std::string instruction(std::size_t block, std::size_t blocks, bool calls_allowed, std::vector<unsigned>& drawn)
    {
        // Scalar instructions return before the count below, so drawn covers only opcodes picked
        // from the whole table.
        if (scalar_ && chance(0.6))
            return scalar_instruction(block);
        auto code = static_cast<unsigned>(pick(0, opcode_count - 1));
        auto opcode = static_cast<Opcode>(code);
        // The helper may not call, which keeps it from reaching itself. The call turns into a NOP
        // before the count, so the call opcodes are counted only when main draws them.
        if (!calls_allowed && (opcode == Opcode::CALL || opcode == Opcode::CALL_LOCAL || opcode == Opcode::CALL_ANY))
            opcode = Opcode::NOP, code = static_cast<unsigned>(Opcode::NOP);
        ++drawn[code];
        // Forward jumps only: a later block, or one past the end.
        const auto later = [&] { return pick(block + 1, blocks); };
        if (opcode == Opcode::JUMP)
            return fmt::format(R"(["JUMP","b",{},[{},1]])", later(), block);
        std::string letters;
        std::string operands;
        // Half of the instructions get three operands and the rest zero to six, so wrong operand
        // counts are drawn as well.
        const std::size_t count = chance(0.5) ? 3 : pick(0, 6);
        for (std::size_t i = 0; i < count; ++i) {
            // Repeated letters are weights: of nine draws, three are locals, two constants, two
            // statics, one a parameter and one a block.
            char letter = "ccsslllpb"[pick(0, 8)];
            // Operands of a BRANCH after the first are its targets, so they have to be blocks, and
            // the case below then draws them forward only.
            if (opcode == Opcode::BRANCH && i > 0)
                letter = 'b';
            std::uint64_t number = 0;
            switch (letter) {
            case 'c':
                number = index(constants_);
                break;
            case 's':
                number = index(statics_);
                break;
            case 'l':
                number = index(locals_);
                break;
            case 'p':
                number = index(params_);
                break;
            default:
                // For opcodes other than BRANCH, half of the block operands may name any block,
                // earlier ones included, or one past the end.
                number = opcode == Opcode::BRANCH || chance(0.5) ? later() : pick(0, blocks);
                break;
            }
            letters += letter;
            operands += fmt::format(",{}", number);
        }
        return fmt::format(R"(["{}","{}"{},[{},{}]])", opcode_name(opcode), letters, operands, block, code);
    }

    // Writes one function. The parameter and local lists are replaced before the code is drawn,
    // because the operands of its instructions are chosen from them.
    std::string function(const char* name, bool is_main, std::vector<unsigned>& drawn)
    {
        const bool returns = chance(0.5);
        std::vector<std::string> params;
        // A function that returns gets one to three parameters, any other zero to three. The count
        // is drawn once, when the loop starts.
        for (std::size_t i = pick(returns ? 1 : 0, 3); i > 0; --i)
            params.push_back(variable_type());
        // Kept for the caller, which has to build arguments of these types; the helper's
        // parameters must not overwrite them.
        if (is_main) {
            main_returns = returns;
            main_params = params;
        }
        params_ = params.size();
        param_types_ = params;
        locals_ = pick(0, 6);
        std::string param_text, local_text;
        for (std::size_t i = 0; i < params.size(); ++i)
            param_text += (i ? "," : "") + quoted(params[i]);
        local_types_.clear();
        for (std::size_t i = 0; i < locals_; ++i) {
            local_types_.push_back(variable_type());
            local_text += (i ? "," : "") + quoted(local_types_.back());
        }

        const std::size_t blocks = pick(1, 4);
        std::string code;
        for (std::size_t b = 0; b < blocks; ++b) {
            std::string block;
            for (std::size_t i = pick(0, 10); i > 0; --i)
                block += (block.empty() ? "" : ",") + instruction(b, blocks, is_main, drawn);
            // Most blocks end properly; a few run off their end.
            if (!chance(0.05)) {
                // The closing jump goes to an existing block, so the last block can only end in
                // RET: with three blocks, block 0 may jump to 1 or 2 and block 2 to none.
                const std::string end = b + 1 < blocks && chance(0.4)
                    ? fmt::format(R"(["JUMP","b",{},[{},90]])", pick(b + 1, blocks - 1), b)
                    : fmt::format(R"(["RET","",[{},99]])", b);
                block += (block.empty() ? "" : ",") + end;
            }
            code += (b ? "," : "") + ("[" + block + "]");
        }
        return fmt::format(R"({{"name":"{}","returns":{},"params":[{}],"locals":[{}],"code":[{}]}})", name,
                           returns ? "true" : "false", param_text, local_text, code);
    }

    std::mt19937 random_;
    // List sizes that index() draws against. Those of constants and statics hold for the whole
    // program, those of locals and parameters for the function being written.
    std::size_t constants_ = 0;
    std::size_t statics_ = 0;
    std::size_t locals_ = 0;
    std::size_t params_ = 0;
    bool scalar_ = false;
    // In each of these lists, entry i is the type of operand number i.
    std::vector<std::string> constant_types_;
    std::vector<std::string> local_types_;
    std::vector<std::string> param_types_;
    std::vector<std::string> static_types_;
};

TEST(RandomPrograms, EveryProgramCompletesOrEndsWithAScriptError)
{
    // Matches a line such as "(4, 2): ERROR: text", where either number of the position may be a
    // question mark.
    const std::regex error_line(R"(^\((-?\d+|\?), (-?\d+|\?)\): [A-Z ]+: .*)");
    std::vector<unsigned> drawn(opcode_count, 0);
    std::size_t completed = 0, failed = 0, refused = 0;
    // Setting the variable to any value, even an empty one, turns the progress lines on.
    const bool progress = std::getenv("VORN_RANDOM_PROGRESS") != nullptr;
    for (unsigned seed = 0; seed < 10000; ++seed) {
        Generator generator(seed);
        // A crash ends the run before any trace is printed: this names the program that caused it.
        if (progress)
            std::fprintf(stderr, "program %u\n", seed);
        const std::string text = generator.program(drawn);
        SCOPED_TRACE(fmt::format("program {}: {}", seed, text));
        ScriptTree tree;
        Script* script = nullptr;
        try {
            script = &tree.script("random", text);
            // Called inside the try so that an exception thrown here also counts as a refusal.
            script->functions();
        } catch (const std::exception&) {
            ++refused;
            continue;
        }
        com::Reflection::Arguments args;
        for (const std::string& type : generator.main_params)
            args.push_back(com::make_default_value(com::type_from_name(type)));
        tree.call(*script, "main", args);
        // An ended program, completed or failed, must leave no activation behind in the
        // interpreter.
        ASSERT_EQ(tree.interpreter().depth(), 0u);
        if (tree.traceback().empty()) {
            ++completed;
        } else {
            ++failed;
            ASSERT_TRUE(std::regex_match(tree.traceback().front(), error_line)) << tree.traceback().front();
        }
    }
    EXPECT_EQ(refused, 0u) << "the generator writes only texts the loader accepts";
    // Both outcomes are common, so the test explores the handlers past their checks too.
    EXPECT_GT(completed, 200u);
    EXPECT_GT(failed, 5000u);
    // Fails if some opcode never came up in the ten thousand programs, which would leave its
    // handler unexplored.
    for (std::size_t code = 0; code < opcode_count; ++code)
        EXPECT_GT(drawn[code], 0u) << opcode_name(static_cast<Opcode>(code));
}

// The same programs run by the flat loop and by the handlers alone: the same tracebacks, results
// and statics, so the flat form changes nothing a script or its caller can see.
TEST(RandomPrograms, TheFlatLoopAndTheHandlersAgree)
{
    std::vector<unsigned> drawn(opcode_count, 0);
    std::size_t compared = 0;
    // Two null values are equal and a null differs from any other; the rest are compared by value,
    // since each run makes its own.
    const auto same = [](const com::Reflection::ValuePtr& a, const com::Reflection::ValuePtr& b) {
        return a == b || (a && b && a->equals(b));
    };
    // Past the first 3,000, the programs draw mostly scalar instructions over int, float and
    // bool locals.
    constexpr unsigned plain = 3000;
    constexpr unsigned scalar = 1500;
    for (unsigned seed = 0; seed < plain + scalar; ++seed) {
        std::vector<std::string> tracebacks[2];
        com::Reflection::Arguments results[2];
        std::vector<com::Reflection::ValuePtr> statics[2];
        for (int form = 0; form < 2; ++form) {
            // A new generator with the same seed repeats the same draws, so both runs get
            // identical text and identical parameter types.
            Generator generator(seed, seed >= plain);
            const std::string text = generator.program(drawn);
            SCOPED_TRACE(fmt::format("program {}: {}", seed, text));
            ScriptTree tree;
            // Run 0 uses the flat forms and run 1 only the handlers; the switch is set before the
            // script is loaded.
            tree.interpreter().set_flat_forms(form == 0);
            Script& script = tree.script("random", text);
            for (const std::string& type : generator.main_params)
                results[form].push_back(com::make_default_value(com::type_from_name(type)));
            tree.call(script, "main", results[form]);
            // The tree ends with this pass of the loop, so what is compared later is taken out of
            // it here.
            tracebacks[form] = tree.traceback();
            statics[form] = script.statics();
        }
        // The trace inside the inner loop is gone by now, so the comparisons need their own.
        SCOPED_TRACE(fmt::format("program {}", seed));
        EXPECT_EQ(tracebacks[0], tracebacks[1]);
        // Stops the test on a mismatch, because the loop below indexes both lists by the size of
        // the first.
        ASSERT_EQ(results[0].size(), results[1].size());
        for (std::size_t i = 0; i < results[0].size(); ++i)
            EXPECT_TRUE(same(results[0][i], results[1][i])) << "argument " << i;
        ASSERT_EQ(statics[0].size(), statics[1].size());
        for (std::size_t i = 0; i < statics[0].size(); ++i)
            EXPECT_TRUE(same(statics[0][i], statics[1][i])) << "static " << i;
        ++compared;
    }
    EXPECT_EQ(compared, plain + scalar);
}

} // namespace
} // namespace scr::testing
