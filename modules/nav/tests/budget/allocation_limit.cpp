#include "allocation_limit.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

#include "nav/stages/build_arena.hpp"

namespace {

std::atomic<std::size_t> limit{0};

void* allocate(std::size_t bytes)
{
    const std::size_t most = limit.load(std::memory_order_relaxed);
    if (most != 0 && bytes > most)
        return nullptr;
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void* allocate_or_throw(std::size_t bytes)
{
    if (void* p = allocate(bytes))
        return p;
    throw std::bad_alloc();
}

} // namespace

namespace nav::test {

void set_allocation_limit(std::size_t bytes)
{
    limit.store(bytes, std::memory_order_relaxed);
    // The build's arena holds its largest arrays: they meet the limit through the heap.
    BuildArena::set_block_limit(bytes);
}

} // namespace nav::test

// The whole unaligned family is replaced, so that every block is freed by the allocator it
// came from.
void* operator new(std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new[](std::size_t bytes) { return allocate_or_throw(bytes); }
void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
