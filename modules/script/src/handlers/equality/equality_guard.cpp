#include "handlers/equality/equality_guard.hpp"

#include "com/reflection/execution_failure.hpp"

namespace scr::detail {

EqualityGuard::Scope EqualityGuard::enter(const com::Reflection::Value& a, const com::Reflection::Value& b)
{
    for (const auto& [x, y] : open_)
        if (x == &a && y == &b)
            throw com::Reflection::RecursionError("Cannot compare a container that contains itself.");
    if (open_.size() >= max_depth)
        throw com::Reflection::RecursionError("Maximum recursion depth exceeded.");
    open_.emplace_back(&a, &b);
    return Scope(*this);
}

}  // namespace scr::detail
