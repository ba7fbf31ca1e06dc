#pragma once

namespace nav {

// The build's large temporary arrays (spans, links, distances, regions, contours) go back to the
// system when they are freed. glibc maps a large block on its own, but after freeing one it
// raises its mapping threshold to that size, so the next build's arrays come from its arenas,
// which fragment and keep the pages: a run of many builds then holds more than its largest one.
// Called before a build: fixes the threshold (glibc's dynamic one is off from then on, for the
// whole process; the value is within the range glibc itself uses).
void map_large_build_arrays();

// Called after a build: hands the arenas' free pages back to the system.
void release_build_memory();

} // namespace nav
