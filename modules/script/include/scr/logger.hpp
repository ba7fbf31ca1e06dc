#pragma once
// The script log: the last lines written by scripts, by error tracebacks and by the process-wide
// text buffer, shown as a panel in the lower half of the window.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "com/runner.hpp"

namespace scr {

class Logger : public com::Runner {
public:
    /// Lines kept; older ones are dropped.
    static constexpr std::size_t max_lines = 200;
    /// A longer line is kept as several pieces of at most this many bytes.
    static constexpr std::size_t max_piece = 125;

    explicit Logger(std::string name = "logger.run");
    ~Logger() noexcept(false) override;

    void register_functions() override;

    /// Appends a message: each of its lines, cut into pieces; empty lines are skipped.
    /// Never throws, whatever the text.
    void add_message(std::string_view message) noexcept;
    /// Forgets every line.
    void clear() noexcept;

    const std::deque<std::string>& lines() const noexcept { return lines_; }

private:
    void append_line(std::string_view line);

    std::deque<std::string> lines_;
};

}  // namespace scr
