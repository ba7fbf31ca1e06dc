#pragma once

// Four floats worked on at once, and their bits: the compiler maps them to the target's vector
// registers. The solver's sweeps and the support maps of the narrow phase share them.

#include <cstdint>

namespace phx::detail {

using Lanes = float __attribute__((vector_size(16)));
using Bits = std::uint32_t __attribute__((vector_size(16)));

} // namespace phx::detail
