#pragma once

// The element that shows marked-up text: lines of segments, each in its own colour and style,
// laid out from the element's fonts into text objects of at most chunk_length characters in its
// "foreground". It aligns the text in its rectangle, scrolls it vertically when it is taller,
// and draws only the text objects inside the rectangle.
//
// Markup within a line: a backslash, "c" and "[r,g,b]" set a colour (0 to 255), an optional
// style letter (b bold, i or u italic) may follow, then the text in braces; a backslash and a
// style letter before braces also give a style. A line without any backslash is plain text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "gfx/cursor_props.hpp"
#include "gfx/ui/elements/ui_element.hpp"

namespace com {
class Folder;
class Frame;
} // namespace com

namespace gfx {

class StaticText : public UiElement {
public:
    enum Style : std::int32_t { BOLD = 0, ITALIC = 1, REGULAR = 2 };
    enum HorizontalAlignment : std::int32_t { LEFT = 0, CENTRE = 1, RIGHT = 2 };
    enum VerticalAlignment : std::int32_t { TOP = 0, MIDDLE = 1, BOTTOM = 2 };

    struct TextObject {
        com::Folder* folder;
        com::Frame* frame;
    };

    struct Segment {
        std::string text;
        glm::vec3 colour{255.0f};
        std::int32_t style = REGULAR;
        friend bool operator==(const Segment&, const Segment&) = default;
    };

    static inline const std::string aabb_union_name = "aabb_union";
    static inline const std::string aabb_name = "aabb";
    static inline const std::string rect_name = "rect";

    StaticText(std::string name, com::Folder* scene, std::string text);
    StaticText(std::string name, com::Folder* scene, std::string text, bool wrap);
    StaticText(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string text);
    StaticText(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string text, bool wrap);
    StaticText(std::string name, com::Folder* scene, glm::uvec2 pixel_size, std::string text);
    ~StaticText() noexcept(false) override;

    void initialize() override;
    void release() override;
    void on_fonts_loaded() override;
    void on_element_value_changed(UiElement* child, float value) override;
    void recalculate_objects() override;

    void build_text_objects();
    void rebuild_text_objects();
    // 1 shows the top of the text, 0 its bottom.
    void scroll_text(float t);
    // Never throws: the text comes from outside (scripts write into the log).
    static std::vector<Segment> parse_markup(std::string_view line);

    FontProps* get_font_props_based_on_segment(const Segment& segment) const;
    Material* get_font_material_based_on_segment(const Segment& segment) const;

    void set_text(const std::string& new_text);
    void set_horizontal_alignment(std::int32_t alignment);
    void set_vertical_alignment(std::int32_t alignment);

    const std::string& get_text() const noexcept { return text; }
    const std::vector<TextObject>& get_segments() const noexcept { return segments; }
    std::size_t get_chunk_length() const noexcept { return chunk_length; }
    void set_chunk_length(std::size_t length) noexcept { chunk_length = length == 0 ? 1 : length; }
    bool get_wrap() const noexcept { return wrap; }
    const CursorProps& get_pen() const noexcept { return pen; }
    // The union of the text buffers' boxes; the zero box when there is none.
    AABB get_text_box() const;

private:
    // The segment's style when its font arrived, else the regular font: a style nobody asked
    // for, or one that failed, still shows the text.
    FontProps* layout_props(const Segment& segment) const;
    Material* layout_material(const Segment& segment) const;
    std::string buffer_name_base() const;
    void add_text_object(const std::string& chunk, const Segment& segment, FontProps& props, Material* material);
    void drop_render_object(com::Folder* text_folder);

    std::vector<TextObject> segments;
    std::size_t chunk_length = 1000;
    std::string text;
    bool wrap = false;
    CursorProps pen;
    std::int32_t horizontal_alignment = CENTRE;
    std::int32_t vertical_alignment = MIDDLE;
};

} // namespace gfx
