#pragma once

// Counts the program's heap allocations and their bytes; include from one source of a
// benchmark program only, since it replaces the global operator new.

#include <atomic>
#include <cstdlib>
#include <new>

namespace allocation_counter {
inline std::atomic<std::size_t> allocations{0};
inline std::atomic<std::size_t> bytes{0};
} // namespace allocation_counter

void* operator new(std::size_t size)
{
    allocation_counter::allocations.fetch_add(1, std::memory_order_relaxed);
    allocation_counter::bytes.fetch_add(size, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
#pragma GCC diagnostic pop
