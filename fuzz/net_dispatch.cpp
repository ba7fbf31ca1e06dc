// Hostile packets into the receive path of a server driver and a client driver: nothing may
// crash, raise a sanitizer report, let an exception out of the round, or leave the peer and id
// tables inconsistent. The trees are rebuilt every few hundred inputs: building them costs far
// more than an input, and the state an input leaves (ids learned, a peer kicked) is what the
// next ones should meet as well.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "net/detail/dispatch_harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::unique_ptr<net::detail::DispatchHarness> trees;
    static int inputs = 0;
    if (!trees || ++inputs % 256 == 0)
        trees = std::make_unique<net::detail::DispatchHarness>();
    net::detail::DispatchHarness& harness = *trees;
    // Twice, so that what the first pass learned (ids, a ready) meets the second.
    const std::span<const std::uint8_t> bytes(data, size);
    harness.feed(bytes);
    harness.feed(bytes);
    if (const auto problem = harness.check(); !problem.empty()) {
        std::fprintf(stdout, "inconsistent: %s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
