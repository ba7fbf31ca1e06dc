#pragma once
// Shared helpers of the geometry tests: vector comparison and seeded random input.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include <glm/glm.hpp>

namespace geometry_test {

inline ::testing::AssertionResult near(const glm::vec3& actual, const glm::vec3& expected, float eps = 1e-5f)
{
    if (glm::all(glm::lessThanEqual(glm::abs(actual - expected), glm::vec3(eps))))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") is not ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ") within "
                                         << eps;
}

inline bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

/// Seeded random points in a cube, so that failures repeat.
class RandomPoints {
public:
    explicit RandomPoints(unsigned seed, float half_width = 1.0f) : engine_(seed), uniform_(-half_width, half_width) {}

    glm::vec3 operator()() { return glm::vec3(uniform_(engine_), uniform_(engine_), uniform_(engine_)); }
    float scalar() { return uniform_(engine_); }

private:
    std::mt19937 engine_;
    std::uniform_real_distribution<float> uniform_;
};

} // namespace geometry_test
