#pragma once

// A folder that follows the targets of some of its own child links: each named link is
// watched from its insertion, its target is re-read when it changes, and its field is cleared
// when the link goes.

#include <span>
#include <string_view>

#include "com/folder.hpp"

namespace com {
class Link;
}

namespace audio::detail {

class LinkBoundFolder : public com::Folder {
public:
    using com::Folder::Folder;

    void initialize() override;
    void release() override;
    void on_link_inserted(com::Folder* folder, com::Link* link) override;
    void on_link_erase(com::Folder* folder, com::Link* link) override;
    void on_target_changed(com::Link* link) override;
    com::ContextItem* clone() override { return nullptr; }

protected:
    // The names of the followed links, in binding order.
    virtual std::span<const std::string_view> bound_links() const = 0;
    // Takes the target of the link of that name (null when it has none or the link left).
    virtual void bind(std::string_view name, com::ContextItem* target) = 0;

private:
    bool follows(const com::Folder* folder, const com::Link* link) const;
};

} // namespace audio::detail
