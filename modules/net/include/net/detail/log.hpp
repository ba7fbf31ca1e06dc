#pragma once

// Every line net writes goes through here, as "[net] <text>" on standard error. Lines a peer
// can cause (or that repeat each step) are rate-limited per (peer, kind): the first four are
// written, then one in every 64 with the count so far, so that a hostile or broken peer cannot
// flood the log.

#include <cstdint>
#include <map>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace net::detail {

enum class Warning : std::uint8_t {
    refused_send,
    bad_message,
    id_overflow,
    refused_value,
    refused_call,
    service_failure,
    bad_stamp,
    // A stream of stamps moved to a clock that jumped (a line of its own, not lost among refusals).
    new_clock,
};

// One line, written whole.
void log_line(std::string_view text);

template <typename... Args>
void log(fmt::format_string<Args...> format, Args&&... args)
{
    log_line(fmt::format(format, std::forward<Args>(args)...));
}

class RateLimitedLog {
public:
    static constexpr std::uint64_t logged_first = 4;
    static constexpr std::uint64_t then_every = 64;

    // Counts one more line of (peer, kind) and writes it with the count unless held back.
    void warn(int peer, Warning kind, std::string_view text);
    // Counts one more line; true when this one is to be written. `count` gets the total.
    bool note(int peer, Warning kind, std::uint64_t* count = nullptr);
    void forget(int peer);
    void clear() noexcept { counts_.clear(); }

private:
    std::map<std::pair<int, Warning>, std::uint64_t> counts_;
};

} // namespace net::detail
