#pragma once

// Uniform random numbers for any thread. Each function draws from its own Mersenne Twister per
// thread, seeded once from the system's random device on the thread's first call, so threads
// share no state and never wait for each other.

namespace utils {

// Uniform in [a, b); both bounds finite and a < b.
float random(float a, float b);

// Uniform in [a, b], both ends included; a < b.
int random_int(int a, int b);

} // namespace utils
