#pragma once
// The script log: the last lines written by scripts, by error tracebacks and by the process-wide
// text buffer, shown as a panel in the lower half of the window. Releasing backquote (without
// left Ctrl) shows or hides it.

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

#include "com/item_ref.hpp"
#include "com/runner.hpp"

namespace gfx {
class Camera;
class Viewport;
class StaticText;
class Slider;
} // namespace gfx

namespace osi {
template <typename T>
class InputAction;
}

namespace scr {

class Logger : public com::Runner {
public:
    /// Lines kept; older ones are dropped.
    static constexpr std::size_t max_lines = 200;
    /// A longer line is kept as several pieces of at most this many bytes.
    static constexpr std::size_t max_piece = 125;

    explicit Logger(std::string name = "logger.run");
    ~Logger() noexcept(false) override;

    void initialize() override;
    void release() override;
    void register_functions() override;
    void next_round() override;

    /// Appends a message: each of its lines, cut into pieces; empty lines are skipped. The panel
    /// shows the new text once per message. Never throws, whatever the text.
    void add_message(std::string_view message) noexcept;
    /// Forgets every line and empties the panel.
    void clear() noexcept;
    /// Shows or hides the panel.
    void toggle();

    bool is_shown() const noexcept { return shown_; }
    const std::deque<std::string>& lines() const noexcept { return lines_; }
    /// The kept lines, each followed by "\n": what the panel shows.
    const std::string& text() const noexcept { return text_; }
    gfx::Viewport* viewport() const;
    gfx::StaticText* text_element() const;
    gfx::Slider* slider() const;

private:
    void append_line(std::string_view line);
    void build_ui(gfx::Camera* camera);
    // Hands the text to the panel; the slider goes back to the start.
    void show_text() noexcept;
    void reset_slider() noexcept;
    void present();

    bool shown_ = false;
    com::ItemRef viewport_;
    com::ItemRef scene_;
    com::ItemRef layer_;
    com::ItemRef text_element_;
    com::ItemRef slider_;
    com::ItemRef toggle_action_;
    std::deque<std::string> lines_;
    std::string text_;
};

} // namespace scr
