#pragma once
// Value objects of the value types (numbers, vectors, matrices, quaternions) that no one holds
// any more, kept for reuse: calls make a result placeholder, argument copies and fresh locals
// for every frame, and taking them from here spares an allocation each.

#include <array>
#include <cstddef>
#include <vector>

#include "com/reflection/type.hpp"
#include "com/reflection/value.hpp"

namespace scr {

class ValuePool {
public:
    ValuePool();

    /// A value of the type holding its default (the empty pointer for NONE and ANY).
    com::Reflection::ValuePtr make_default(com::Reflection::Type type);

    /// What a call passes on: a reference type as the same object, any other as a copy.
    com::Reflection::ValuePtr pass(const com::Reflection::ValuePtr& value);

    /// Takes the value back when it is of a value type and nobody else holds it; else drops it.
    void give_back(com::Reflection::ValuePtr&& value) noexcept;

private:
    static constexpr std::size_t max_kept = 256;
    static bool is_kept_type(com::Reflection::Type type) noexcept;
    /// An unshared object of the type, payload unspecified, or empty when none is kept.
    com::Reflection::ValuePtr take(com::Reflection::Type type) noexcept;

    std::array<std::vector<com::Reflection::ValuePtr>, com::Reflection::type_count> kept_;
};

}  // namespace scr
