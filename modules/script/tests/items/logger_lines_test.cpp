// The lines the script log keeps and its reflected functions, without a panel.

#include <gtest/gtest.h>

#include "com/reflection/value.hpp"
#include "script/logger.hpp"

namespace {

using namespace com::Reflection;

// Feeds messages to a logger and reads them back in two ways, as separate lines through the native
// "logged_messages" and as one string through text(); both views have to agree. Messages enter
// through add_message or the native "log". gtest builds a new fixture for each test, so each
// starts with an empty logger.
struct LoggerLines : ::testing::Test {
    scr::Logger logger;
    ~LoggerLines() noexcept override = default;

    void call(const std::string& name, Arguments args = {}) { logger.functions().at(name).call(args); }

    std::vector<std::string> logged()
    {
        // The slot goes in with an array that holds a 1; since the tests expect only the logged
        // lines back, the native must replace old content and not append to it.
        Arguments args{std::make_shared<ValueARRAY>(std::vector<ValuePtr>{std::make_shared<ValueINT>(1)})};
        logger.functions().at("logged_messages").call(args);
        std::vector<std::string> out;
        for (const ValuePtr& line : value_cast<ValueARRAY>(args[0])->value)
            out.push_back(value_cast<ValueSTRING>(line)->value);
        return out;
    }
};

TEST_F(LoggerLines, MessagesBecomeLinesOfAtMostAPiece)
{
    struct Case {
        std::string message;
        std::vector<std::string> lines;
    };
    // 300 characters split into 125, 125 and 50. Line breaks split too, empty lines are dropped,
    // and a "\r" before the break stays in its line.
    const Case cases[] = {
        {std::string(300, 'x'), {std::string(125, 'x'), std::string(125, 'x'), std::string(50, 'x')}},
        {"one\n\ntwo", {"one", "two"}},
        {"word\n", {"word"}},
        {"", {}},
        {"\n\n\n", {}},
        {"carriage\r\nreturn", {"carriage\r", "return"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The logger is shared by the rows, so lines of the row before would otherwise be counted
        // again.
        logger.clear();
        logger.add_message(c.message);
        EXPECT_EQ(logged(), c.lines);
        std::string text;
        for (const std::string& line : c.lines)
            text += line + "\n";
        EXPECT_EQ(logger.text(), text);
    }
}

TEST_F(LoggerLines, TheLastTwoHundredLinesAreKept)
{
    // One message more than is kept, so exactly "m1" falls out.
    for (int i = 1; i <= 201; ++i)
        call("log", {std::make_shared<ValueSTRING>("m" + std::to_string(i))});
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(lines.front(), "m2");
    EXPECT_EQ(lines.back(), "m201");
    std::string text;
    for (int i = 2; i <= 201; ++i)
        text += "m" + std::to_string(i) + "\n";
    EXPECT_EQ(logger.text(), text);

    call("clear");
    EXPECT_TRUE(logged().empty());
    EXPECT_TRUE(logger.text().empty());
}

TEST_F(LoggerLines, NativesRefuseSlotsOfTheWrongKind)
{
    EXPECT_THROW(call("log"), TypeError);
    EXPECT_THROW(call("log", {std::make_shared<ValueINT>(3)}), TypeError);
    EXPECT_THROW(call("logged_messages", {std::make_shared<ValueINT>(3)}), TypeError);
}

} // namespace
