#pragma once

// Live heap bytes of the program and their high-water mark, for per-stage memory figures; include
// from one source of a benchmark program only, since it replaces the global operator new. Sizes
// are the allocator's usable sizes, so an allocation counts from new to delete as it really is.

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace heap_peak {
inline std::atomic<std::size_t> live{0};
inline std::atomic<std::size_t> peak{0};

// Starts a new high-water mark at what is live now.
inline void reset_peak() { peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed); }
} // namespace heap_peak

void* operator new(std::size_t size)
{
    void* memory = std::malloc(size ? size : 1);
    if (!memory)
        throw std::bad_alloc();
    const std::size_t now =
        heap_peak::live.fetch_add(malloc_usable_size(memory), std::memory_order_relaxed) + malloc_usable_size(memory);
    std::size_t high = heap_peak::peak.load(std::memory_order_relaxed);
    while (now > high && !heap_peak::peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {}
    return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept
{
    if (!memory)
        return;
    heap_peak::live.fetch_sub(malloc_usable_size(memory), std::memory_order_relaxed);
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }
void operator delete[](void* memory) noexcept { operator delete(memory); }
void operator delete[](void* memory, std::size_t) noexcept { operator delete(memory); }
#pragma GCC diagnostic pop
