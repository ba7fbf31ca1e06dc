/*
 * Keeps a bounded log of text lines and feeds it to an on-screen panel. Messages arrive through
 * the script functions or, while the panel is shown, from the console text buffer that next_round
 * drains. add_message cuts them at newlines and append_line stores them twice, as separate lines
 * in lines_ and joined in text_, which is what the panel displays. The two must always change
 * together.
 */
#include "script/logger.hpp"

#include "com/reflection/bind.hpp"
#include "gfx/index.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "log/toggle_action.hpp"
#include "osi/input/input_devices.hpp"
#include "osi/input/input_system.hpp"
#include "utils/log.hpp"

namespace scr {

using namespace com::Reflection;

Logger::Logger(std::string name) : com::Runner(std::move(name), false) {}

Logger::~Logger() noexcept(false) = default;

void Logger::register_functions()
{
    com::Runner::register_functions();
    register_function(bind("log", [this](const std::string& text) { add_message(text); }));
    register_function(bind("clear", [this] { clear(); }));
    // Returns the stored pieces oldest first, each copied into a new value, so the caller's list
    // is unaffected by later messages.
    register_function(bind("logged_messages", [this]() {
        std::vector<ValuePtr> messages;
        messages.reserve(lines_.size());
        for (const std::string& line : lines_)
            messages.push_back(std::make_shared<ValueSTRING>(line));
        return messages;
    }));
}

void Logger::add_message(std::string_view message) noexcept
{
    try {
        bool added = false;
        std::size_t start = 0;
        // Empty lines are dropped. For "a\n\nb", start goes 0, 2, 3, 5: "a" is added, the empty
        // stretch at 2 is skipped, "b" is added, and 5 is past the size of 4.
        while (start < message.size()) {
            const std::size_t end = message.find('\n', start);
            const std::size_t stop = end == std::string_view::npos ? message.size() : end;
            if (stop > start) {
                append_line(message.substr(start, stop - start));
                added = true;
            }
            start = stop + 1;
        }
        // Nothing runs between the lines of one message, so one update of the panel shows the
        // same end state as one per line.
        if (added)
            show_text();
        reset_slider();
    } catch (...) {
        // Out of memory: the rest of the message is lost, the log stays usable.
    }
}

void Logger::append_line(std::string_view line)
{
    // A line longer than max_piece is stored as several entries, and each of them counts towards
    // max_lines.
    for (std::size_t start = 0; start < line.size(); start += max_piece) {
        const std::string_view piece = line.substr(start, max_piece);
        lines_.emplace_back(piece);
        text_.append(piece);
        text_.push_back('\n');
        if (lines_.size() > max_lines) {
            // The oldest entry takes its own length plus the newline added above out of the front
            // of text_. Its size is read here, so pop_front must come second. One removal per
            // added piece is enough to hold the limit.
            text_.erase(0, lines_.front().size() + 1);
            lines_.pop_front();
        }
    }
}

void Logger::clear() noexcept
{
    lines_.clear();
    text_.clear();
    show_text();
}

void Logger::toggle()
{
    // Flipped first, so the choices below read the new state: shown gives the panel y from 0 to
    // 0.5 and the main viewport the rest.
    shown_ = !shown_;
    gfx::Viewport* own = viewport();
    gfx::Viewport* main = gfx::viewport_system() ? gfx::viewport_system()->get_default_viewport() : nullptr;
    if (main)
        main->set_min_corner(shown_ ? glm::vec2(0.0f, 0.5f) : glm::vec2(0.0f));
    if (own)
        own->set_max_corner(shown_ ? glm::vec2(1.0f, 0.5f) : glm::vec2(0.0f));
}

void Logger::next_round()
{
    if (detail::performed_in_round(toggle_action_)) {
        const osi::Keyboard* keyboard = osi::get_keyboard();
        // The same key with left ctrl held belongs to the console, so the panel ignores that
        // release.
        const bool ctrl_held = keyboard && keyboard->get_key_control(detail::left_ctrl_key)->is_performed();
        if (!ctrl_held)
            toggle();
    }
    // While hidden, the buffer is not drained here; its text waits and is added in the first round
    // the panel is shown.
    if (!shown_)
        return;
    utils::TextBuffer& buffer = utils::console_text_buffer();
    const std::string drained = std::move(buffer.text);
    // A moved-from string has unspecified content, so it is cleared explicitly to keep old text
    // from being logged twice.
    buffer.text.clear();
    add_message(drained);
    present();
}

} // namespace scr
