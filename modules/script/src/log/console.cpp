/*
 * Splits the screen between a console viewport and the default one. A key chord, left ctrl held
 * while backquote is released, is polled every round, and each hit makes toggle() move the edges
 * of both viewports and flip shown_. The viewport and the key action are held as references, which
 * release() follows to take both down again.
 */
#include "script/console.hpp"

#include "com/folder.hpp"
#include "com/link.hpp"
#include "gfx/index.hpp"
#include "gfx/viewport.hpp"
#include "gfx/viewport_system.hpp"
#include "log/toggle_action.hpp"
#include "osi/index.hpp"
#include "osi/input/binding_descriptors.hpp"
#include "osi/input/input_binding_conditional.hpp"
#include "osi/input/input_devices.hpp"
#include "osi/input/input_system.hpp"
#include "utils/assumptions.hpp"

namespace scr {

namespace {

std::string link_name(const com::ContextItem& item) { return item.name() + ".link"; }

} // namespace

Console::Console(std::string name) : com::Runner(std::move(name), false) {}

Console::~Console() noexcept(false) = default;

gfx::Viewport* Console::viewport() const { return dynamic_cast<gfx::Viewport*>(viewport_.get()); }

void Console::initialize()
{
    com::Folder* updaters = osi::get_updaters();
    ASSUMPTION(updaters != nullptr);
    // The link's name is derived from the item's own, so release() can rebuild it and find the
    // link without storing anything.
    updaters->push_back<com::Link>(link_name(*this), this);

    gfx::Viewport* own = gfx::viewport_system()->insert_viewport("console", {});
    own->set_min_corner(glm::vec2(1.0f, 0.0f));
    viewport_ = own->ref();

    osi::Keyboard* keyboard = osi::get_keyboard();
    ASSUMPTION(keyboard != nullptr);
    const osi::InputBindingConditionalDescriptor<float> chord(
        "left_ctrl+backquote_release", {keyboard->get_key_control(detail::left_ctrl_key)},
        keyboard->get_key_control(detail::backquote_key), osi::InputBindingConditionalBehavior::ConditionsUnordered,
        {detail::release_processor()});
    toggle_action_ = detail::create_toggle_action("script_console", chord)->ref();
}

void Console::next_round()
{
    if (detail::performed_in_round(toggle_action_))
        toggle();
}

void Console::toggle()
{
    // shown_ still holds the old state here and flips last. When it is true the console is
    // closing: the main viewport's max x returns from 0.5 to 1 and this viewport's min x goes from
    // 0.5 to 1.
    gfx::Viewport* own = viewport();
    gfx::Viewport* main = gfx::viewport_system() ? gfx::viewport_system()->get_default_viewport() : nullptr;
    if (main)
        main->set_max_corner(shown_ ? glm::vec2(1.0f) : glm::vec2(0.5f, 1.0f));
    if (own)
        own->set_min_corner(shown_ ? glm::vec2(1.0f, 0.0f) : glm::vec2(0.5f, 0.0f));
    shown_ = !shown_;
}

void Console::release()
{
    if (com::Folder* updaters = osi::get_updaters(); updaters && updaters->find(link_name(*this)))
        updaters->erase(link_name(*this));
    // viewport() reads viewport_, so the viewport has to be erased before that reference is reset.
    if (gfx::Viewport* own = viewport(); own && gfx::viewport_system())
        gfx::viewport_system()->erase_viewport(own);
    viewport_.reset();
    detail::erase_toggle_action(toggle_action_);
}

} // namespace scr
