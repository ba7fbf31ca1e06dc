#pragma once

namespace nav {

// The build's largest temporary arrays (spans, links, distances, regions) go back to the system
// when they are freed. glibc maps a large block on its own, but after freeing one it raises its
// mapping threshold to that size, so the next build's arrays come from its arenas, which fragment
// and keep the pages: a run of many builds then holds a fifth more than its largest one. Called
// before a build: fixes the threshold (glibc's dynamic one is off from then on, for the whole
// process). Mapping afresh costs page faults, some milliseconds per large build.
void map_large_build_arrays();

} // namespace nav
