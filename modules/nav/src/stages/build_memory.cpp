#include "nav/stages/build_memory.hpp"

// Any C library header tells whether the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nav {

namespace {

// Arrays from 8 MiB up are mapped on their own. Smaller ones stay in the arenas and are reused
// by the next build: a lower bound faults in more pages per build for little resident size.
constexpr int mapped_array_bytes = 8 << 20;

} // namespace

void map_large_build_arrays() {
#if defined(__GLIBC__)
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, mapped_array_bytes) == 1;
    (void)fixed;
#endif
}

} // namespace nav
