// Random byte mutations of a valid text: each one loads (and its functions run to an end) or is
// refused by the loader or the JSON reader. The sanitizer build turns any bad access into a
// failure.

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "script/testing/sandbox.hpp"
#include "test_paths.hpp"

namespace {

std::string seed_text()
{
    std::ifstream file(test_paths::source_dir() + "/fuzz/corpus/script_bytecode/loop.json");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(DamagedInput, TheSeedLoadsAndRuns)
{
    scr::testing::Sandbox sandbox;
    const std::string text = seed_text();
    ASSERT_FALSE(text.empty());
    ASSERT_TRUE(sandbox.load(text));
    sandbox.run_all();
    EXPECT_TRUE(sandbox.interpreter().last_traceback().empty()) << sandbox.interpreter().last_traceback().front();
}

// Each handler family has a seed of its own, and the byte accounts one; all but the one that
// probes the limits run clean.
TEST(DamagedInput, TheFamilySeedsLoadAndRunToTheirEnd)
{
    const char* const families[] = {"calls", "elements",   "methods", "equality", "ordering",
                                    "casts", "containers", "vectors", "accounts"};
    for (const char* family : families) {
        SCOPED_TRACE(family);
        std::ifstream file(test_paths::source_dir() + "/fuzz/corpus/script_bytecode/" + family + ".json");
        std::stringstream text;
        text << file.rdbuf();
        ASSERT_FALSE(text.str().empty());
        scr::testing::Sandbox sandbox;
        ASSERT_TRUE(sandbox.load(text.str()));
        sandbox.run_all();
        EXPECT_TRUE(sandbox.interpreter().last_traceback().empty()) << sandbox.interpreter().last_traceback().front();
    }
}

TEST(DamagedInput, ConstantsWithoutConstantFormAreRefused)
{
    scr::testing::Sandbox sandbox;
    const char* const constants[] = {R"(["vec4i",[1,2,3,4]])", R"(["vec2u",[1,2]])", R"(["vec4u",[1,2,3,4]])",
                                     R"(["mat2x2",[1,0,0,1]])"};
    for (const char* constant : constants) {
        const std::string text = std::string(R"({"constants":[)") + constant +
            R"(],"static":[],"functions":[{"name":"__static_init__","returns":false,)"
            R"("params":[],"locals":[],"code":[[["RET","",[0,0]]]]}]})";
        EXPECT_FALSE(sandbox.load(text)) << constant;
    }
    // The sandbox stays usable after a refusal.
    EXPECT_TRUE(sandbox.load(seed_text()));
}

TEST(DamagedInput, ThousandMutationsLoadOrAreRefused)
{
    scr::testing::Sandbox sandbox(2000);
    const std::string seed = seed_text();
    std::mt19937 random(20261226);
    std::uniform_int_distribution<std::size_t> position(0, seed.size() - 1);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> edits(1, 4);
    const std::string alphabet = "[]{}\",:0123456789-.eE cslpb";
    std::uniform_int_distribution<std::size_t> letter(0, alphabet.size() - 1);
    int loaded = 0;
    for (int round = 0; round < 1000; ++round) {
        std::string text = seed;
        for (int k = edits(random); k > 0; --k) {
            const std::size_t at = position(random) % text.size();
            switch (byte(random) % 4) {
            case 0:
                text[at] = static_cast<char>(byte(random));
                break;
            case 1:
                text[at] = alphabet[letter(random)];
                break;
            case 2:
                text.erase(at, 1);
                break;
            default:
                text.insert(at, 1, alphabet[letter(random)]);
                break;
            }
        }
        if (sandbox.load(text)) {
            ++loaded;
            sandbox.run_all();
        }
    }
    // Both outcomes occur, so the mutations reach past the reader.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, 1000);
}

} // namespace
