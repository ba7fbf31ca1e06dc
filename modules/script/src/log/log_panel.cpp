// The logger's panel: its viewport, orthographic camera, UI scene with the text and slider, and
// the drawing while shown.

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/camera.hpp"
#include "gfx/camera_system.hpp"
#include "gfx/index.hpp"
#include "gfx/ui/text/static_text.hpp"
#include "gfx/ui/ui_generators.hpp"
#include "gfx/ui/ui_system.hpp"
#include "gfx/ui/widgets/interval.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "log/toggle_action.hpp"
#include "osi/index.hpp"
#include "osi/input/input_devices.hpp"
#include "osi/input/input_system.hpp"
#include "script/logger.hpp"
#include "utils/assumptions.hpp"

namespace scr {

namespace {

const char* const panel_name = "logger";

std::string link_name(const com::ContextItem& item) { return item.name() + ".link"; }

} // namespace

// These three accessors give null when the reference yields nothing or an item of another type, so
// callers test the result before using it.
gfx::Viewport* Logger::viewport() const { return dynamic_cast<gfx::Viewport*>(viewport_.get()); }
gfx::StaticText* Logger::text_element() const { return dynamic_cast<gfx::StaticText*>(text_element_.get()); }
gfx::Slider* Logger::slider() const { return dynamic_cast<gfx::Slider*>(slider_.get()); }

void Logger::initialize()
{
    gfx::ui_system()->insert_default_materials();

    com::Folder* presenters = osi::get_presenters();
    ASSUMPTION(presenters != nullptr);
    // The "scr" folder is looked up first and made only when missing, so an existing one and its
    // contents are kept and the link is added beside them.
    com::Folder* folder = presenters->find<com::Folder>("scr");
    if (!folder)
        folder = presenters->push_back<com::Folder>(std::string("scr"));
    folder->push_back<com::Link>(link_name(*this), this);

    gfx::Viewport* own = gfx::viewport_system()->insert_viewport(panel_name, {});
    // Both corners at the origin give the viewport no area, so the panel starts hidden.
    // Logger::toggle() opens it by moving the max corner to (1, 0.5).
    own->set_min_corner(glm::vec2(0.0f));
    own->set_max_corner(glm::vec2(0.0f));
    viewport_ = own->ref();

    // The camera's frame is not created here: it must already stand at scr/logger_camera/frame
    // when initialize runs, or the assumption below fails.
    auto* frame = dynamic_cast<com::Frame*>(com::root()->locate({"scr", "logger_camera", "frame"}));
    ASSUMPTION(frame != nullptr);
    // No reference to this camera is kept. release() finds it again by the same two-part path, so
    // the two places must change together.
    gfx::Camera* camera = gfx::camera_system()->insert_camera({panel_name, "camera"});
    camera->set_perspective(false);
    gfx::camera_system()->set_frame(camera->folder(), frame);

    const osi::Keyboard* keyboard = osi::get_keyboard();
    ASSUMPTION(keyboard != nullptr);
    const osi::InputBindingDescriptor<float> binding(
        "backquote_release", keyboard->get_key_control(detail::backquote_key), {detail::release_processor()});
    toggle_action_ = detail::create_toggle_action("script_logger", binding)->ref();

    // Comes after viewport_ is set, because build_ui fetches the viewport through that reference
    // to assign it to the scene.
    build_ui(camera);
}

// Creates the scene, ties it to the panel's viewport and the given camera, then fills its default
// layer with the text and the slider. The members are set at the end, so until then show_text,
// reset_slider and present find null references and do nothing.
void Logger::build_ui(gfx::Camera* camera)
{
    gfx::UiSystem* ui = gfx::ui_system();
    com::Folder* scene = ui->create_scene("logger_scene");
    ui->assign_viewport_to_scene(scene, viewport());
    ui->assign_camera_to_scene(scene, camera, false);
    ui->activate_scene(scene->name());
    com::Folder* layer = scene->find<com::Folder>(gfx::UiSystem::default_layer_name);
    ASSUMPTION(layer != nullptr);

    gfx::UiGenerators* generators = gfx::ui_generators();
    gfx::StaticText* text =
        generators->create_ui_static_text("message_text", glm::ivec2(0), nullptr, scene, layer, "", false);
    gfx::UiElement::set_anchor(text->get_transform(), 0.01f, 0.01f, 0.01f, 0.01f);
    text->request_fonts_to_load("OpenSans", 24, false, false);
    text->set_horizontal_alignment(0);
    text->set_vertical_alignment(0);

    gfx::Slider* bar =
        generators->create_ui_slider("slider", glm::ivec2(50), gfx::Alignment::VERTICAL, text, scene, layer, 0.0f);
    gfx::UiElement::set_anchor(bar->get_transform(), 0.0f, 1.0f, 0.0f, 0.0f);

    ui->insert_objects(text, false);
    // References are kept instead of the raw pointers, and each later use resolves them again and
    // checks for null.
    scene_ = scene->ref();
    layer_ = layer->ref();
    text_element_ = text->ref();
    slider_ = bar->ref();
}

// Hands the whole of text_ to the text element, not just the newest line. clear() is noexcept and
// calls this with no try block of its own, so failures have to end here.
void Logger::show_text() noexcept
{
    try {
        if (gfx::StaticText* text = text_element())
            text->set_text(text_);
    } catch (...) {
        // The lines stay kept; the panel shows them again with the next message.
    }
}

void Logger::reset_slider() noexcept
{
    try {
        if (gfx::Slider* bar = slider())
            bar->set_value(0.0f);
    } catch (...) {
        // Nothing reads the slider's value; the log goes on without it.
    }
}

// Draws the scene into the panel's own viewport, in the middle of a round in which other code has
// its own active viewport and camera. Both are noted first and put back afterwards, so later
// drawing does not land in the panel.
void Logger::present()
{
    auto* scene = dynamic_cast<com::Folder*>(scene_.get());
    gfx::Viewport* own = viewport();
    // Without a scene or a viewport it leaves before touching any active state, so there is
    // nothing to restore.
    if (!scene || !own)
        return;
    gfx::CameraSystem* cameras = gfx::camera_system();
    gfx::ViewportSystem* viewports = gfx::viewport_system();
    com::Folder* former_camera = cameras->get_active_camera_folder();
    gfx::Viewport* former_viewport = viewports->get_active_viewport();
    viewports->set_active_viewport(own);
    gfx::ui_system()->present_scene(scene, true, 1.0f);
    // The camera is put back only if one was active before; the viewport below is put back even
    // when it was null.
    if (former_camera)
        cameras->activate_camera(former_camera);
    viewports->set_active_viewport(former_viewport);
}

// Takes back everything initialize made outside the logger, so that a boot after the shutdown
// makes it all again under the same names.
void Logger::release()
{
    if (com::Folder* presenters = osi::get_presenters())
        if (auto* folder = presenters->find<com::Folder>("scr")) {
            // The link goes first, since the folder can count as empty only once the link is out
            // of it.
            if (folder->find(link_name(*this)))
                folder->erase(link_name(*this));
            com::erase_empty_folders(folder, presenters);
        }
    // Each system is checked for null before use, so release() also works when some of them are
    // already gone. The viewport is erased before its reference is reset, because viewport() reads
    // that reference.
    if (gfx::Viewport* own = viewport(); own && gfx::viewport_system())
        gfx::viewport_system()->erase_viewport(own);
    viewport_.reset();
    if (auto* scene = dynamic_cast<com::Folder*>(scene_.get()); scene && gfx::ui_system())
        gfx::ui_system()->erase_scene(scene);
    scene_.reset();
    layer_.reset();
    text_element_.reset();
    slider_.reset();
    // The camera is looked up by the path initialize gave it, and a missing folder at any step
    // just skips the erasure.
    if (gfx::CameraSystem* cameras = gfx::camera_system())
        if (com::Folder* all = cameras->get_cameras_folder())
            if (auto* camera = dynamic_cast<com::Folder*>(all->locate({panel_name, "camera"})))
                cameras->erase_camera(camera);
    detail::erase_toggle_action(toggle_action_);
}

} // namespace scr
