#pragma once

// The user interface's per-round work. While it is in the tree a link to it stands first among
// the osi updaters; it does not run while the timer is paused.

#include <string>

#include "com/runner.hpp"

namespace gfx {

class UiUpdater : public com::Runner {
public:
    static std::string item_name() { return "ui_updater.run"; }
    // The name of the link in the osi updaters folder.
    static std::string link_name() { return "gfx_" + item_name() + ".link"; }

    UiUpdater();
    ~UiUpdater() noexcept(false) override;

    void initialize() override;
    void release() override;
    void next_round() override;

    com::ContextItem* clone() override;
};

} // namespace gfx
