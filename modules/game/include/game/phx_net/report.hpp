#pragma once

// The phx_net benchmark's console line per variant and its report "phx_net_benchmark.xml".

#include <string>
#include <vector>

#include "game/phx_net/session.hpp"

namespace gam::phx_net {

inline constexpr const char* report_file = "phx_net_benchmark.xml";

// "[phx_net] variant K/N  boxes=216  net=loopback 50/10/5  ..." with the variant's figures.
std::string progress_line(const VariantResult& result, int position, int count);
// True when the file was written.
bool write_report(const std::vector<VariantResult>& results);

} // namespace gam::phx_net
