/*
 * Decides which repeats of a warning to report, with a separate count for each peer and kind that
 * lasts until the peer is forgotten.
 */
#include "net/detail/log_throttle.hpp"

namespace net::detail {

bool LogThrottle::note(int peer, Warning kind, std::uint64_t* count)
{
    const std::uint64_t n = ++counts_[{peer, kind}];
    if (count)
        *count = n;
    return n <= logged_first || n % then_every == 0;
}

void LogThrottle::forget(int peer)
{
    auto it = counts_.lower_bound({peer, Warning{}});
    while (it != counts_.end() && it->first.first == peer)
        it = counts_.erase(it);
}

} // namespace net::detail
