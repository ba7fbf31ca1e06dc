#pragma once

#include <cstddef>

namespace nav::test {

// While set above 0, every single allocation through operator new larger than this many bytes
// throws std::bad_alloc, as an exhausted heap would; build arenas pass such blocks to the heap.
// This test program replaces operator new.
void set_allocation_limit(std::size_t bytes);

// Sets the limit for its lifetime.
class AllocationLimit {
public:
    explicit AllocationLimit(std::size_t bytes) { set_allocation_limit(bytes); }
    ~AllocationLimit() { set_allocation_limit(0); }
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

} // namespace nav::test
