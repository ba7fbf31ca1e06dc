#pragma once

// A link's target as its derived kind, asked for on every draw: the kind is checked once per
// target, not on each request. The target is held weakly, so that another item at the same
// address is checked again.

#include "com/item_ref.hpp"
#include "com/link.hpp"

namespace gfx::detail {

template <typename T>
class TypedTarget {
public:
    T* of(const com::Link* link) const
    {
        com::ContextItem* target = link != nullptr ? link->target() : nullptr;
        if (target == nullptr)
            return nullptr;
        if (checked.get() != target) {
            typed = dynamic_cast<T*>(target);
            checked = target->ref();
        }
        return typed;
    }

private:
    mutable com::ItemRef checked;
    mutable T* typed = nullptr;
};

} // namespace gfx::detail
