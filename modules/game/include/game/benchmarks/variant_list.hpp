#pragma once

// Which variants of its table a benchmark runs, and the check of the one a visual run shows.

#include <string_view>
#include <vector>

namespace gam {

// 0, 1, ..., count - 1: a benchmark's full run.
std::vector<int> all_variants(int count);

// True when `variant` lies in 0..count-1. Otherwise prints "[tag] variant N is outside 0..M"
// and ends the run as failed, so that no table is read outside its bounds.
bool accept_visual_variant(std::string_view tag, int variant, int count);

// `wanted` with every index outside 0..count-1 dropped, order kept.
std::vector<int> valid_variants(std::vector<int> wanted, int count);

} // namespace gam
