#pragma once
// Arrays and objects share their elements, so a script can make one hold itself (a.push(a)).
// The deep comparison keeps the container pairs it is inside of: meeting an open pair again
// means a cycle, and nesting past a fixed depth would exhaust the native stack. Both end the
// comparison with a RecursionError, which the interpreter reports as a script error.
// Pairs found equal are remembered, so shared substructure is compared once and the
// comparison stays linear in the distinct pairs (any unequal pair ends it at once).

#include <cstddef>
#include <functional>
#include <optional>
#include <unordered_set>
#include <utility>

#include <boost/container/small_vector.hpp>

#include "com/reflection/value.hpp"

namespace scr::detail {

class EqualityGuard {
public:
    /// Deepest nesting of containers compared; deeper data is refused, not walked.
    static constexpr std::size_t max_depth = 1024;

    /// Marks the pair as being compared until the returned scope ends.
    class Scope {
    public:
        explicit Scope(EqualityGuard& guard) noexcept : guard_(guard) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope() { guard_.open_.pop_back(); }

    private:
        EqualityGuard& guard_;
    };

    [[nodiscard]] Scope enter(const com::Reflection::Value& a, const com::Reflection::Value& b);

    std::size_t depth() const noexcept { return open_.size(); }

    /// Whether the pair was found equal earlier in this comparison.
    bool known_equal(const com::Reflection::Value& a, const com::Reflection::Value& b) const
    {
        return equal_ && equal_->contains({&a, &b});
    }
    void remember_equal(const com::Reflection::Value& a, const com::Reflection::Value& b)
    {
        if (!equal_)
            equal_.emplace();
        equal_->insert({&a, &b});
    }

private:
    using Pair = std::pair<const com::Reflection::Value*, const com::Reflection::Value*>;
    struct PairHash {
        std::size_t operator()(const Pair& pair) const noexcept
        {
            const std::hash<const void*> hash;
            return hash(pair.first) * 31u ^ hash(pair.second);
        }
    };

    // Most data nests shallowly: the pairs fit inline and a comparison allocates nothing.
    boost::container::small_vector<std::pair<const com::Reflection::Value*, const com::Reflection::Value*>, 16> open_;
    // Made only when a shared pair is met: a comparison of scalars builds and drops no set.
    std::optional<std::unordered_set<Pair, PairHash>> equal_;
};

}  // namespace scr::detail
