/*
 * Keeps a bounded series of body positions in time order and reads them back at past times,
 * blending between neighbours. It also reduces lists of figures to a count, mean, 95th percentile,
 * maximum or median. Times must be recorded in rising order, because the lookup is a binary
 * search.
 */
#include "game/phx_net/pose_history.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace gam::phx_net {

void PoseHistory::record(double time, std::vector<glm::vec3> positions)
{
    stamps_.push_back({time, std::move(positions)});
    if (stamps_.size() > kept)
        stamps_.pop_front();
}

// Gives nothing outside the recorded span: it never extrapolates.
std::optional<glm::vec3> PoseHistory::at(double time, std::size_t index) const
{
    if (stamps_.empty() || time < stamps_.front().time || time > stamps_.back().time)
        return std::nullopt;
    const auto after = std::lower_bound(stamps_.begin(), stamps_.end(), time,
                                        [](const Stamp& stamp, double t) { return stamp.time < t; });
    // Only the later stamp is checked, so every stamp must list the same bodies in the same order.
    if (index >= after->positions.size())
        return std::nullopt;
    if (after == stamps_.begin() || after->time == time)
        return after->positions[index];
    const Stamp& before = *(after - 1);
    // With stamps at 1.0 and 1.5, a time of 1.25 gives t = 0.5, the midpoint.
    const float t = float((time - before.time) / (after->time - before.time));
    return before.positions[index] + t * (after->positions[index] - before.positions[index]);
}

Spread spread_of(std::vector<float> figures)
{
    Spread spread;
    spread.count = figures.size();
    if (figures.empty())
        return spread;
    spread.mean = std::accumulate(figures.begin(), figures.end(), 0.0) / double(figures.size());
    spread.max = *std::max_element(figures.begin(), figures.end());
    // The nearest rank: the smallest figure that at least 95 % of them do not exceed.
    const std::size_t rank = std::size_t(std::ceil(0.95 * double(figures.size()))) - 1;
    std::nth_element(figures.begin(), figures.begin() + std::ptrdiff_t(rank), figures.end());
    spread.p95 = figures[rank];
    return spread;
}

double median_figure(std::vector<float> figures)
{
    if (figures.empty())
        return 0.0;
    // An even count takes the upper middle: 1, 2, 3, 4 gives 3.
    const std::size_t middle = figures.size() / 2;
    std::nth_element(figures.begin(), figures.begin() + std::ptrdiff_t(middle), figures.end());
    return figures[middle];
}

} // namespace gam::phx_net
