/*
 * Checks a store of command-line options, from declaring them through parsing to the help text. A
 * small subclass declares one option for each arity, and a helper turns a list of words into argc
 * and argv. Parsing waits for the first query, so building a store does not fail on bad words; the
 * first has() throws instead. The problems found are kept, and later queries do not throw again.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "utils/assumptions.hpp"
#include "utils/program_options.hpp"

namespace {

// Builds the store from words in one go (the base takes argc/argv at construction).
struct Store : program_options_base {
    // The last argument of the base is the directory from which the default of the data option is
    // formed, giving "../data/". The options are declared here, before any query, because the
    // parse rejects names it does not know.
    Store(int argc, const char* const* argv, bool positional) : program_options_base(argc, argv, "..")
    {
        add_option("variant", "Variant.", "1");
        add_option("list", "Any number.", "*");
        add_option("some", "At least one.", "+");
        add_option("visual", "Flag.", "0");
        if (positional)
            add_positional_option("input", "First word.");
    }
};

// Owns the words and the pointer array into them. A copy's pointers would still refer to the
// strings of the original, so each test keeps one Line alive next to its Store.
struct Line {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    explicit Line(std::vector<std::string> args) : words(std::move(args))
    {
        // The program name goes in before any pointer is taken: inserting moves the strings, and
        // earlier c_str() results would dangle.
        words.insert(words.begin(), "prog");
        for (const auto& w : words)
            argv.push_back(w.c_str());
    }
    Store store(bool positional = false) const { return Store(static_cast<int>(argv.size()), argv.data(), positional); }
};

} // namespace

TEST(ProgramOptions, NoArgumentsKeepsOnlyTheDataDefault)
{
    Line line({});
    Store s = line.store();
    EXPECT_TRUE(s.has("data"));
    EXPECT_EQ(s.value("data"), "../data/");
    // Options that were not given are absent rather than empty; only data is present without being
    // mentioned.
    for (const char* name : {"help", "version", "variant", "list", "visual"})
        EXPECT_FALSE(s.has(name)) << name;
    EXPECT_TRUE(s.values("variant").empty());
    EXPECT_EQ(s.value("variant"), "");
}

TEST(ProgramOptions, ValuesAndReplacement)
{
    // The name padded with spaces is trimmed before the lookup. The second --variant replaces the
    // value 1 instead of adding to it, and --list is content with no value because --some follows
    // at once.
    Line line({"  --variant ", "1", "--data", "x", "--list", "--some", "a", "b", "--variant", "2", "--visual"});
    Store s = line.store();
    EXPECT_EQ(s.value("variant"), "2");
    EXPECT_EQ(s.value_as_int("variant"), 2);
    EXPECT_EQ(s.values("data"), std::vector<std::string>{"x"});
    EXPECT_TRUE(s.has("list"));
    EXPECT_TRUE(s.values("list").empty());
    EXPECT_EQ(s.values("some"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(s.has("visual"));
}

TEST(ProgramOptions, SingleDashWordIsAValue)
{
    // Only a double dash starts an option, so negative numbers can be passed as values.
    Line line({"--variant", "-7"});
    Store s = line.store();
    EXPECT_EQ(s.value_as_int("variant"), -7);
}

TEST(ProgramOptions, FailuresOfTheParse)
{
    struct Case {
        std::vector<std::string> words;
        bool positional;
        bool runtime; // runtime_error, else assumption_failure
        std::string detail;
    };
    // In the second case --visual starts a new option, which leaves --some with nothing. In the
    // last one the positional option takes a, so b is the word that has no place.
    const std::vector<Case> cases = {
        {{"--data"}, false, true, "Option '--data' takes 1 value(s) but got 0."},
        {{"--some", "--visual"}, false, true, "Option '--some' takes at least one value(s) but got 0."},
        {{"word"}, false, true, "Unexpected word 'word' before the first option."},
        {{"--help", "x"}, false, false, "Option '--help' takes 0 value(s); 'x' is one too many."},
        {{"--nope"}, false, false, "Unknown option '--nope'."},
        {{"--"}, false, false, "A bare '--' names no option."},
        {{"a", "b"}, true, true, "Unexpected word 'b' before the first option."},
    };
    for (const Case& c : cases) {
        Line line(c.words);
        Store s = line.store(c.positional);
        if (c.runtime) {
            try {
                // This first query sets off the parse, so the exception appears here and not when
                // the store is built.
                s.has("help");
                ADD_FAILURE() << c.detail;
            } catch (const std::runtime_error& e) {
                EXPECT_TRUE(std::string(e.what()).starts_with("Processing program options has failed."));
                EXPECT_NE(std::string(e.what()).find(c.detail), std::string::npos) << e.what();
            }
        } else {
            EXPECT_THROW(s.has("help"), assumption_failure) << c.detail;
        }
        // An assertion rather than an expectation, because front() on an empty list would be
        // undefined.
        ASSERT_FALSE(s.problems().empty()) << c.detail;
        EXPECT_EQ(s.problems().front(), c.detail);
        // Parsed once: later queries neither parse nor throw again.
        EXPECT_NO_THROW(s.has("help"));
    }
}

TEST(ProgramOptions, PositionalOptionTakesTheFirstWord)
{
    Line line({"file.txt", "--variant", "3"});
    // With a positional option declared, a word before the first option is its value; without one,
    // the same word is an error.
    Store s = line.store(true);
    EXPECT_EQ(s.value("input"), "file.txt");
    EXPECT_EQ(s.value("variant"), "3");
}

TEST(ProgramOptions, DeclarationChecks)
{
    Line line({});
    Store s = line.store();
    // A name can be declared once, and name, description and arity must all be non-empty, as the
    // next three lines check one at a time.
    EXPECT_THROW(s.add_option("variant", "again", "1"), assumption_failure);
    EXPECT_THROW(s.add_option("", "help", "1"), assumption_failure);
    EXPECT_THROW(s.add_option("x", "", "1"), assumption_failure);
    EXPECT_THROW(s.add_option("x", "help", ""), assumption_failure);
    EXPECT_THROW(s.add_value("undeclared", "v"), assumption_failure);
    // Both statements form one block for the macro. The option takes a single value, so the second
    // call exceeds its arity; unlike a repeated option on the command line, it does not replace
    // the first.
    EXPECT_THROW(s.add_value("variant", "1"); s.add_value("variant", "2"), assumption_failure);
    EXPECT_EQ(s.description("nothing"), "");
    EXPECT_EQ(s.arity("list"), "*");
    // The option help was not given and has no text to convert, which surfaces as the standard
    // exception for text without a number.
    EXPECT_THROW(s.value_as_int("help"), std::invalid_argument);
}

TEST(ProgramOptions, HelpTextListsOptionsByName)
{
    Line line({});
    Store s = line.store(true);
    std::ostringstream out;
    s.print(out);
    // Options are sorted by name and not by declaration, so the base's data, help and version mix
    // with those of the subclass. The positional option appears under its own heading and is not
    // repeated in the list.
    EXPECT_EQ(out.str(),
              "Positional options:\n"
              "  input  1  First word.\n"
              "Options:\n"
              "  data  1  A root directory under which program's data are stored.\n"
              "  help  0  Produces this help message.\n"
              "  list  *  Any number.\n"
              "  some  +  At least one.\n"
              "  variant  1  Variant.\n"
              "  version  0  Prints the version string.\n"
              "  visual  0  Flag.\n");
}
