#pragma once

// Failure messages of every test program show glm vectors, matrices and quaternions as numbers
// instead of gtest's raw bytes. Included ahead of each test source.

#include <ostream>

#include <glm/fwd.hpp>

namespace glm {

template <length_t L, typename T, qualifier Q>
void PrintTo(const vec<L, T, Q>& value, std::ostream* out)
{
    *out << "(";
    for (length_t i = 0; i < L; ++i)
        *out << (i ? ", " : "") << +value[i];
    *out << ")";
}

// Column by column, as glm stores them.
template <length_t C, length_t R, typename T, qualifier Q>
void PrintTo(const mat<C, R, T, Q>& value, std::ostream* out)
{
    *out << "[";
    for (length_t c = 0; c < C; ++c) {
        *out << (c ? ", " : "");
        PrintTo(value[c], out);
    }
    *out << "]";
}

template <typename T, qualifier Q>
void PrintTo(const qua<T, Q>& value, std::ostream* out)
{
    *out << "quat(w " << value.w << ", x " << value.x << ", y " << value.y << ", z " << value.z << ")";
}

} // namespace glm
