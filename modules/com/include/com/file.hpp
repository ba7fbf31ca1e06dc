#pragma once

// The leaf item: holds content of its derived kind and tells its subscribers when it changes.

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "com/context_item.hpp"

namespace com {

class File : public ContextItem {
public:
    explicit File(std::string name);
    // Checks that no content-changed subscriber is left.
    ~File() noexcept(false) override;

    void register_on_content_changed(ContextItem* handler);
    void unregister_on_content_changed(ContextItem* handler);
    std::vector<ContextItem*> registered_on_content_changed() const;
    // Calls on_content_changed on a snapshot of the subscribers.
    void notify_content_changed();

    ContextItem* clone() override;
    void register_functions() override;

private:
    friend class ContextItem;
    friend void discard_detached(ContextItem* item) noexcept;
    std::unique_ptr<std::unordered_set<ContextItem*>> content_changed_handlers_;
};

} // namespace com
