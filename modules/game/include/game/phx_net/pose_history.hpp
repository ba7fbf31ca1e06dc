#pragma once

// The server's poses stamped with their server time, so that what a client shows for a server
// time can be held against what the server had then. A stamp is the running time after a
// round, which is the time the replication of the next round stamps those same poses with.

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include <glm/vec3.hpp>

namespace gam::phx_net {

class PoseHistory {
public:
    // Stamps kept: far more than any delay plus latency the benchmark's networks give.
    static constexpr std::size_t kept = 600;

    // `positions` has one entry a body, the same count every time.
    void record(double time, std::vector<glm::vec3> positions);
    // Body `index` at server time `time`: between the two stamps around it, linearly; null
    // before the first kept stamp or past the last.
    std::optional<glm::vec3> at(double time, std::size_t index) const;
    std::size_t size() const noexcept { return stamps_.size(); }

private:
    struct Stamp {
        double time = 0.0;
        std::vector<glm::vec3> positions;
    };
    std::deque<Stamp> stamps_;
};

// Mean, 95th percentile and largest of a set of figures (all 0 for none).
struct Spread {
    double mean = 0.0;
    double p95 = 0.0;
    double max = 0.0;
    std::size_t count = 0;
};
Spread spread_of(std::vector<float> figures);
// The median of a set of figures (0 for none).
double median_figure(std::vector<float> figures);

} // namespace gam::phx_net
