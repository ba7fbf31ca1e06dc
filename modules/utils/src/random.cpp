#include "utils/random.hpp"

#include <cmath>
#include <random>

#include "utils/assumptions.hpp"

namespace utils {

namespace {

std::mt19937& float_engine()
{
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

std::mt19937& int_engine()
{
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

} // namespace

float random(float a, float b)
{
    // A NaN bound fails a < b; an infinite one has no uniform distribution.
    ASSUMPTION(a < b && std::isfinite(a) && std::isfinite(b));
    // Computed in double so that b - a cannot overflow; rounding to float may still land on b,
    // which the half-open range excludes.
    double unit = std::generate_canonical<double, 32>(float_engine());
    double value = double(a) + (double(b) - double(a)) * unit;
    float result = static_cast<float>(value);
    if (result >= b)
        result = std::nextafter(b, a);
    if (result < a)
        result = a;
    return result;
}

int random_int(int a, int b)
{
    ASSUMPTION(a < b);
    return std::uniform_int_distribution<int>(a, b)(int_engine());
}

} // namespace utils
