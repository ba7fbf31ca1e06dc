/*
 * Checks a shared pair against the open pairs and then the depth bound, and records it only when
 * both tests pass.
 */
#include "handlers/equality/equality_guard.hpp"

#include <algorithm>

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

void EqualityGuard::open_shared(const com::Reflection::Value& a, const com::Reflection::Value& b)
{
    const Pair pair{&a, &b};
    if (pair == outer_ || std::find(open_.begin(), open_.end(), pair) != open_.end())
        throw com::Reflection::RecursionError("Cannot compare a container that contains itself.");
    if (depth_ >= max_depth)
        throw_too_deep();
    // Recorded last, so a throw above leaves no entry without a Scope to remove it.
    open_.push_back(pair);
}

void EqualityGuard::throw_too_deep() { throw com::Reflection::RecursionError("Maximum recursion depth exceeded."); }

} // namespace scr::detail
