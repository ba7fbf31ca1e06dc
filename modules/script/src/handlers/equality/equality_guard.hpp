#pragma once
// Arrays and objects share their elements, so a script can make one hold itself (a.push(a)).
// The deep comparison keeps the container pairs it is inside of that can be met again: meeting
// an open pair again means a cycle, and nesting past a fixed depth would exhaust the native
// stack. Both end the comparison with a RecursionError, which the interpreter reports as a
// script error.
// A container held by one pointer can only recur through a cycle whose other members include
// a shared container or the outermost one, so only the outermost pair and pairs with a shared
// member are kept; the usual nested data is counted, not recorded.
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

    /// Marks the pair as being compared until the returned scope ends. `shared` says a member
    /// is held by more than one pointer (never so for the outermost pair, which is always kept).
    class Scope {
    public:
        Scope(EqualityGuard& guard, bool recorded) noexcept : guard_(guard), recorded_(recorded) {}
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope()
        {
            --guard_.depth_;
            if (recorded_)
                guard_.open_.pop_back();
        }

    private:
        EqualityGuard& guard_;
        bool recorded_;
    };

    [[nodiscard]] Scope enter(const com::Reflection::Value& a, const com::Reflection::Value& b, bool shared)
    {
        if (shared)
            open_shared(a, b);
        else if (depth_ >= max_depth) [[unlikely]]
            throw_too_deep();
        else if (depth_ == 0)
            outer_ = {&a, &b};
        ++depth_;
        return Scope(*this, shared);
    }

    std::size_t depth() const noexcept { return depth_; }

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

    /// Refuses a pair already open and nesting past the bound; keeps the pair open.
    void open_shared(const com::Reflection::Value& a, const com::Reflection::Value& b);
    [[noreturn]] static void throw_too_deep();

    struct PairHash {
        std::size_t operator()(const Pair& pair) const noexcept
        {
            const std::hash<const void*> hash;
            return hash(pair.first) * 31u ^ hash(pair.second);
        }
    };

    std::size_t depth_ = 0;
    Pair outer_{nullptr, nullptr};
    // The open pairs with a shared member. Few are open at once: they fit inline and a
    // comparison allocates nothing.
    boost::container::small_vector<Pair, 16> open_;
    // Made only when a shared pair is met: a comparison of scalars builds and drops no set.
    std::optional<std::unordered_set<Pair, PairHash>> equal_;
};

} // namespace scr::detail
