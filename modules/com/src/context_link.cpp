// Links, dynamic links and the linkage record that all links of one target share.

#include <algorithm>
#include <cstddef>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/watch.hpp"
#include "context_shared.hpp"
#include "utils/assumptions.hpp"

namespace com {

using detail::add_to_set;
using detail::remove_from_set;
using detail::snapshot;
using detail::unwinding;

// ---------------------------------------------------------------------------------------------
// Linkage and links

detail::Linkage::Linkage(ContextItem* target_, Link* link) : target(target_)
{
    // A record is created with its first link already in the set, so set_target has no separate
    // insert to make for a new one.
    ASSUMPTION(target_ != nullptr && link != nullptr);
    links.insert(link);
}

// Construction goes through set_target, so a non-null target's linkage subscribers are told at
// once. They then see a plain Link, even when a DynamicLink is being built.
Link::Link(std::string name, ContextItem* target) : ContextItem(std::move(name)) { set_target(target); }

// Cleans up first and checks last, so a failed check leaves no dangling pointer in the target. The
// owner must clear the target and unregister the handlers before destroying a link.
Link::~Link() noexcept(false)
{
    // Runs before `watched` is read, so only handlers still in the set after this call count as
    // left over.
    drop_reflected_watchers(target_changed_handlers_, detail::target_channel);
    const bool watched = target_changed_handlers_ != nullptr;
    const bool linked = linkage_ != nullptr;
    target_changed_handlers_.reset();
    if (linked) {
        // Leave the record silently: the target must not keep a pointer to a dead link.
        detail::Linkage* record = linkage_;
        record->links.erase(this);
        if (record->links.empty()) {
            record->target->linkage_ = nullptr;
            delete record;
        }
        linkage_ = nullptr;
    }
    if (unwinding())
        return;
    INVARIANT(!watched);
    INVARIANT(!linked);
}

ContextItem* Link::target() const { return linkage_ ? linkage_->target : nullptr; }

// Moves the link from one record to another. Going from A to B tells A's linkage subscribers, then
// B's, then the link's own subscribers once; setting the current target again tells no one.
void Link::set_target(ContextItem* target)
{
    // Links never point at links, so target() resolves in one step.
    ASSUMPTION(target == nullptr || !target->is_link());
    bool changed = false;
    if (detail::Linkage* record = linkage_) {
        if (record->target == target)
            return;
        INVARIANT(record->target->linkage_ == record);
        INVARIANT(record->links.contains(this));
        ContextItem* old_target = record->target;
        record->links.erase(this);
        // The link still reports the old target while its subscribers are told.
        notify_linkage_changed(old_target);
        // The record has to outlive the notice, because target() reads it through linkage_.
        // Testing for emptiness afterwards also keeps a record that a handler has just given a new
        // link.
        if (record->links.empty()) {
            old_target->linkage_ = nullptr;
            delete record;
        }
        linkage_ = nullptr;
        changed = true;
    }
    if (target) {
        if (detail::Linkage* record = target->linkage_) {
            INVARIANT(record->links.insert(this).second);
        } else {
            target->linkage_ = new detail::Linkage(target, this);
        }
        // Set before the notice, so handlers of the new target already see it in target().
        linkage_ = target->linkage_;
        INVARIANT(linkage_->target->linkage_ == linkage_);
        notify_linkage_changed(target);
        changed = true;
    }
    if (changed)
        notify_target_changed();
}

void Link::register_on_target_changed(ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    const bool added = add_to_set(target_changed_handlers_, handler);
    // Registering the same handler twice fails here and leaves the set as it was.
    ASSUMPTION(added);
}

void Link::unregister_on_target_changed(ContextItem* handler)
{
    ASSUMPTION(handler != nullptr);
    // The set is freed when its last handler leaves, and remove_from_set dereferences it, so null
    // must be caught first.
    ASSUMPTION(target_changed_handlers_ != nullptr);
    const bool removed = remove_from_set(target_changed_handlers_, handler);
    ASSUMPTION(removed);
}

std::vector<ContextItem*> Link::registered_on_target_changed() const
{
    return snapshot(target_changed_handlers_.get());
}

void Link::notify_target_changed()
{
    detail::tell_watches(*this, {WatchEvent::TARGET_CHANGED, this, nullptr});
    detail::notify_each(
        *this, snapshot(target_changed_handlers_.get()),
        [this](ContextItem* handler) { return detail::holds(target_changed_handlers_.get(), handler); },
        [this](ContextItem* handler) { handler->on_target_changed(this); });
}

// The subscribers belong to the target, not to this link, so the target is the source whose
// destruction ends the pass.
void Link::notify_linkage_changed(ContextItem* target)
{
    detail::notify_each(
        *target, snapshot(target->handlers_.get(), linkage_changed_kind),
        [target](ContextItem* handler) {
            return detail::holds(target->handlers_.get(), linkage_changed_kind, handler);
        },
        [this, target](ContextItem* handler) { handler->on_linkage_changed(this, target); });
}

ContextItem* Link::clone() { return new Link(name(), target()); }

DynamicLink::DynamicLink(std::string name, ContextItem* target) : Link(std::move(name), target) {}

ContextItem* DynamicLink::clone() { return new DynamicLink(name(), target()); }

// Re-aims the copy at the item that lies relative to it as the target lies to the original. If
// /a/link points to /a/x, a copy in /b looks for x in /b; when nothing is found, or only a link,
// it keeps the target that clone() gave it.
void DynamicLink::on_clone_integrated(ContextItem* source)
{
    auto* original = dynamic_cast<DynamicLink*>(source);
    INVARIANT(original != nullptr);
    // A source without target has nothing to follow: the copy stays untargeted too.
    if (!original->target() || !folder())
        return;
    ContextItem* found = folder()->locate(detail::relative_path(original, original->target()));
    if (found && !found->is_link())
        set_target(found);
}

// The result starts from the folder that holds `from`. For {x, y, l} and {x, z} one name is
// common, so 3 - 1 - 1 = 1 step up gives {".", "..", "z"}.
std::vector<std::string> detail::relative_path(const ContextItem* from, const ContextItem* to)
{
    ASSUMPTION(from != nullptr && to != nullptr);
    const std::vector<std::string> a = from->path();
    const std::vector<std::string> b = to->path();
    std::size_t common = 0;
    while (common < std::min(a.size(), b.size()) && a[common] == b[common])
        ++common;
    std::vector<std::string> result{"."};
    // Signed on purpose: when `from` equals `to` or lies above it, the count is -1 and the loop is
    // skipped, where an unsigned value would wrap.
    for (std::ptrdiff_t up = std::ptrdiff_t(a.size()) - 1 - std::ptrdiff_t(common); up > 0; --up)
        result.emplace_back("..");
    result.insert(result.end(), b.begin() + std::ptrdiff_t(common), b.end());
    return result;
}

} // namespace com
