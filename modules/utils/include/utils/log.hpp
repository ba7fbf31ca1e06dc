#pragma once

// The levelled HTML log: one process-wide file holding a table with one row per message (time
// stamp, thread, source file and line, level, message), filtered by a process-wide minimal
// level. Beside it, the console text buffer and the buffer of the last lines.

#include <cstddef>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

// Levels: 0 "debug", 1 "info", 2 "warning", 3 "error", 4 "testing".
const std::string& logging_severity_level_name(unsigned level);
int logging_minimal_severity_level();
void logging_set_minimal_severity_level(int level);

namespace utils {

enum LogLevel : int {
    log_debug = 0,
    log_info = 1,
    log_warning = 2,
    log_error = 3,
    log_testing = 4,
};

class HtmlLog {
public:
    HtmlLog() = default;
    HtmlLog(const HtmlLog&) = delete;
    HtmlLog& operator=(const HtmlLog&) = delete;
    ~HtmlLog();

    // Closes the current file and opens log_file_name(path) for appending. False when the file
    // cannot be opened or written; the log is then closed and error() tells why.
    bool open(const std::string& path);
    // Appends one row when the log is open and the level reaches the minimal level. A level
    // above 4 fails its check before anything is written.
    void write(int level, const std::string& file, int line, const std::string& message);
    // Writes the footer and closes the file; does nothing when closed.
    void close();

    bool is_open() const;
    // The file written to, empty while closed.
    std::string file_name() const;
    // Why the last open failed, empty after a successful one.
    std::string error() const;

private:
    void close_locked();

    mutable std::mutex mutex_;
    std::unique_ptr<std::ofstream> stream_;
    std::string file_name_;
    std::string error_;
};

// The process-wide log, closed at program exit.
HtmlLog& html_log();

// path with ".html" when it has no extension, the start time stamp and "_LOG" before the
// extension: "logs/run" becomes "logs/run--2024-03-07--14-05-09_LOG.html".
std::string log_file_name(const std::string& path);
// directory / (stem + time stamp + suffix + extension); the start time stamp or a fresh one.
std::string time_stamped_path(const std::string& path, const std::string& suffix, bool use_start_time);
// The local time as "--YYYY-MM-DD--hh-mm-ss".
std::string time_stamp();
// The time stamp taken when the program started; the same all run long.
const std::string& start_time_stamp();

// Text made safe to stand inside HTML elements and attribute values.
std::string escape_html(std::string_view text);

// Text for the script console, kept to its first max_size characters.
class TextBuffer {
public:
    void append(const std::string& text);
    void set_max_size(std::size_t count);
    std::size_t max_size() const noexcept { return max_size_; }

    std::string text;

private:
    std::size_t max_size_ = 25000;
};

TextBuffer& console_text_buffer();

// The last lines written, the newest first.
class LineBuffer {
public:
    static constexpr std::size_t max_line_length = 250;
    static constexpr std::size_t max_lines = 100;

    void push(const std::string& line);
    // All lines, the oldest first, each followed by a line break.
    std::string text() const;
    const std::deque<std::string>& lines() const noexcept { return lines_; }

private:
    std::deque<std::string> lines_;
};

LineBuffer& line_buffer();

} // namespace utils

// Writes a row with the calling source file and line.
#define VORN_LOG(level, message) ::utils::html_log().write((level), __FILE__, __LINE__, (message))
