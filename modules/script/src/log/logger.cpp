#include "scr/logger.hpp"

namespace scr {

Logger::Logger(std::string name) : com::Runner(std::move(name), true) {}

Logger::~Logger() noexcept(false) = default;

void Logger::register_functions() { com::Runner::register_functions(); }

void Logger::add_message(std::string_view message) noexcept
{
    try {
        std::size_t start = 0;
        while (start <= message.size()) {
            const std::size_t end = message.find('\n', start);
            const std::string_view line =
                message.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!line.empty())
                append_line(line);
            if (end == std::string_view::npos)
                break;
            start = end + 1;
        }
    } catch (...) {
        // Out of memory: the message is lost, the log stays as it was.
    }
}

void Logger::append_line(std::string_view line)
{
    for (std::size_t start = 0; start < line.size(); start += max_piece) {
        lines_.emplace_back(line.substr(start, max_piece));
        if (lines_.size() > max_lines)
            lines_.pop_front();
    }
}

void Logger::clear() noexcept { lines_.clear(); }

}  // namespace scr
