#pragma once
// Payloads seen as flat lists of scalar components, so that one loop serves every
// element-wise arithmetic form: scalars, int and float vectors, matrices (column by column)
// and quaternions. A scalar operand broadcasts against a component list.

#include <cstddef>
#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace scr::detail {

template <typename P>
struct components {
    static constexpr std::size_t count = 1;
    using scalar = P;
    static P get(const P& p, std::size_t) { return p; }
    static void set(P& p, std::size_t, P v) { p = v; }
};

template <glm::length_t N, typename T>
struct components<glm::vec<N, T, glm::defaultp>> {
    static constexpr std::size_t count = N;
    using scalar = T;
    using P = glm::vec<N, T, glm::defaultp>;
    static T get(const P& p, std::size_t i) { return p[static_cast<glm::length_t>(i)]; }
    static void set(P& p, std::size_t i, T v) { p[static_cast<glm::length_t>(i)] = v; }
};

template <glm::length_t C, glm::length_t R>
struct components<glm::mat<C, R, float, glm::defaultp>> {
    static constexpr std::size_t count = static_cast<std::size_t>(C * R);
    using scalar = float;
    using P = glm::mat<C, R, float, glm::defaultp>;
    static float get(const P& p, std::size_t i)
    {
        return p[static_cast<glm::length_t>(i / R)][static_cast<glm::length_t>(i % R)];
    }
    static void set(P& p, std::size_t i, float v)
    {
        p[static_cast<glm::length_t>(i / R)][static_cast<glm::length_t>(i % R)] = v;
    }
};

template <>
struct components<glm::quat> {
    static constexpr std::size_t count = 4;
    using scalar = float;
    static float get(const glm::quat& q, std::size_t i) { return q[static_cast<glm::length_t>(i)]; }
    static void set(glm::quat& q, std::size_t i, float v) { q[static_cast<glm::length_t>(i)] = v; }
};

// INT arithmetic wraps modulo 2^32: computed unsigned, where overflow is defined.
inline std::int32_t wrap(std::uint32_t v) { return static_cast<std::int32_t>(v); }

struct Add {
    static std::int32_t apply(std::int32_t a, std::int32_t b)
    {
        return wrap(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    }
    static float apply(float a, float b) { return a + b; }
};

struct Sub {
    static std::int32_t apply(std::int32_t a, std::int32_t b)
    {
        return wrap(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
    }
    static float apply(float a, float b) { return a - b; }
};

struct Mul {
    static std::int32_t apply(std::int32_t a, std::int32_t b)
    {
        return wrap(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
    }
    static float apply(float a, float b) { return a * b; }
};

// Quotients truncate toward zero. The smallest int by -1 would trap: its quotient wraps to
// itself. A zero divisor never gets here (every caller tests it first); 0 keeps it harmless.
struct Div {
    static std::int32_t apply(std::int32_t a, std::int32_t b)
    {
        if (b == 0) [[unlikely]]
            return 0;
        if (b == -1) [[unlikely]]
            return wrap(0u - static_cast<std::uint32_t>(a));
        return a / b;
    }
    static float apply(float a, float b) { return a / b; }
};

// Remainders take the dividend's sign; by -1 the remainder is 0 (the division itself traps).
struct Mod {
    static std::int32_t apply(std::int32_t a, std::int32_t b)
    {
        if (b == 0 || b == -1) [[unlikely]]
            return 0;
        return a % b;
    }
};

/// Component-wise `a op b`, either side possibly a scalar that broadcasts.
template <typename Op, typename R, typename A, typename B>
R elementwise(const A& a, const B& b)
{
    using CR = components<R>;
    using CA = components<A>;
    using CB = components<B>;
    static_assert(CA::count == CR::count || CA::count == 1);
    static_assert(CB::count == CR::count || CB::count == 1);
    R r{};
    for (std::size_t i = 0; i < CR::count; ++i)
        CR::set(r, i, Op::apply(CA::get(a, CA::count == 1 ? 0 : i), CB::get(b, CB::count == 1 ? 0 : i)));
    return r;
}

// A float divisor counts as zero when its magnitude, widened to double, is below 1e-9; NaN
// never does.
inline bool is_zero_divisor(std::int32_t v) { return v == 0; }
inline bool is_zero_divisor(float v) { return static_cast<double>(v) < 1e-9 && static_cast<double>(v) > -1e-9; }

/// True when any component of the divisor is zero.
template <typename B>
bool has_zero_component(const B& b)
{
    using CB = components<B>;
    for (std::size_t i = 0; i < CB::count; ++i)
        if (is_zero_divisor(CB::get(b, i)))
            return true;
    return false;
}

} // namespace scr::detail
