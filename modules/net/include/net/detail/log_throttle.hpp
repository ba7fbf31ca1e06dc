#pragma once

// The one rule for warnings a peer can cause: per (peer, kind), the first four are logged and
// then one in every 64, so that a hostile or broken peer cannot flood the log.

#include <cstdint>
#include <map>
#include <utility>

namespace net::detail {

enum class Warning : std::uint8_t {
    refused_send,
    bad_message,
    id_overflow,
    refused_value,
    refused_call,
    service_failure,
};

class LogThrottle {
public:
    static constexpr std::uint64_t logged_first = 4;
    static constexpr std::uint64_t then_every = 64;

    // Counts one more warning; true when this one is to be logged. `count` gets the total.
    bool note(int peer, Warning kind, std::uint64_t* count = nullptr);
    void forget(int peer);
    void clear() noexcept { counts_.clear(); }

private:
    std::map<std::pair<int, Warning>, std::uint64_t> counts_;
};

} // namespace net::detail
