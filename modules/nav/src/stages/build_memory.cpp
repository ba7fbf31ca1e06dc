#include "nav/stages/build_memory.hpp"

// Any C library header tells whether the library is glibc.
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace nav {

namespace {

// Arrays from one mebibyte up are mapped on their own; smaller ones cost too little to matter.
constexpr int mapped_array_bytes = 1 << 20;

} // namespace

void map_large_build_arrays() {
#if defined(__GLIBC__)
    static const bool fixed = mallopt(M_MMAP_THRESHOLD, mapped_array_bytes) == 1;
    (void)fixed;
#endif
}

void release_build_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

} // namespace nav
