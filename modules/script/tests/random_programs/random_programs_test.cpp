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
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "calls/script_tree.hpp"
#include "script/opcode.hpp"

namespace scr::testing {
namespace {

constexpr std::array value_types{"bool", "int",    "float",  "vec2i", "vec3i", "vec2",  "vec3",   "vec4",  "mat3x3",
                                 "mat4x4", "quat", "string", "bytes", "path",  "item", "array", "object"};
// Names the programs may call: methods, natives of scripts and items, the other function.
// "main" is absent, so nothing calls back into the running function.
constexpr std::array names{"helper", "size", "push", "pop", "keys", "copy", "contains", "normalized", "magnitude",
                           "conjugate", "inversed", "reload", "variables", "set_json", "name", "find", "x", "a/b", ""};

class Generator {
public:
    explicit Generator(unsigned seed) : random_(seed) {}

    std::string program(std::vector<unsigned>& drawn)
    {
        constants_ = pick(3, 12);
        statics_ = pick(0, 5);
        std::string constants;
        for (std::size_t i = 0; i < constants_; ++i)
            constants += (i ? "," : "") + constant(0);
        std::string statics;
        for (std::size_t i = 0; i < statics_; ++i)
            statics += (i ? "," : "") + quoted(variable_type());
        return fmt::format(R"({{"constants":[{}],"static":[{}],"functions":[)"
                           R"({{"name":"__static_init__","returns":false,"params":[],"locals":[],"code":[[["RET","",[0,0]]]]}},{},{}]}})",
                           constants, statics, function("main", true, drawn), function("helper", false, drawn));
    }

    bool main_returns = false;
    std::vector<std::string> main_params;

private:
    std::size_t pick(std::size_t low, std::size_t high)
    {
        return std::uniform_int_distribution<std::size_t>(low, high)(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    template <typename List> const char* any_of(const List& list) { return list[pick(0, list.size() - 1)]; }

    static std::string quoted(const std::string& text) { return "\"" + text + "\""; }
    const char* variable_type() { return chance(0.1) ? "any" : any_of(value_types); }

    std::string number_int()
    {
        static constexpr std::array extremes{"0", "1", "-1", "2", "3", "8", "31", "33", "255", "256", "65536", "-65536",
                                             "2147483647", "-2147483648", "4294967297"};
        return chance(0.5) ? std::to_string(static_cast<int>(pick(0, 20)) - 10) : any_of(extremes);
    }
    std::string number_float()
    {
        static constexpr std::array values{"0", "-0.0", "0.5", "1.5", "-2.25", "1e-10", "1e-9", "3.4e38", "-7.9", "2.5"};
        return any_of(values);
    }
    std::string numbers(std::size_t count, bool integral)
    {
        std::string text;
        for (std::size_t i = 0; i < count; ++i)
            text += (i ? "," : "") + (integral ? std::to_string(static_cast<int>(pick(0, 8)) - 4) : number_float());
        return "[" + text + "]";
    }

    std::string constant(int depth)
    {
        const std::string type = any_of(value_types);
        std::string value;
        if (type == "bool") value = chance(0.5) ? "true" : "false";
        else if (type == "int") value = number_int();
        else if (type == "float") value = number_float();
        else if (type == "vec2i") value = numbers(2, true);
        else if (type == "vec3i") value = numbers(3, true);
        else if (type == "vec2") value = numbers(2, false);
        else if (type == "vec3") value = numbers(3, false);
        else if (type == "vec4" || type == "quat") value = numbers(4, false);
        else if (type == "mat3x3") value = numbers(9, false);
        else if (type == "mat4x4") value = numbers(16, false);
        else if (type == "string") value = quoted(any_of(names));
        else if (type == "bytes") value = fmt::format("[{},{}]", pick(0, 255), pick(0, 255));
        else if (type == "path") value = chance(0.5) ? R"(["x","y"])" : "[]";
        else if (type == "item") value = "0";
        else if (type == "array") value = depth < 2 ? "[" + constant(depth + 1) + "," + constant(depth + 1) + "]" : "[]";
        else value = depth < 2 ? R"({"k":)" + constant(depth + 1) + "}" : "{}";
        return "[" + quoted(type) + "," + value + "]";
    }

    // An operand number for a list of `size` entries, now and then past its end.
    std::uint64_t index(std::size_t size)
    {
        if (chance(0.02))
            return 4294967295u;
        if (size == 0 || chance(0.08))
            return size + pick(0, 2);
        return pick(0, size - 1);
    }

    std::string instruction(std::size_t block, std::size_t blocks, bool calls_allowed, std::vector<unsigned>& drawn)
    {
        auto code = static_cast<unsigned>(pick(0, opcode_count - 1));
        auto opcode = static_cast<Opcode>(code);
        if (!calls_allowed && (opcode == Opcode::CALL || opcode == Opcode::CALL_LOCAL || opcode == Opcode::CALL_ANY))
            opcode = Opcode::NOP, code = static_cast<unsigned>(Opcode::NOP);
        ++drawn[code];
        // Forward jumps only: a later block, or one past the end.
        const auto later = [&] { return pick(block + 1, blocks); };
        if (opcode == Opcode::JUMP)
            return fmt::format(R"(["JUMP","b",{},[{},1]])", later(), block);
        std::string letters;
        std::string operands;
        const std::size_t count = chance(0.5) ? 3 : pick(0, 6);
        for (std::size_t i = 0; i < count; ++i) {
            char letter = "ccsslllpb"[pick(0, 8)];
            if (opcode == Opcode::BRANCH && i > 0)
                letter = 'b';
            std::uint64_t number = 0;
            switch (letter) {
            case 'c': number = index(constants_); break;
            case 's': number = index(statics_); break;
            case 'l': number = index(locals_); break;
            case 'p': number = index(params_); break;
            default: number = opcode == Opcode::BRANCH || chance(0.5) ? later() : pick(0, blocks); break;
            }
            letters += letter;
            operands += fmt::format(",{}", number);
        }
        return fmt::format(R"(["{}","{}"{},[{},{}]])", opcode_name(opcode), letters, operands, block, code);
    }

    std::string function(const char* name, bool is_main, std::vector<unsigned>& drawn)
    {
        const bool returns = chance(0.5);
        std::vector<std::string> params;
        for (std::size_t i = pick(returns ? 1 : 0, 3); i > 0; --i)
            params.push_back(variable_type());
        if (is_main) {
            main_returns = returns;
            main_params = params;
        }
        params_ = params.size();
        locals_ = pick(0, 6);
        std::string param_text, local_text;
        for (std::size_t i = 0; i < params.size(); ++i)
            param_text += (i ? "," : "") + quoted(params[i]);
        for (std::size_t i = 0; i < locals_; ++i)
            local_text += (i ? "," : "") + quoted(variable_type());

        const std::size_t blocks = pick(1, 4);
        std::string code;
        for (std::size_t b = 0; b < blocks; ++b) {
            std::string block;
            for (std::size_t i = pick(0, 10); i > 0; --i)
                block += (block.empty() ? "" : ",") + instruction(b, blocks, is_main, drawn);
            // Most blocks end properly; a few run off their end.
            if (!chance(0.05)) {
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
    std::size_t constants_ = 0;
    std::size_t statics_ = 0;
    std::size_t locals_ = 0;
    std::size_t params_ = 0;
};

TEST(RandomPrograms, EveryProgramCompletesOrEndsWithAScriptError)
{
    const std::regex error_line(R"(^\((-?\d+|\?), (-?\d+|\?)\): [A-Z ]+: .*)");
    std::vector<unsigned> drawn(opcode_count, 0);
    std::size_t completed = 0, failed = 0, refused = 0;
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
            script->functions();
        } catch (const std::exception&) {
            ++refused;
            continue;
        }
        com::Reflection::Arguments args;
        for (const std::string& type : generator.main_params)
            args.push_back(com::make_default_value(com::type_from_name(type)));
        tree.call(*script, "main", args);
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
    for (std::size_t code = 0; code < opcode_count; ++code)
        EXPECT_GT(drawn[code], 0u) << opcode_name(static_cast<Opcode>(code));
}

// The same programs run by the flat loop and by the handlers alone: the same tracebacks, results
// and statics, so the flat form changes nothing a script or its caller can see.
TEST(RandomPrograms, TheFlatLoopAndTheHandlersAgree)
{
    std::vector<unsigned> drawn(opcode_count, 0);
    std::size_t compared = 0;
    const auto same = [](const com::Reflection::ValuePtr& a, const com::Reflection::ValuePtr& b) {
        return a == b || (a && b && a->equals(b));
    };
    for (unsigned seed = 0; seed < 3000; ++seed) {
        std::vector<std::string> tracebacks[2];
        com::Reflection::Arguments results[2];
        std::vector<com::Reflection::ValuePtr> statics[2];
        for (int form = 0; form < 2; ++form) {
            Generator generator(seed);
            const std::string text = generator.program(drawn);
            SCOPED_TRACE(fmt::format("program {}: {}", seed, text));
            ScriptTree tree;
            tree.interpreter().set_flat_forms(form == 0);
            Script& script = tree.script("random", text);
            for (const std::string& type : generator.main_params)
                results[form].push_back(com::make_default_value(com::type_from_name(type)));
            tree.call(script, "main", results[form]);
            tracebacks[form] = tree.traceback();
            statics[form] = script.statics();
        }
        SCOPED_TRACE(fmt::format("program {}", seed));
        EXPECT_EQ(tracebacks[0], tracebacks[1]);
        ASSERT_EQ(results[0].size(), results[1].size());
        for (std::size_t i = 0; i < results[0].size(); ++i)
            EXPECT_TRUE(same(results[0][i], results[1][i])) << "argument " << i;
        ASSERT_EQ(statics[0].size(), statics[1].size());
        for (std::size_t i = 0; i < statics[0].size(); ++i)
            EXPECT_TRUE(same(statics[0][i], statics[1][i])) << "static " << i;
        ++compared;
    }
    EXPECT_EQ(compared, 3000u);
}

}  // namespace
}  // namespace scr::testing
