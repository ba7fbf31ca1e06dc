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

    /// A value of class V (a kept type) holding `payload`.
    template <typename V>
    com::Reflection::ValuePtr make(const typename V::payload_type& payload)
    {
        static_assert(is_kept_type(V::static_type));
        auto& kept = kept_[static_cast<std::size_t>(V::static_type)];
        if (kept.empty())
            return std::make_shared<V>(payload);
        com::Reflection::ValuePtr value = std::move(kept.back());
        kept.pop_back();
        static_cast<V&>(*value).value = payload;
        return value;
    }

    /// What a call passes on: a reference type as the same object, any other as a copy.
    com::Reflection::ValuePtr pass(const com::Reflection::ValuePtr& value);

    /// Takes the value back when it is of a value type and nobody else holds it; else drops it.
    void give_back(com::Reflection::ValuePtr&& value) noexcept
    {
        // One holder on the only thread that runs scripts: nothing can see the object any more.
        if (value && value.use_count() == 1) {
            const com::Reflection::Type type = value->type();
            auto& kept = kept_[static_cast<std::size_t>(type)];
            if (is_kept_type(type) && kept.size() < max_kept) {
                kept.push_back(std::move(value));
                return;
            }
        }
        value.reset();
    }

private:
    static constexpr std::size_t max_kept = 256;
    static constexpr bool is_kept_type(com::Reflection::Type type) noexcept
    {
        return type >= com::Reflection::Type::BOOL && type <= com::Reflection::Type::QUAT;
    }
    /// An unshared object of the type, payload unspecified, or empty when none is kept.
    com::Reflection::ValuePtr take(com::Reflection::Type type) noexcept
    {
        auto& kept = kept_[static_cast<std::size_t>(type)];
        if (kept.empty())
            return {};
        com::Reflection::ValuePtr value = std::move(kept.back());
        kept.pop_back();
        return value;
    }

    std::array<std::vector<com::Reflection::ValuePtr>, com::Reflection::type_count> kept_;
};

} // namespace scr
