// The light system's reflected functions: argument kinds are checked before anything changes.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/reflection/bind.hpp"
#include "com/reflection/constructor.hpp"
#include "gfx/light.hpp"
#include "gfx/light_system.hpp"
#include "scene/required_argument.hpp"

namespace gfx {

namespace {

// The three messages keep the wording the same wherever a kind of argument is refused; not_folder
// serves every function here that takes a light or object folder.
constexpr const char* not_folder = "Passed parameter is not a folder.";
constexpr const char* not_frame = "Passed parameter is not a frame.";
constexpr const char* not_light = "Passed parameter is not a light.";

com::Folder* folder_argument(com::ContextItem* item)
{
    // Callers get back a typed com::Folder pointer, so the LightSystem methods below never see a
    // bare ContextItem.
    return detail::required_argument<com::Folder>(item, not_folder);
}

// Builds the light first, so that a type the registry cannot build, or one that is no light,
// leaves the tree untouched.
std::unique_ptr<Light> built_light(const std::string& type, const com::Reflection::Arguments& arguments)
{
    // The unique_ptr owns the item from the start, so an exception before the hand-over below
    // cannot leak it.
    std::unique_ptr<com::ContextItem> item = com::construct_item(type, arguments);
    // A dynamic_cast of null gives null, so this one test covers both a type that built nothing
    // and an item that is no light.
    if (dynamic_cast<Light*>(item.get()) == nullptr) {
        // Ownership leaves the unique_ptr before the discard; otherwise the item would be deleted
        // a second time when the throw unwinds.
        if (item)
            com::discard_detached(item.release());
        throw com::Reflection::TypeError(not_light);
    }
    // The cast was proved by the test above, and release() moves the same object to the new owner
    // without a copy.
    return std::unique_ptr<Light>(static_cast<Light*>(item.release()));
}

} // namespace

// The lambdas capture this, so the registered functions must not be called after the system is
// gone. Results are declared as ContextItem* so that each bound function returns the common base
// type.
void LightSystem::register_functions()
{
    using com::ContextItem;
    using com::Reflection::bind;

    com::File::register_functions();
    register_function(bind("lights", [this]() -> ContextItem* { return get_lights_folder(); }));
    register_function(bind("get_light_props", [this](ContextItem* item) -> ContextItem* {
        return get_light_props(folder_argument(item));
    }));
    register_function(
        bind("get_frame", [this](ContextItem* item) -> ContextItem* { return get_frame(folder_argument(item)); }));
    register_function(bind("get_shadow_casters", [this](ContextItem* item) -> ContextItem* {
        return get_shadow_casters(folder_argument(item));
    }));
    register_function(bind("insert_light",
                           [this](const std::string& type, const std::vector<std::string>& path, ContextItem* frame,
                                  const com::Reflection::Arguments& arguments) -> ContextItem* {
                               // The frame is checked before the light is built, so a wrong frame
                               // fails without constructing anything.
                               auto* typed_frame = detail::required_argument<com::Frame>(frame, not_frame);
                               // C++ evaluates the arguments before entering insert_light, so a
                               // throw from built_light comes before the tree is changed.
                               return insert_light(path, typed_frame, built_light(type, arguments));
                           }));
    register_function(bind("erase_light", [this](ContextItem* item) { erase_light(folder_argument(item)); }));
    register_function(bind("insert_shadow_caster", [this](ContextItem* light, ContextItem* object) {
        // C++ leaves the order of argument evaluation open; the separate statement makes sure the
        // light is checked before the object.
        com::Folder* light_folder = folder_argument(light);
        insert_shadow_caster(light_folder, folder_argument(object));
    }));
    register_function(bind("erase_shadow_caster", [this](ContextItem* light, ContextItem* object) {
        com::Folder* light_folder = folder_argument(light);
        erase_shadow_caster(light_folder, folder_argument(object));
    }));
    register_function(bind("has_shadow_caster", [this](ContextItem* light, ContextItem* object) {
        com::Folder* light_folder = folder_argument(light);
        return has_shadow_caster(light_folder, folder_argument(object));
    }));
}

} // namespace gfx
