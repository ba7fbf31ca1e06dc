#pragma once

// Links point at another item (never at a link); all links to one target share its linkage
// record. A dynamic link re-targets into the copy when it is copied with a subtree.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "com/context_item.hpp"

namespace com {

namespace detail {

// The record of one linked target: the target and the links that point at it.
struct Linkage {
    Linkage(ContextItem* target, Link* link);

    ContextItem* target;
    std::unordered_set<Link*> links;
};

} // namespace detail

class Link : public ContextItem {
public:
    // Attaches to the target at once when one is given (its linkage-changed subscribers hear it).
    Link(std::string name, ContextItem* target);
    // Checks that no target-changed subscriber is left.
    ~Link() noexcept(false) override;

    ContextItem* target() const;
    // Re-targets or (with null) detaches; a link as target is refused.
    void set_target(ContextItem* target);

    void register_on_target_changed(ContextItem* handler);
    void unregister_on_target_changed(ContextItem* handler);
    std::vector<ContextItem*> registered_on_target_changed() const;

    ContextItem* clone() override;
    void register_functions() override;

private:
    friend class ContextItem;
    friend void discard_detached(ContextItem* item) noexcept;
    void notify_target_changed();
    // Tells the target's linkage-changed subscribers that this link attached or left.
    void notify_linkage_changed(ContextItem* target);

    std::unique_ptr<std::unordered_set<ContextItem*>> target_changed_handlers_;
};

class DynamicLink : public Link {
public:
    DynamicLink(std::string name, ContextItem* target);

    ContextItem* clone() override;
    // Re-targets to the item at the source's relative path, resolved from the copy's folder.
    void on_clone_integrated(ContextItem* source) override;
};

namespace detail {

// The names that lead from `from`'s folder to `to`: "." then one ".." per level up to the
// deepest shared folder, then the names down to `to`. Both items must be non-null.
std::vector<std::string> relative_path(const ContextItem* from, const ContextItem* to);

} // namespace detail

} // namespace com
