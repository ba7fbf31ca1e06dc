/*
 * Writes net log lines to stderr and thins out repeated warnings by counting them per peer and
 * kind.
 */
#include "net/detail/log.hpp"

#include <cstdio>

namespace net::detail {

void log_line(std::string_view text) { fmt::print(stderr, "[net] {}\n", text); }

void RateLimitedLog::warn(int peer, Warning kind, std::string_view text)
{
    std::uint64_t count = 0;
    if (note(peer, kind, &count))
        log("{} ({} so far)", text, count);
}

// The count is handed out even when the answer is false, so callers can report the running total.
bool RateLimitedLog::note(int peer, Warning kind, std::uint64_t* count)
{
    const std::uint64_t n = ++counts_[{peer, kind}];
    if (count)
        *count = n;
    return n <= logged_first || n % then_every == 0;
}

void RateLimitedLog::forget(int peer)
{
    auto it = counts_.lower_bound({peer, Warning{}});
    while (it != counts_.end() && it->first.first == peer)
        it = counts_.erase(it);
}

} // namespace net::detail
