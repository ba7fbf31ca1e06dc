#pragma once
// Arrays and objects share their elements, so a script can make one hold itself (a.push(a)).
// The deep comparison keeps the container pairs it is inside of: meeting an open pair again
// means a cycle, and nesting past a fixed depth would exhaust the native stack. Both end the
// comparison with a RecursionError, which the interpreter reports as a script error.

#include <cstddef>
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

private:
    // Most data nests shallowly: the pairs fit inline and a comparison allocates nothing.
    boost::container::small_vector<std::pair<const com::Reflection::Value*, const com::Reflection::Value*>, 16> open_;
};

}  // namespace scr::detail
