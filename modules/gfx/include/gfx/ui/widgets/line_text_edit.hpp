#pragma once

// A single-line text input. A press gives it the focus; typed text and the keys "Backspace",
// "Delete", "Left" and "Right" then edit the text at the caret. The text is one text object in
// white, the caret a thin rectangle; the text scrolls sideways to keep the caret in the box.
// Before the fonts arrive, edits change only the text and the caret; the arrival draws them.

#include <cstdint>
#include <string>

#include <glm/vec2.hpp>

#include "com/item_ref.hpp"
#include "gfx/cursor_props.hpp"
#include "gfx/ui/elements/ui_element.hpp"

namespace gfx {

class LineTextEdit : public UiElement {
public:
    // No line limit: the text scrolls instead of wrapping.
    static constexpr std::uint64_t unlimited_width = 100000;

    LineTextEdit(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string text);
    ~LineTextEdit() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_fonts_loaded() override;
    void recalculate_objects() override;
    bool is_interactive() const override;
    void on_key_pressed(const std::string& key) override;
    void on_text_entered(const std::string& input) override;
    void on_pressed(glm::vec2 position) override;

    void set_cursor(std::int32_t index, float x);
    void place_cursor(std::int32_t index, float x);
    void place_caret_at_point(const AABB& box, glm::vec2 position);
    Buffer* rebuild_text_buffer();
    void remove_text_object();

    const std::string& get_text() const noexcept { return text; }
    std::int32_t get_caret() const noexcept { return caret; }
    const CursorProps& get_pen() const noexcept { return pen; }
    // Held weakly: a piece erased through the tree reads as none.
    com::Folder* get_text_object() const noexcept { return static_cast<com::Folder*>(text_object.get()); }
    com::Folder* get_cursor_object() const noexcept { return static_cast<com::Folder*>(cursor_object.get()); }

private:
    // Whether the regular font is there to lay out and measure with.
    bool can_draw() const;
    void build_objects();
    void build_cursor_object(com::Frame* text_frame);
    // Drops the text's buffer and render object, keeping the text object folder.
    void drop_text_drawing();
    float char_width(unsigned char code) const;
    float text_width(const std::string& part) const;
    std::string text_buffer_name() const;
    void edit_undrawn(const std::string& key);
    // Lays the text out again after an edit, or drops it when it became empty.
    void relayout_after_erase();

    com::ItemRef text_object;
    com::ItemRef cursor_object;
    CursorProps pen;
    std::string text;
    std::int32_t caret = -1;
};

} // namespace gfx
