/*
 * Hands out crowd ids, counting from 1, to callers on any thread.
 */
#include "nav/crowd/crowd_slots.hpp"

#include <atomic>

namespace nav::detail {

std::uint64_t next_crowd_id()
{
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

} // namespace nav::detail
