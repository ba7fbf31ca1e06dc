#pragma once

// Owns the viewports below "viewports", the viewport "default" covering the window and the link
// "active_viewport.link" naming the one drawing goes into. The link always names a viewport
// while "default" stands: when its viewport goes, or someone points it elsewhere, it returns
// to "default".

#include <string>
#include <vector>

#include "com/item_ref.hpp"
#include "com/system.hpp"

namespace com {
class Folder;
class Link;
} // namespace com

namespace gfx {

class Viewport;

class ViewportSystem : public com::System {
public:
    static std::string item_name() { return "viewport_system.lib"; }
    static inline const std::string folder_name = "viewports";
    static inline const std::string default_viewport_name = "default";
    static inline const std::string active_link_name = "active_viewport.link";

    ViewportSystem();
    ~ViewportSystem() noexcept(false) override;

    // Get-or-create of `name` in the folder at `path` below "viewports" (an empty path is
    // "viewports" itself). The path is checked before any folder is made.
    Viewport* insert_viewport(const std::string& name, const std::vector<std::string>& path);
    // "default" is refused; afterwards the active viewport is "default" when it was this one.
    void erase_viewport(Viewport* viewport);
    void set_active_viewport(com::ContextItem* item);
    // The active viewport; null only when "default" is gone too.
    Viewport* get_active_viewport();
    Viewport* get_default_viewport() const;
    com::Folder* get_viewports_folder() const { return folder(); }

    void initialize() override;
    void release() override;
    // The module's libraries are not copied with a subtree.
    com::ContextItem* clone() override;

private:
    com::Link* active_link() const;

    com::ItemRef default_viewport_;
    com::ItemRef active_link_;
};

} // namespace gfx
