/*
 * Makes, checks and filters variant numbers, which run from 0 to count - 1.
 */
#include "game/benchmarks/variant_list.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "game/reports/console.hpp"
#include "game/shell/run_end.hpp"

namespace gam {

std::vector<int> all_variants(int count)
{
    // A negative count gives an empty list instead of wrapping to a huge size; a count of 3 gives
    // 0, 1, 2.
    std::vector<int> out(std::size_t(std::max(count, 0)));
    std::iota(out.begin(), out.end(), 0);
    return out;
}

bool accept_visual_variant(std::string_view tag, int variant, int count)
{
    if (variant >= 0 && variant < count)
        return true;
    const std::string name(tag);
    log_line("[%s] variant %d is outside 0..%d\n", name.c_str(), variant, count - 1);
    request_end(RunEnd::failure);
    return false;
}

std::vector<int> valid_variants(std::vector<int> wanted, int count)
{
    // The numbers that remain keep their order and any duplicates.
    wanted.erase(std::remove_if(wanted.begin(), wanted.end(), [count](int v) { return v < 0 || v >= count; }),
                 wanted.end());
    return wanted;
}

} // namespace gam
