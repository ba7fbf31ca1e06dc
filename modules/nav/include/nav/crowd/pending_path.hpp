#pragma once

#include <atomic>
#include <vector>

#include <glm/vec3.hpp>

namespace nav {

// Result of one path search, shared by a crowd slot and the worker that searches. The worker
// writes `path`, then sets `ready` with release order; the crowd reads `path` only after it
// loaded `ready` true with acquire order.
struct PendingPath {
    std::vector<glm::vec3> path;
    glm::vec3 goal{0.0f};
    std::atomic<bool> ready{false};
};

} // namespace nav
