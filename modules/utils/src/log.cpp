/*
 * Writes log messages as rows of an HTML table in a file whose name carries the program's start
 * time, and keeps recent text in two bounded in-memory buffers. Opening a log writes the page head
 * and leaves the table open, each message adds one row, and closing adds the tags that end the
 * page. The public methods of the log object take its lock, so threads can share the one instance;
 * the severity threshold is an atomic beside it. The two buffers take no lock, so callers on
 * several threads must serialise their calls.
 */
#include "utils/log.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "utils/assumptions.hpp"

namespace {

// Written by any thread, read under the log's lock: atomic, so setting it needs no lock.
std::atomic<int> minimal_level{0};

// A function-local static is built on first use, so the names are ready even when static
// initialisation elsewhere asks for them. The index is the numeric level, 0 to 4.
const std::array<std::string, 5>& level_names()
{
    static const std::array<std::string, 5> names = {"debug", "info", "warning", "error", "testing"};
    return names;
}

std::tm local_time(std::time_t time)
{
    // localtime_r fills this caller-owned struct; plain localtime would share one static buffer
    // between threads.
    std::tm result{};
    localtime_r(&time, &result);
    return result;
}

// The page head is split where the title goes. It ends inside an open table, and the order of its
// column headings must match the cells that write() emits.
constexpr std::string_view header_start =
    "<!DOCTYPE html>\n<html>\n<head>\n    <meta charset=\"UTF-8\">\n    <title>LOG-FILE: ";
constexpr std::string_view header_end =
    "</title>\n    <style type=\"text/css\">\n        body\n        {\n            font-family:arial;\n"
    "            font-size:10px;\n        }\n        table,th,td\n        {\n"
    "            border:1px solid black;\n            border-collapse:collapse;\n        }\n"
    "   </style>\n</head>\n<body>\n    <table>\n    <tr>\n        <th>Time stamp</th>\n"
    "        <th>Thread ID</th>\n        <th>File</th>\n        <th>Line</th>\n        <th>Level</th>\n"
    "        <th>Message</th>\n    </tr>\n";
constexpr std::string_view footer = "    </table>\n</body>\n</html>\n";

// Taken during static initialisation, so the name reflects the program's start.
[[maybe_unused]] const std::string& start_stamp_at_load = utils::start_time_stamp();

} // namespace

const std::string& logging_severity_level_name(unsigned level)
{
    // The parameter is unsigned, so a negative level converted to it becomes huge and fails this
    // same check.
    ASSUMPTION(level < 5);
    return level_names()[level];
}

int logging_minimal_severity_level() { return minimal_level.load(std::memory_order_relaxed); }

void logging_set_minimal_severity_level(int level)
{
    ASSUMPTION(level >= 0 && level <= 4);
    minimal_level.store(level, std::memory_order_relaxed);
}

namespace utils {

std::string escape_html(std::string_view text)
{
    std::string result;
    result.reserve(text.size());
    // One pass over the characters, so the '&' of an inserted entity is not escaped again: "<&"
    // becomes "&lt;&amp;".
    for (char c : text) {
        switch (c) {
        case '&':
            result += "&amp;";
            break;
        case '<':
            result += "&lt;";
            break;
        case '>':
            result += "&gt;";
            break;
        case '"':
            result += "&quot;";
            break;
        case '\'':
            result += "&#39;";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::string time_stamp()
{
    // tm_year counts from 1900 and tm_mon from 0, so 100 and 0 print as 2000 and 01.
    std::tm t = local_time(std::time(nullptr));
    return fmt::format("--{:04}-{:02}-{:02}--{:02}-{:02}-{:02}", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                       t.tm_min, t.tm_sec);
}

const std::string& start_time_stamp()
{
    // Fixed by the first call; later calls return the same text.
    static const std::string stamp = time_stamp();
    return stamp;
}

std::string time_stamped_path(const std::string& path, const std::string& suffix, bool use_start_time)
{
    std::filesystem::path p(path);
    std::string stamp = use_start_time ? start_time_stamp() : time_stamp();
    // Stamp and suffix go between stem and last extension: "a/b.tar.gz" gives "a/b.tar", the
    // stamp, the suffix, then ".gz".
    std::string name = p.stem().string() + stamp + suffix + p.extension().string();
    return (p.parent_path() / name).string();
}

// Adds ".html" only when the path has no extension, so "run" ends in "_LOG.html" and "run.txt" in
// "_LOG.txt". The start stamp makes the result the same for a given path throughout one run, so
// reopening that path appends to the same file.
std::string log_file_name(const std::string& path)
{
    std::filesystem::path p(path);
    if (!p.has_extension())
        p += ".html";
    return time_stamped_path(p.string(), "_LOG", true);
}

HtmlLog::~HtmlLog()
{
    std::lock_guard lock(mutex_);
    close_locked();
}

bool HtmlLog::open(const std::string& path)
{
    std::lock_guard lock(mutex_);
    // The previous log is finished first, so a failed open leaves no log open and later writes are
    // dropped.
    close_locked();
    std::string name = log_file_name(path);
    auto stream = std::make_unique<std::ofstream>(name, std::ios::out | std::ios::app);
    if (!stream->good()) {
        // Saved at once, before formatting the message can change errno; 0 means that no cause was
        // recorded.
        int code = errno;
        error_ = fmt::format("Error: The log file '{}' cannot be opened for appending: {}.", name,
                             code ? std::strerror(code) : "unknown reason");
        return false;
    }
    *stream << header_start << escape_html(name) << header_end;
    // The stream buffers its output, so without this flush a write failure would not yet show in
    // the check below.
    stream->flush();
    if (!stream->good()) {
        error_ = fmt::format("Error: The log file '{}' cannot be written.", name);
        return false;
    }
    // The stream is stored only after the head was written, so a non-null stream_ means that rows
    // may follow.
    stream_ = std::move(stream);
    file_name_ = name;
    error_.clear();
    return true;
}

void HtmlLog::write(int level, const std::string& file, int line, const std::string& message)
{
    std::lock_guard lock(mutex_);
    // A level equal to the threshold is written: at threshold 2, "warning" (2) passes and "info"
    // (1) is dropped. Without an open log the message is dropped silently.
    if (!stream_ || level < minimal_level.load(std::memory_order_relaxed))
        return;
    auto now = std::chrono::system_clock::now();
    auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Seconds and milliseconds come from the same `now`, so they cannot disagree across a second
    // boundary; 1234567 ms leaves 567.
    int milliseconds = static_cast<int>(since_epoch % 1000);
    std::tm t = local_time(std::chrono::system_clock::to_time_t(now));
    const std::string& level_name = logging_severity_level_name(static_cast<unsigned>(level));

    std::ostringstream thread;
    thread << std::this_thread::get_id();
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d--%H:%M:%S.", &t);

    // Milliseconds as a plain number (".7" at 7 ms): readers of existing logs expect that form.
    std::string row =
        fmt::format("    <tr>\n        <td>{}{}</td>\n        <td>{}</td>\n        <td>{}</td>\n        <td>{}</td>\n"
                    "        <td>{}</td>\n        <td>{}</td>\n    </tr>\n",
                    stamp, milliseconds, thread.str(), escape_html(file), line, level_name, escape_html(message));
    *stream_ << row;
    // Flushed per row, so rows already written are not left in the stream's buffer if the program
    // dies.
    stream_->flush();
}

void HtmlLog::close()
{
    std::lock_guard lock(mutex_);
    close_locked();
}

// Expects the caller to hold mutex_, which lets open() and the destructor use it under the lock
// they already have. Does nothing when no log is open; error_ keeps its text.
void HtmlLog::close_locked()
{
    if (!stream_)
        return;
    if (stream_->good())
        *stream_ << footer;
    stream_->close();
    stream_.reset();
    file_name_.clear();
}

bool HtmlLog::is_open() const
{
    std::lock_guard lock(mutex_);
    return stream_ != nullptr;
}

std::string HtmlLog::file_name() const
{
    // The name is copied under the lock, so the caller's text stays unchanged when another thread
    // opens or closes the log.
    std::lock_guard lock(mutex_);
    return file_name_;
}

std::string HtmlLog::error() const
{
    std::lock_guard lock(mutex_);
    return error_;
}

HtmlLog& html_log()
{
    // Built on first use; its destructor at normal program exit writes the footer if the log is
    // still open.
    static HtmlLog log;
    return log;
}

// Keeps the oldest text: once the buffer is full, new text is cut off. With a limit of 10 and 8
// bytes held, appending 5 keeps the first 2. The cut counts bytes, so it can split a multi-byte
// character.
void TextBuffer::append(const std::string& more)
{
    text += more;
    if (text.size() > max_size_)
        text.resize(max_size_);
}

void TextBuffer::set_max_size(std::size_t count)
{
    max_size_ = count;
    if (text.size() > max_size_)
        text.resize(max_size_);
}

TextBuffer& console_text_buffer()
{
    static TextBuffer buffer;
    return buffer;
}

// Keeps the newest lines, unlike TextBuffer: lines enter at the front and the oldest leave at the
// back. An overlong line loses its tail.
void LineBuffer::push(const std::string& line)
{
    lines_.push_front(line.substr(0, max_line_length));
    while (lines_.size() > max_lines)
        lines_.pop_back();
}

std::string LineBuffer::text() const
{
    std::string result;
    // Walks from back to front, so the oldest line comes first in the result.
    for (auto it = lines_.rbegin(); it != lines_.rend(); ++it) {
        result += *it;
        result += '\n';
    }
    return result;
}

LineBuffer& line_buffer()
{
    static LineBuffer buffer;
    return buffer;
}

} // namespace utils
