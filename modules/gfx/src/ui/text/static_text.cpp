// Static text: building, aligning and scrolling its text objects.

#include "gfx/ui/text/static_text.hpp"

#include <algorithm>
#include <utility>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/ui/ui_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"

namespace gfx {

namespace {

using BoxFile = com::MathFile<AABB>;

glm::vec2 pixel_in_meters()
{
    const osi::Window* window = osi::get_window();
    ASSUMPTION(window != nullptr);
    return window->get_pixel_size_in_meters();
}

// The layout cannot lay out a chunk without one byte it draws.
bool has_drawable_byte(std::string_view chunk)
{
    // Spaces count, so a chunk of blanks is still laid out and moves the text on. A chunk of tabs
    // alone, or of UTF-8 bytes above 127 such as 195 and 169, does not pass.
    return std::any_of(chunk.begin(), chunk.end(), [](char ch) {
        const auto byte = static_cast<unsigned char>(ch);
        return byte >= 32 && byte <= 127;
    });
}

std::vector<std::string> path_to(std::vector<std::string> folder, const std::string& name)
{
    folder.push_back(name);
    return folder;
}

// An existing file is overwritten in place, so a folder holds one box per name however often it is
// stored.
void put_box(com::Folder* folder, const std::string& name, const AABB& box)
{
    if (auto* file = folder->find<BoxFile>(name))
        file->set(box);
    else
        folder->push_back<BoxFile>(name, box);
}

} // namespace

StaticText::StaticText(std::string name, com::Folder* scene, std::string text_)
    : StaticText(std::move(name), scene, glm::ivec2(0), std::move(text_), false)
{
}

StaticText::StaticText(std::string name, com::Folder* scene, std::string text_, bool wrap_)
    : StaticText(std::move(name), scene, glm::ivec2(0), std::move(text_), wrap_)
{
}

StaticText::StaticText(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string text_)
    : StaticText(std::move(name), scene, pixel_size, std::move(text_), false)
{
}

// The other constructors all end here, with a zero size or no wrapping where the caller gave none.
// Only the values are stored; the text objects are built once the fonts are loaded.
StaticText::StaticText(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string text_, bool wrap_)
    : UiElement(std::move(name), scene, pixel_size), text(std::move(text_)), wrap(wrap_)
{
}

StaticText::StaticText(std::string name, com::Folder* scene, glm::uvec2 pixel_size, std::string text_)
    : StaticText(std::move(name), scene, glm::ivec2(pixel_size), std::move(text_), false)
{
}

StaticText::~StaticText() noexcept(false) = default;

void StaticText::initialize() { UiElement::initialize(); }

void StaticText::release()
{
    // The entries point to folders and frames in the element's foreground, so they are dropped
    // before the base class releases the element.
    segments.clear();
    UiElement::release();
}

// The first build happens here. A text set earlier was merely stored, since rebuild_text_objects
// returns while fonts are pending.
void StaticText::on_fonts_loaded() { build_text_objects(); }

// The value is taken as the scroll position: 1 shows the start of the text and 0 its end.
void StaticText::on_element_value_changed(UiElement* child, float value)
{
    UiElement::on_element_value_changed(child, value);
    scroll_text(value);
}

FontProps* StaticText::get_font_props_based_on_segment(const Segment& segment) const
{
    switch (segment.style) {
    case BOLD:
        return get_bold_font_props();
    case ITALIC:
        return get_italic_font_props();
    case REGULAR:
        return get_regular_font_props();
    default:
        UNREACHABLE();
    }
}

Material* StaticText::get_font_material_based_on_segment(const Segment& segment) const
{
    switch (segment.style) {
    case BOLD:
        return get_bold_font_material();
    case ITALIC:
        return get_italic_font_material();
    case REGULAR:
        return get_regular_font_material();
    default:
        UNREACHABLE();
    }
}

// Falls back to the regular font while the styled one is missing or not loaded. layout_material
// makes the same test, so glyph layout and material come from the same font; change both together.
FontProps* StaticText::layout_props(const Segment& segment) const
{
    FontProps* props = get_font_props_based_on_segment(segment);
    if (props == nullptr || !props->is_loaded())
        return get_regular_font_props();
    return props;
}

Material* StaticText::layout_material(const Segment& segment) const
{
    const FontProps* props = get_font_props_based_on_segment(segment);
    if (props == nullptr || !props->is_loaded())
        return get_regular_font_material();
    return get_font_material_based_on_segment(segment);
}

// Text buffers share one folder: they are named after the element's place in its scene, so
// same-named texts of two scenes keep buffers of their own.
std::string StaticText::buffer_name_base() const
{
    std::string joined;
    for (const std::string& part : ui_system()->get_scene_object_path(get_scene(), this)) {
        if (!joined.empty())
            joined += '.';
        joined += part;
    }
    return joined;
}

// Makes one piece of text: its buffer, a folder in the foreground with a frame, and two stored
// boxes. The number of pieces so far goes into both names, so `title` gets `title_text_0`, then
// `title_text_1`.
void StaticText::add_text_object(const std::string& chunk, const Segment& segment, FontProps& props, Material* material)
{
    UiSystem* ui = ui_system();
    const std::string name = this->name() + "_text_" + std::to_string(segments.size());
    const std::string buffer_name = buffer_name_base() + "_text_" + std::to_string(segments.size());
    // A negative width is raised to 0 first; cast directly, -1 would become a huge unsigned width.
    const auto max_width = static_cast<std::uint64_t>(std::max(get_pixel_size().x, 0));
    // A text of this place erased and made again finds its old buffer: laid out anew.
    if (auto* stale = dynamic_cast<Buffer*>(
            buffer_system()->get_buffers_folder()->locate(path_to(BufferGenerators::text_path(), buffer_name))))
        stale->clear();
    Buffer* buffer =
        buffer_generators()->create_text_buffer(chunk, props, pen, max_width, buffer_name, segment.colour, wrap);

    com::Folder* folder = get_foreground()->push_back<com::Folder>(name);
    // scroll_text reads the material and buffer back from this folder when it has to draw the
    // piece again.
    set_object(folder, material, buffer);
    com::Frame* frame = insert_frame(folder, nullptr);
    // If the element itself has no render object, the piece is laid out but not drawn.
    if (ui->get_object(this) != nullptr)
        ui->insert_element_object(this, folder, get_scene(), frame, material, buffer, true);
    put_box(folder, aabb_name, buffer->get_aabb());
    put_box(folder, rect_name, ui->compute_screen_rect(folder, get_scene(), buffer->get_aabb()));
    segments.push_back(TextObject{folder, frame});
}

// Splits the text into lines, lines into styled segments and segments into chunks, and makes an
// object for each chunk that has something to draw. Without a regular font nothing is built, as
// line spacing and the style fallback depend on it.
void StaticText::build_text_objects()
{
    FontProps* regular = get_regular_font_props();
    if (regular == nullptr)
        return;
    const glm::vec2 pixel = pixel_in_meters();
    std::size_t first_object = segments.size();
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos)
            line_end = text.size();
        const std::string_view line(text.data() + line_start, line_end - line_start);
        for (const Segment& segment : parse_markup(line)) {
            FontProps* props = layout_props(segment);
            Material* material = layout_material(segment);
            for (std::size_t at = 0; at < segment.text.size(); at += chunk_length) {
                const std::string chunk = segment.text.substr(at, chunk_length);
                if (has_drawable_byte(chunk))
                    add_text_object(chunk, segment, *props, material);
            }
        }
        // The pen drops by one regular font height per line, whatever styles the line holds. An
        // empty line yields no segments but still moves it, so "a\n\nb" leaves a gap between a and
        // b.
        pen.cursorY -= static_cast<float>(regular->font_size) * pixel.y;
        pen.cursorX = 0.0f;
        line_start = line_end + 1;
    }

    AABB united;
    // The first box is taken as it is, so the union does not depend on what a default box covers.
    // An empty text stores the default box.
    for (std::size_t i = first_object; i < segments.size(); ++i) {
        const AABB& box = segments[i].folder->find<BoxFile>(aabb_name)->get();
        united = i == first_object ? box : united.merged(box);
    }
    put_box(this, aabb_union_name, united);
    scroll_text(1.0f);
}

// Removes what is drawn for a piece but keeps its folder, frame and buffer. The missing object
// link is how scroll_text knows that the piece has to be inserted again. It is also called for
// pieces already dropped.
void StaticText::drop_render_object(com::Folder* text_folder)
{
    if (com::Folder* object = get_object_folder(text_folder)) {
        com::Folder* stop = object->folder();
        object->clear();
        com::erase_empty_folders(object, stop);
    }
    text_folder->erase(object_folder_link_name);
}

// Throws away all pieces and lays the text out afresh. While fonts are pending it does nothing,
// and on_fonts_loaded builds from the values stored by then.
void StaticText::rebuild_text_objects()
{
    if (fonts_pending())
        return;
    // Without the reset the new text would start below the old one.
    pen = CursorProps{};
    erase(aabb_union_name);
    UiSystem* ui = ui_system();
    for (const TextObject& object : segments) {
        // The buffer is found through a link in the piece's folder, so it is fetched before the
        // folder is cleared and erased after its users are gone.
        Buffer* buffer = ui->get_enabled_buffer(object.folder);
        drop_render_object(object.folder);
        object.folder->clear();
        get_foreground()->erase(object.folder);
        if (buffer != nullptr)
            buffer_system()->erase_buffer(buffer);
    }
    segments.clear();
    build_text_objects();
}

AABB StaticText::get_text_box() const
{
    const auto* file = find<BoxFile>(aabb_union_name);
    return file == nullptr ? AABB{} : file->get();
}

// Moves all pieces to one height and draws just those that touch the element's rectangle. With t =
// 1 the offset is 0 and the text starts at the top edge. For a rectangle from -10 to 10 and a text
// height of 32, t = 0 gives an offset of 12 and a top of 22, so the text ends at 22 - 32 = -10,
// the bottom edge.
void StaticText::scroll_text(float t)
{
    const auto* united_file = find<BoxFile>(aabb_union_name);
    const FontProps* regular = get_regular_font_props();
    if (united_file == nullptr || regular == nullptr)
        return;
    UiSystem* ui = ui_system();
    const AABB united = united_file->get();
    const AABB rect = get_rect();
    // One regular line height is added to the text's height, which leaves room below the last line
    // at the end of the scroll.
    const float below = static_cast<float>(regular->max_height) * pixel_in_meters().y;
    const float text_height = united.max.y - united.min.y + below;
    const float offset = (text_height - 2.0f * rect.max.y) * (1.0f - t);
    const float top = rect.max.y + offset;
    const bool drawn = ui->get_object(this) != nullptr;

    for (const TextObject& object : segments) {
        const glm::vec3 origin = object.frame->origin();
        object.frame->set_origin(glm::vec3(origin.x, top, origin.z));
        Buffer* buffer = ui->get_enabled_buffer(object.folder);
        const AABB box = buffer->get_aabb();
        // Only a piece wholly above or below the rectangle is outside. With the rectangle from -10
        // to 10, a piece from -25 to -23 is outside at top 10 but spans -3 to -1 at top 22 and is
        // drawn.
        const bool outside = top + box.min.y > rect.max.y || rect.min.y > top + box.max.y;
        if (outside) {
            drop_render_object(object.folder);
        } else if (drawn && object.folder->find<com::Link>(object_folder_link_name) == nullptr) {
            ui->insert_element_object(this, object.folder, get_scene(), object.frame,
                                      ui->get_enabled_material(object.folder), buffer, true);
        }
    }
    recalculate_objects();
}

// Aligns the pieces on each axis where the text is smaller than the rectangle. On an axis where it
// is larger, the present position stays, which preserves the height scroll_text has just set.
void StaticText::recalculate_objects()
{
    const FontProps* regular = fonts_pending() ? nullptr : get_regular_font_props();
    if (regular == nullptr)
        return;
    const AABB united = get_text_box();
    const AABB rect = get_rect();
    const glm::vec2 corner(rect.min.x, rect.max.y);
    glm::vec2 text_extent = glm::vec2(united.max - united.min);
    // The text counts as at least one regular line high, so a line of low glyphs is aligned like a
    // full one.
    text_extent.y = std::max(text_extent.y, static_cast<float>(regular->font_size) * pixel_in_meters().y);
    const glm::vec2 rect_extent = glm::vec2(rect.max - rect.min);

    for (const TextObject& object : segments) {
        const glm::vec3 current = object.frame->origin();
        glm::vec2 place = corner;
        if (rect_extent.x > text_extent.x) {
            switch (horizontal_alignment) {
            case LEFT:
                place.x = rect.min.x;
                break;
            case CENTRE:
                // Centring assumes a rectangle centred on the element's origin: a text 4 wide
                // starts at -2 and ends at 2.
                place.x = -text_extent.x / 2.0f;
                break;
            case RIGHT:
                // In a rectangle from -5 to 5 a text 4 wide starts at 1 and ends at the right
                // edge.
                place.x = rect.max.x - text_extent.x;
                break;
            default:
                UNREACHABLE();
            }
        }
        if (rect_extent.y > text_extent.y) {
            switch (vertical_alignment) {
            case TOP:
                place.y = rect.max.y;
                break;
            case MIDDLE:
                place.y = text_extent.y / 2.0f;
                break;
            case BOTTOM:
                // The text hangs down from its origin, so the origin lies one text height above
                // the bottom edge: -5 + 4 = -1.
                place.y = rect.min.y + text_extent.y;
                break;
            default:
                break;
            }
        }
        if (text_extent.y > rect_extent.y)
            place.y = current.y;
        if (text_extent.x > rect_extent.x)
            place.x = current.x;
        // An unchanged origin is not set again, which spares the frame from dropping its matrices.
        if (current.x != place.x || current.y != place.y || current.z != 0.0f)
            object.frame->set_origin(glm::vec3(place, 0.0f));
    }
}

void StaticText::set_text(const std::string& new_text)
{
    text = new_text;
    rebuild_text_objects();
}

// The new alignment takes effect in recalculate_objects, which the rebuild reaches through
// scroll_text(1.0f), so the text also returns to its start.
void StaticText::set_horizontal_alignment(std::int32_t alignment)
{
    horizontal_alignment = alignment;
    rebuild_text_objects();
}

void StaticText::set_vertical_alignment(std::int32_t alignment)
{
    vertical_alignment = alignment;
    rebuild_text_objects();
}

} // namespace gfx
