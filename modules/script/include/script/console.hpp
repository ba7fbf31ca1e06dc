#pragma once
// The script console: reserves the right half of the window for its viewport while shown.
// Releasing backquote with left Ctrl held shows or hides it. It draws nothing itself.

#include <string>

#include "com/item_ref.hpp"
#include "com/runner.hpp"

namespace gfx {
class Viewport;
}

namespace scr {

class Console : public com::Runner {
public:
    explicit Console(std::string name = "console.run");
    ~Console() noexcept(false) override;

    void initialize() override;
    void release() override;
    void next_round() override;

    void toggle();

    bool is_shown() const noexcept { return shown_; }
    gfx::Viewport* viewport() const;

private:
    bool shown_ = false;
    com::ItemRef viewport_;
    com::ItemRef toggle_action_;
};

} // namespace scr
