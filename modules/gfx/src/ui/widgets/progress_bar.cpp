// The progress bar: a fill from the rectangle's left edge whose x scale is the value.

#include <cmath>
#include <utility>

#include "com/frame.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "ui/widgets/buffer_paths.hpp"

namespace gfx {

namespace {

// Frames refuse a zero scale (it has no inverse): an empty bar keeps a sliver too thin to see.
constexpr float empty_fill_scale = 1e-6f;

// Tests the magnitude, so 0 and tiny negative values both become +1e-6, while -0.5 passes
// unchanged and keeps its sign.
float drawable_scale(float scale) { return std::abs(scale) < empty_fill_scale ? empty_fill_scale : scale; }

} // namespace

ProgressBar::ProgressBar(std::string name, com::Folder* scene, glm::ivec2 pixel_size)
    : ProgressBar(std::move(name), scene, pixel_size, 0.0f)
{
}

ProgressBar::ProgressBar(std::string name, com::Folder* scene, glm::ivec2 pixel_size, float initial)
    : Interval(std::move(name), scene, pixel_size, initial)
{
}

ProgressBar::~ProgressBar() noexcept(false) = default;

void ProgressBar::initialize()
{
    Interval::initialize();
    // The folder's name is the only handle kept on the fill: get_fill looks it up again on each
    // use.
    com::Folder* piece = get_foreground()->push_back<com::Folder>(fill_name);
    auto* material = dynamic_cast<Material*>(
        material_system()->get_materials_folder()->locate({"state_materials", "hovered_material"}));
    const glm::vec2 extent = get_size();
    const std::vector<std::string> path = detail::own_buffer_path(*this, "foreground_buffers");
    detail::empty_stale_buffer(path, name() + "_buffer");
    // The 0 in x puts the left edge of the mesh on its own origin, so a scale in x makes it grow
    // to the right only. The frame below then places that origin on the rectangle's left edge.
    Buffer* buffer = buffer_generators()->insert_procedural_rectangle_variable(
        {extent.x, extent.y / 2.0f}, {0.0f, extent.y / 2.0f}, name() + "_buffer", path);
    set_object(piece, material, buffer);
    com::Frame* frame = insert_frame(piece, nullptr);
    frame->set_origin({get_rect().min.x, 0.0f, 0.0f});
    frame->set_scale({drawable_scale(get_value()), 1.0f, 1.0f});
}

// Null while there is no foreground or no fill in it. The callers then do nothing, which lets them
// run before initialize has built the fill.
com::Folder* ProgressBar::get_fill() const
{
    const com::Folder* side = get_foreground();
    return side == nullptr ? nullptr : side->find<com::Folder>(fill_name);
}

bool ProgressBar::is_interactive() const { return false; }

void ProgressBar::on_rect_changed()
{
    Interval::on_rect_changed();
    com::Folder* fill = get_fill();
    com::Frame* frame = fill == nullptr ? nullptr : get_ui_object_frame(fill);
    if (frame == nullptr)
        return;
    // The left edge moves when the rectangle changes, so the origin has to be set again along with
    // the scale.
    frame->set_origin({get_rect().min.x, 0.0f, 0.0f});
    scale_fill(fill);
}

// The new value reaches the fill through get_value() in scale_fill, not through the argument, so
// the base call has to come first.
void ProgressBar::on_value_changed(float new_value)
{
    Interval::on_value_changed(new_value);
    if (com::Folder* fill = get_fill())
        scale_fill(fill);
}

// Without a fill the material is dropped and not remembered for later.
void ProgressBar::set_foreground_material(Material* material)
{
    if (com::Folder* fill = get_fill())
        set_object(fill, material);
}

void ProgressBar::scale_fill(com::Folder* fill)
{
    // The fill was built at the element's own size; the rectangle may have been stretched since.
    const glm::vec2 half = get_size() / 2.0f;
    // Written as negated comparisons so that NaN sizes return here as well, before the divisions
    // below.
    if (!(half.x > 0.0f) || !(half.y > 0.0f))
        return;
    const AABB rect = get_rect();
    // rect.max.x serves as half the current width. A bar built 2.0 wide (half 1.0), stretched to
    // max.x = 1.5, at value 0.5 gets scale 0.75: the mesh is then 1.5 wide, half of the stretched
    // 3.0.
    const float along = get_value() * rect.max.x / half.x;
    const float across = rect.max.y / half.y;
    if (com::Frame* frame = get_ui_object_frame(fill))
        frame->set_scale({drawable_scale(along), drawable_scale(across), 1.0f});
}

} // namespace gfx
