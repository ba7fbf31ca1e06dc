/*
 * Exercises the time-stamped log names, the severity levels, the HTML log and two capped text
 * buffers. The log object and the minimal level are shared by the whole process, so the fixture
 * closes the log and sets the level back to 0 after each of its tests. The log tests follow one
 * path: open a name in a temporary directory, write rows, close, then read the finished file back
 * and compare its text. Closing comes before reading because it writes the end of the document.
 */
#include "utils/log.hpp"

#include <gtest/gtest.h>

#include "utils/assumptions.hpp"

#include <filesystem>
#include <fstream>
// libstdc++ 12's <regex> draws a false -Wmaybe-uninitialized once inlined with optimisation.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string rather than an error, so the comparison in
// the calling test is what fails.
std::string read_file(const std::string& name)
{
    std::ifstream in(name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Counts matches that do not overlap, since the search resumes behind the previous match. The part
// must not be empty, or the position would never advance.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class HtmlLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test processes that run at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("vorn_log_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        // The log is closed before its directory is removed, also when a test stopped early at a
        // failed ASSERT.
        utils::html_log().close();
        logging_set_minimal_severity_level(0);
        fs::remove_all(dir);
    }
    fs::path dir;
};

TEST(LogNames, FileNameCarriesTheStartTimeStamp)
{
    const std::string& stamp = utils::start_time_stamp();
    // The stamp brings its own leading dashes, so it can be appended to a name directly.
    EXPECT_TRUE(std::regex_match(stamp, std::regex("--\\d{4}-\\d{2}-\\d{2}--\\d{2}-\\d{2}-\\d{2}"))) << stamp;
    // The stamp and suffix go in front of an existing extension, as in "reports/bench.txt"; a name
    // without one gets ".html".
    EXPECT_EQ(utils::log_file_name("logs/run"), "logs/run" + stamp + "_LOG.html");
    EXPECT_EQ(utils::log_file_name("reports/bench.txt"), "reports/bench" + stamp + "_LOG.txt");
    EXPECT_EQ(utils::log_file_name("plain"), "plain" + stamp + "_LOG.html");
    EXPECT_EQ(utils::time_stamped_path("a/b.xml", "_X", true), "a/b" + stamp + "_X.xml");
    EXPECT_TRUE(std::regex_match(utils::time_stamped_path("b", "", false),
                                 std::regex("b--\\d{4}-\\d{2}-\\d{2}--\\d{2}-\\d{2}-\\d{2}")));
}

TEST(LogLevels, NamesAndMinimalLevel)
{
    const std::vector<std::string> names = {"debug", "info", "warning", "error", "testing"};
    for (unsigned level = 0; level < names.size(); ++level)
        EXPECT_EQ(logging_severity_level_name(level), names[level]);
    // Five names occupy levels 0 to 4, so 5 is the first invalid level.
    EXPECT_THROW(logging_severity_level_name(5), assumption_failure);
    // A rejected level must leave the earlier one in force, so 3 is still read back after the
    // attempts with 5 and -1. This test has no fixture and restores 0 itself.
    logging_set_minimal_severity_level(3);
    for (int bad : {5, -1})
        EXPECT_THROW(logging_set_minimal_severity_level(bad), assumption_failure);
    EXPECT_EQ(logging_minimal_severity_level(), 3);
    logging_set_minimal_severity_level(0);
}

TEST_F(HtmlLogTest, WritesEscapedRowsFilteredByLevel)
{
    utils::HtmlLog& log = utils::html_log();
    log.write(utils::log_error, "x.cpp", 1, "before open"); // dropped
    ASSERT_TRUE(log.open((dir / "run").string())) << log.error();
    const std::string name = log.file_name();
    EXPECT_EQ(name, (dir / ("run" + utils::start_time_stamp() + "_LOG.html")).string());

    // With a minimum of 2, debug and info are filtered out. A level of -1 is also just below the
    // minimum and is dropped silently, while 5 is above the known levels and throws.
    logging_set_minimal_severity_level(2);
    log.write(utils::log_debug, "a.cpp", 10, "dropped debug");
    log.write(utils::log_info, "a.cpp", 11, "dropped info");
    log.write(-1, "a.cpp", 12, "dropped negative");
    // File name and message both hold characters with a meaning in HTML, so the row shows that
    // each of the two columns is escaped.
    log.write(utils::log_warning, "src/<x>&y.cpp", 42, "a < b && c > \"d\" </td><script>alert(1)</script>");
    log.write(utils::log_error, "b.cpp", 7, "second");
    log.write(utils::log_testing, "c.cpp", 8, "third");
    EXPECT_THROW(log.write(5, "d.cpp", 9, "no partial row"), assumption_failure);
    log.close();
    log.write(utils::log_error, "x.cpp", 1, "after close"); // dropped

    std::string text = read_file(name);
    // The whole header, byte for byte: the closing style tag has three spaces, the others four.
    const std::string header =
        "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n    <title>LOG-FILE: " + name +
        "</title>\n    <style type=\"text/css\">\n        body\n        {\n            font-family:arial;\n"
        "            font-size:10px;\n        }\n        table,th,td\n        {\n"
        "            border:1px solid black;\n            border-collapse:collapse;\n        }\n"
        "   </style>\n</head>\n<body>\n    <table>\n    <tr>\n        <th>Time stamp</th>\n"
        "        <th>Thread ID</th>\n        <th>File</th>\n        <th>Line</th>\n        <th>Level</th>\n"
        "        <th>Message</th>\n    </tr>\n";
    EXPECT_EQ(text.substr(0, header.size()), header);
    EXPECT_TRUE(text.ends_with("    </table>\n</body>\n</html>\n"));
    EXPECT_EQ(count(text, "    <tr>\n"), 4u); // the heading and three rows
    // The text of the call that threw is absent too, so an invalid level is refused before its
    // message gets into the file.
    for (const char* absent : {"dropped", "before open", "after close", "no partial row", "<script>"})
        EXPECT_EQ(text.find(absent), std::string::npos) << absent;

    // The id is formatted through its stream operator and placed in the pattern unescaped, which
    // relies on it having no regex metacharacters.
    std::ostringstream thread;
    thread << std::this_thread::get_id();
    // Milliseconds are written without padding: 7 ms appears as ".7", and ".007" would not match.
    std::regex row(
        "    <tr>\n        <td>\\d{4}-\\d{2}-\\d{2}--\\d{2}:\\d{2}:\\d{2}\\.(0|[1-9]\\d{0,2})</td>\n        <td>" +
        thread.str() +
        "</td>\n        <td>src/&lt;x&gt;&amp;y\\.cpp</td>\n        <td>42</td>\n        <td>warning</td>\n"
        "        <td>a &lt; b &amp;&amp; c &gt; &quot;d&quot; "
        "&lt;/td&gt;&lt;script&gt;alert\\(1\\)&lt;/script&gt;</td>\n"
        "    </tr>\n");
    EXPECT_TRUE(std::regex_search(text, row)) << text;
    EXPECT_LT(text.find("<td>second</td>"), text.find("<td>third</td>"));
    EXPECT_NE(text.find("<td>testing</td>"), std::string::npos);
}

TEST_F(HtmlLogTest, ReopeningAppendsToTheSameFile)
{
    utils::HtmlLog& log = utils::html_log();
    // The stamp belongs to the start of the process, so both rounds resolve to the same file name.
    // The second open appends a complete second document, hence two headers and two endings.
    for (const char* message : {"first run", "second run"}) {
        ASSERT_TRUE(log.open((dir / "again.html").string()));
        log.write(utils::log_info, "f.cpp", 1, message);
        log.close();
    }
    std::string text = read_file((dir / ("again" + utils::start_time_stamp() + "_LOG.html")).string());
    EXPECT_EQ(count(text, "<!DOCTYPE html>"), 2u);
    EXPECT_EQ(count(text, "</html>"), 2u);
    EXPECT_LT(text.find("first run"), text.find("second run"));
}

TEST_F(HtmlLogTest, UnopenableFileIsReportedAndLeavesTheLogClosed)
{
    utils::HtmlLog& log = utils::html_log();
    ASSERT_TRUE(log.open((dir / "ok").string()));
    std::string missing = (dir / "no_such_dir" / "run").string();
    // A failed open still closes the file that was open before, so the log ends up closed instead
    // of going on with "ok".
    EXPECT_FALSE(log.open(missing));
    EXPECT_FALSE(log.is_open());
    EXPECT_NE(log.error().find("Error: The log file '"), std::string::npos) << log.error();
    EXPECT_NE(log.error().find("no_such_dir"), std::string::npos);
    log.write(utils::log_error, "f.cpp", 1, "goes nowhere");
    // The previous file was finished properly.
    std::string text = read_file((dir / ("ok" + utils::start_time_stamp() + "_LOG.html")).string());
    EXPECT_TRUE(text.ends_with("</html>\n"));
}

TEST_F(HtmlLogTest, RowsOfConcurrentThreadsNeverInterleave)
{
    utils::HtmlLog& log = utils::html_log();
    ASSERT_TRUE(log.open((dir / "threads").string()));
    std::vector<std::thread> writers;
    // t is captured by value because the loop changes it while the threads run; log outlives them
    // and can be captured by reference.
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&log, t] {
            for (int i = 0; i < 50; ++i)
                log.write(utils::log_info, "t.cpp", t, "message " + std::to_string(i));
        });
    for (auto& writer : writers)
        writer.join();
    std::string name = log.file_name();
    log.close();
    std::string text = read_file(name);
    // The pattern spans one whole row. A row broken up by another thread would not match, and the
    // total would fall short of 4 * 50 = 200.
    std::regex row("    <tr>\n        <td>[^<]+</td>\n        <td>\\d+</td>\n        <td>t\\.cpp</td>\n"
                   "        <td>\\d</td>\n        <td>info</td>\n        <td>message \\d+</td>\n    </tr>\n");
    auto begin = std::sregex_iterator(text.begin(), text.end(), row);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 200);
}

TEST(TextBuffers, CapsAndOrder)
{
    utils::TextBuffer buffer;
    // 24990 + 20 characters would exceed the cap of 25000 by 10, so the first ten digits fit and
    // the letters are cut off.
    buffer.text = std::string(24990, 'x');
    buffer.append("0123456789abcdefghij");
    EXPECT_EQ(buffer.text.size(), 25000u);
    EXPECT_TRUE(buffer.text.ends_with("0123456789"));
    // Lowering the cap shortens the text already held, keeping its beginning.
    buffer.set_max_size(100);
    EXPECT_EQ(buffer.text, std::string(100, 'x'));

    utils::LineBuffer lines;
    for (int i = 0; i < 101; ++i)
        lines.push("line " + std::to_string(i));
    EXPECT_EQ(lines.lines().size(), 100u);
    EXPECT_EQ(lines.lines().back(), "line 1");
    EXPECT_TRUE(lines.text().starts_with("line 1\nline 2\n"));
    EXPECT_TRUE(lines.text().ends_with("line 100\n"));
    // A single line is limited as well: 300 characters are cut to 250.
    lines.push(std::string(300, 'y'));
    EXPECT_EQ(lines.lines().front().size(), 250u);
}

} // namespace
