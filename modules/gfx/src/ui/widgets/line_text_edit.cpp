// The line text edit: its text and caret objects, typing and the editing keys.

#include "gfx/ui/widgets/line_text_edit.hpp"

#include <algorithm>
#include <utility>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/buffer_system.hpp"
#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "gfx/ui/ui_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "ui/widgets/buffer_paths.hpp"

namespace gfx {

namespace {

const glm::vec3 white(255.0f, 255.0f, 255.0f);
// Both boxes are kept in the text piece's folder: ws_aabb holds the box of the text buffer,
// ss_aabb what compute_screen_rect() makes of it.
const std::string ws_aabb_name = "ws_aabb";
const std::string ss_aabb_name = "ss_aabb";

using BoxFile = com::MathFile<AABB>;

// The layout refuses a text that yields no glyph at all: such a text is drawn as nothing.
bool has_printable(const std::string& text)
{
    // One code from 32 to 127 is enough. A single space therefore counts, while "\n" or an empty
    // text does not. The cast keeps bytes above 127 from turning negative where char is signed.
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code >= 32 && code <= 127;
    });
}

// Overwrites an existing box in place, so repeated layouts do not pile up files of the same name.
void put_box(com::Folder* folder, const std::string& name, const AABB& box)
{
    if (auto* file = folder->find<BoxFile>(name))
        file->set(box);
    else
        folder->push_back<BoxFile>(name, box);
}

// A box that was never stored reads as a default AABB.
AABB box_of(const com::Folder* folder, const std::string& name)
{
    const auto* file = folder->find<BoxFile>(name);
    return file == nullptr ? AABB{} : file->get();
}

} // namespace

LineTextEdit::LineTextEdit(std::string name, com::Folder* scene, glm::ivec2 pixel_size, std::string initial)
    : UiElement(std::move(name), scene, pixel_size), text(std::move(initial))
{
}

LineTextEdit::~LineTextEdit() noexcept(false) = default;

// The caret is the index of the character to its left, so -1 means before the first one: "abc"
// starts with 2, an empty text with -1. The cast comes before the subtraction because an unsigned
// size of 0 would wrap around.
void LineTextEdit::initialize()
{
    UiElement::initialize();
    caret = static_cast<std::int32_t>(text.size()) - 1;
}

void LineTextEdit::release()
{
    text_object.reset();
    cursor_object.reset();
    UiElement::release();
}

bool LineTextEdit::is_interactive() const { return true; }

bool LineTextEdit::can_draw() const { return !fonts_pending() && get_regular_font_props() != nullptr; }

// The unsigned code keeps the table index from being negative. An advance below min_advance is
// raised to it, so with an advance of 0 and a min_advance of 4 the width is 4 pixels, converted to
// metres.
float LineTextEdit::char_width(unsigned char code) const
{
    FontProps* props = get_regular_font_props();
    // A code the font lacks gets an all-zero glyph, which the layout then draws as nothing.
    const float advance = static_cast<float>(props->character_props[code].advance);
    return std::max(advance, props->min_advance) * osi::get_window()->get_pixel_size_in_meters().x;
}

// An empty part is 0 wide, which is the caret's place at index -1.
float LineTextEdit::text_width(const std::string& part) const
{
    float width = 0.0f;
    for (char c : part)
        width += char_width(static_cast<unsigned char>(c));
    return width;
}

// The steps are joined with dots: a path of a, b and c gives "a.b.c_text_buffer".
std::string LineTextEdit::text_buffer_name() const
{
    // Named after the object path: same-named edits of two scenes keep buffers of their own.
    std::string joined;
    for (const std::string& step : detail::own_buffer_path(*this, ""))
        joined += (joined.empty() ? "" : ".") + step;
    return joined + "_text_buffer";
}

// An empty text builds nothing here; the first text typed later does it through on_text_entered().
void LineTextEdit::on_fonts_loaded()
{
    UiElement::on_fonts_loaded();
    if (!can_draw() || text.empty())
        return;
    build_objects();
}

// Builds the text piece, or takes up an existing one, then the caret, and ends with a layout pass.
// The fonts must be ready, since their material and glyph props are used without a test. The caret
// index from before the call is kept, so editing done while nothing could be drawn is not lost.
void LineTextEdit::build_objects()
{
    UiSystem* ui = ui_system();
    const std::int32_t kept_caret = caret;
    const AABB rect = get_rect();
    com::Folder* side = get_foreground();
    com::Folder* folder = side->find<com::Folder>(name() + "_text");
    if (folder == nullptr)
        folder = side->push_back<com::Folder>(name() + "_text");
    com::Frame* frame = get_ui_object_frame(folder);
    if (frame == nullptr)
        frame = insert_frame(folder, nullptr);
    // The text starts at the left and upper edge of the element's box.
    frame->set_origin({rect.min.x, rect.max.y, 0.0f});
    set_object(folder, get_regular_font_material());
    // The reference must be set before rebuild_text_buffer(), which reaches the piece through
    // get_text_object().
    text_object = folder->ref();
    pen = CursorProps{};
    Buffer* buffer = rebuild_text_buffer();
    const AABB box = buffer != nullptr ? buffer->get_aabb() : AABB{};
    put_box(folder, ws_aabb_name, box);
    put_box(folder, ss_aabb_name, ui->compute_screen_rect(folder, get_scene(), box));
    // The layout is taken to leave the pen behind the last character, so a caret at the end can
    // use it as it is. Any other caret is clamped and measured: with "hello" and a kept caret of
    // 1, the pen goes to the width of "he".
    caret = static_cast<std::int32_t>(text.size()) - 1;
    if (buffer == nullptr || kept_caret != caret) {
        // Edits made before the fonts came, or a text of no glyphs: measure where the caret is.
        caret = std::clamp(kept_caret, -1, caret);
        pen.cursorX = text_width(text.substr(0, static_cast<std::size_t>(caret + 1)));
    }
    // The caret piece survives a rebuild of the text, so it is built just once.
    if (side->find<com::Folder>(name() + "_cursor") == nullptr)
        build_cursor_object(frame);
    recalculate_objects();
}

// The caret's frame hangs below the text's frame. Scrolling the text thus carries the caret along,
// and its x is measured from the start of the text rather than from the box.
void LineTextEdit::build_cursor_object(com::Frame* text_frame)
{
    UiSystem* ui = ui_system();
    const AABB rect = get_rect();
    const float height = rect.max.y - rect.min.y;
    com::Folder* cursor = get_foreground()->push_back<com::Folder>(name() + "_cursor");
    com::Frame* frame = insert_frame(cursor, text_frame);
    frame->set_origin({0.0f, -height / 2.0f, 0.0f});
    // A tenth of the narrowest advance, converted from pixels to metres.
    const float width = get_regular_font_props()->min_advance * osi::get_window()->get_pixel_size_in_meters().x / 10.0f;
    const std::vector<std::string> path = detail::own_buffer_path(*this, "cursor_buffers");
    detail::empty_stale_buffer(path, name() + "_cursor_buffer");
    Buffer* buffer =
        buffer_generators()->insert_procedural_rectangle({width, height / 2.0f}, name() + "_cursor_buffer", path);
    set_object(cursor, ui->get_enabled_material(), buffer);
    // An element not yet inserted has no object; then the caret piece is prepared but not
    // registered here.
    if (ui->get_object(this) != nullptr)
        ui->insert_element_object(this, cursor, get_scene(), frame, ui->get_enabled_material(), buffer, false);
    cursor_object = cursor->ref();
}

// The screen box is computed anew from the stored ws_aabb, and the caret is placed again because
// the element's rectangle may have moved. Without a text piece there is neither box nor caret to
// update.
void LineTextEdit::recalculate_objects()
{
    UiElement::recalculate_objects();
    com::Folder* piece = get_text_object();
    if (piece == nullptr)
        return;
    put_box(piece, ss_aabb_name, ui_system()->compute_screen_rect(piece, get_scene(), box_of(piece, ws_aabb_name)));
    place_cursor(caret, pen.cursorX);
}

// The index is clamped to -1 up to the last character, but x is taken as given, so the caller must
// pass the x that belongs to the index. The old x is saved first, as place_cursor() compares
// against it to detect a move to the left.
void LineTextEdit::set_cursor(std::int32_t index, float x)
{
    caret = std::clamp(index, -1, static_cast<std::int32_t>(text.size()) - 1);
    pen.prevCursorX = pen.cursorX;
    pen.cursorX = x;
    place_cursor(index, x);
}

// Moves the caret, then scrolls the text so that the caret stays in the box. Say the box runs from
// 0 to 10, the text is 15 wide and starts at 0: a caret at 12 is 2 past the right edge, so the
// text's origin moves to -2.
void LineTextEdit::place_cursor(std::int32_t index, float x)
{
    (void)index;
    if (get_text_object() == nullptr || get_cursor_object() == nullptr)
        return;
    UiSystem* ui = ui_system();
    com::Frame* text_frame = get_ui_object_frame(get_text_object());
    com::Frame* cursor_frame = get_ui_object_frame(get_cursor_object());
    const AABB rect = get_rect();
    const Buffer* buffer = ui->get_enabled_buffer(get_text_object());
    // Without a buffer the text counts as 0 wide, which leads to the unscrolled position below.
    const float text_extent = buffer != nullptr ? buffer->get_aabb().max.x - buffer->get_aabb().min.x : 0.0f;
    const float box_extent = rect.max.x - rect.min.x;

    glm::vec3 caret_origin = cursor_frame->origin();
    // Changing x alone keeps the vertical offset that build_cursor_object() gave the frame.
    caret_origin.x = x;
    cursor_frame->set_origin(caret_origin);

    float shift = text_frame->origin().x;
    const float left = rect.min.x - shift; // the box's left edge in text coordinates
    if (x <= pen.prevCursorX && text_extent > box_extent && x < left)
        shift -= x - pen.prevCursorX;
    if (x < left)
        shift += left - x;
    if (x > left + box_extent)
        shift -= x - (left + box_extent);
    // A text narrower than the box needs no scrolling and goes back to the left edge.
    if (box_extent > text_extent)
        shift = rect.min.x;
    glm::vec3 text_origin = text_frame->origin();
    // The upper bound keeps the text's start from moving right of the box's left edge, whatever
    // the steps above added.
    text_origin.x = std::min(shift, rect.min.x);
    text_frame->set_origin(text_origin);
}

// The click is turned into the text's own coordinates, then character widths are summed until they
// pass it. With widths of 2 and a click at 3, the sums are 2 and 4, so the caret lands behind the
// second character: index 1, x 4. A click left of the text changes nothing; one beyond its end
// puts the caret at the end.
void LineTextEdit::place_caret_at_point(const AABB& box, glm::vec2 position)
{
    const glm::vec2 local = ui_system()->screen_to_local(get_text_object(), position, get_scene());
    const float distance = local.x - box.min.x;
    if (distance < 0.0f)
        return;
    float sum = 0.0f;
    for (std::size_t i = 0; i < text.size(); ++i) {
        sum += char_width(static_cast<unsigned char>(text[i]));
        if (sum > distance) {
            set_cursor(static_cast<std::int32_t>(i), sum);
            return;
        }
    }
    set_cursor(static_cast<std::int32_t>(text.size()) - 1, sum);
}

// Lays the whole text out again. The text piece must exist, and the pen is zeroed first because
// the layout starts from it; callers that need the old pen position must read it beforehand.
// Returns null, with the drawing dropped, if no character is printable.
Buffer* LineTextEdit::rebuild_text_buffer()
{
    pen.cursorX = 0.0f;
    pen.prevCursorX = 0.0f;
    if (!has_printable(text)) {
        drop_text_drawing();
        return nullptr;
    }
    UiSystem* ui = ui_system();
    Material* material = get_regular_font_material();
    detail::empty_stale_buffer(BufferGenerators::text_path(), text_buffer_name());
    Buffer* buffer = buffer_generators()->create_text_buffer(text, *get_regular_font_props(), pen, unlimited_width,
                                                             text_buffer_name(), white, false);
    com::Folder* piece = get_text_object();
    // A piece that drop_text_drawing() set aside is outside the foreground and has to return there
    // before it can be drawn.
    if (com::Folder* side = get_foreground(); piece->folder() != side) {
        // Back among the drawn pieces, before the caret so that the caret is drawn over it.
        if (const com::Folder* caret_piece = get_cursor_object(); caret_piece != nullptr)
            side->move_before(piece, caret_piece->name());
        else
            side->move_back(piece);
    }
    set_object(piece, material, buffer);
    // The object link is missing on a first build or after a drop; a piece that still has it keeps
    // its registration.
    if (get_object_folder(piece) == nullptr && ui->get_object(this) != nullptr)
        ui->insert_element_object(this, piece, get_scene(), get_ui_object_frame(piece), material, buffer, false);
    return buffer;
}

void LineTextEdit::drop_text_drawing()
{
    com::Folder* piece = get_text_object();
    if (piece == nullptr)
        return;
    // The buffer is fetched before the links are cleared, since they are the way to it. Clearing
    // them before erase_buffer() leaves no link in the piece to an erased buffer.
    Buffer* buffer = ui_system()->get_enabled_buffer(piece);
    if (com::Folder* links = piece->find<com::Folder>(buffers_name))
        links->clear();
    if (buffer != nullptr)
        buffer_system()->erase_buffer(buffer);
    if (com::Folder* object = get_object_folder(piece))
        object_system()->erase_object(object);
    piece->erase(object_folder_link_name);
    // Without a buffer the piece is no drawable object folder: kept beside the sides, a later
    // insert_objects of the element or an ancestor passes it by instead of refusing it.
    if (piece->folder() != this)
        move_back(piece);
}

// Used when the text has become empty: the caret returns to -1 at x 0. The piece itself stays,
// ready for the next text.
void LineTextEdit::remove_text_object()
{
    drop_text_drawing();
    set_cursor(-1, 0.0f);
}

void LineTextEdit::on_text_entered(const std::string& input)
{
    UiElement::on_text_entered(input);
    // Input goes in right behind the caret: "abc" with caret 0 and input "XY" becomes "aXYbc" with
    // caret 2.
    const auto at = static_cast<std::size_t>(caret + 1);
    const auto typed = static_cast<std::int32_t>(input.size());
    if (!can_draw()) {
        text.insert(at, input);
        caret += typed;
        return;
    }
    if (get_text_object() == nullptr) {
        // An empty text has no piece; nor has a text whose fonts were there before it asked for
        // any (loaded for another element), as no arrival built it.
        text.insert(at, input);
        caret += typed;
        build_objects();
        return;
    }
    text.insert(at, input);
    // Worked out before the rebuild, which resets the pen. The caret belongs behind the input, not
    // at the end of the text where the layout finishes.
    const float x = pen.cursorX + text_width(input);
    // The old buffer is removed before the rebuild, which uses the same buffer name.
    if (Buffer* old = ui_system()->get_enabled_buffer(get_text_object())) {
        old->clear();
        buffer_system()->erase_buffer(old);
    }
    rebuild_text_buffer();
    set_cursor(caret + typed, x);
    const std::int32_t state = get_state()->get_value();
    // The rebuilt piece has just been given the plain font material, so the look of the current
    // state is applied again.
    if (state != State::CLEARED) {
        update_objects(get_foreground(), state);
        update_objects(get_background(), state);
    }
}

// The same edits as on_key_pressed(), on text and index alone. No width is needed, because
// build_objects() measures the caret later. The guards keep the index in range: -1 has nothing to
// its left, and caret + 1 == length has nothing to its right.
void LineTextEdit::edit_undrawn(const std::string& key)
{
    const auto length = static_cast<std::int32_t>(text.size());
    if (key == "Backspace" && caret != -1) {
        text.erase(static_cast<std::size_t>(caret), 1);
        --caret;
    } else if (key == "Delete" && caret + 1 != length) {
        text.erase(static_cast<std::size_t>(caret + 1), 1);
    } else if (key == "Left" && caret != -1) {
        --caret;
    } else if (key == "Right" && caret + 1 != length) {
        ++caret;
    }
}

// The pen and possibly the caret are changed here, so callers save x first and call set_cursor()
// afterwards.
void LineTextEdit::relayout_after_erase()
{
    if (Buffer* buffer = ui_system()->get_enabled_buffer(get_text_object()))
        buffer->clear();
    if (text.empty())
        remove_text_object();
    else
        rebuild_text_buffer();
}

void LineTextEdit::on_key_pressed(const std::string& key)
{
    UiElement::on_key_pressed(key);
    if (!can_draw() || get_text_object() == nullptr) {
        edit_undrawn(key);
        return;
    }
    const auto length = static_cast<std::int32_t>(text.size());
    if (key == "Backspace" && caret != -1) {
        // Both the character's width and the pen are read before the erase and the layout replace
        // them.
        const float x = pen.cursorX - char_width(static_cast<unsigned char>(text[static_cast<std::size_t>(caret)]));
        text.erase(static_cast<std::size_t>(caret), 1);
        relayout_after_erase();
        // If the last character went, remove_text_object() has already set the caret to -1. The
        // call then passes -2, which set_cursor() clamps back to -1.
        set_cursor(caret - 1, x);
    } else if (key == "Delete" && caret + 1 != length) {
        // Delete takes the character to the right, so the caret keeps both its index and its x.
        const float x = pen.cursorX;
        text.erase(static_cast<std::size_t>(caret + 1), 1);
        relayout_after_erase();
        set_cursor(caret, x);
    } else if (key == "Left" && caret != -1) {
        // Moving left steps back by the width of the character passed over. The text is unchanged,
        // so no rebuild is needed.
        const auto left = static_cast<unsigned char>(text[static_cast<std::size_t>(caret)]);
        set_cursor(caret - 1, pen.cursorX - char_width(left));
    } else if (key == "Right" && caret + 1 != length) {
        const auto right = static_cast<unsigned char>(text[static_cast<std::size_t>(caret + 1)]);
        set_cursor(caret + 1, pen.cursorX + char_width(right));
    }
}

// Without a text piece there are no characters to hit, and the caret stays where it is.
void LineTextEdit::on_pressed(glm::vec2 position)
{
    UiElement::on_pressed(position);
    if (get_text_object() != nullptr)
        place_caret_at_point(box_of(get_text_object(), ws_aabb_name), position);
}

} // namespace gfx
