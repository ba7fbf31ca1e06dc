// The renderer's reflected functions: items and array elements are tested as folders and the
// mode words looked up before anything is drawn.

#include <string>
#include <unordered_map>
#include <vector>

#include "com/folder.hpp"
#include "com/reflection/bind.hpp"
#include "gfx/renderer.hpp"
#include "scene/required_argument.hpp"

namespace gfx {

namespace {

constexpr const char* not_folder = "Passed parameter is not a folder.";

// Turns a script's item into a folder or fails with the message above, so the callers below need
// no check of their own.
com::Folder* folder_argument(com::ContextItem* item)
{
    return detail::required_argument<com::Folder>(item, not_folder);
}

// Converts the whole array before anything is drawn, so one bad element stops the call early.
// Order and duplicates are kept.
std::vector<com::Folder*> folder_elements(const com::Reflection::Arguments& elements)
{
    std::vector<com::Folder*> folders;
    folders.reserve(elements.size());
    for (const com::Reflection::ValuePtr& element : elements) {
        const auto item = std::dynamic_pointer_cast<com::Reflection::ValueITEM>(element);
        // An element that is not an item is passed on as null and meets the same check as the
        // others.
        folders.push_back(folder_argument(item ? item->item() : nullptr));
    }
    return folders;
}

// Words of scripts, case-sensitive; an unknown word fails with the map's out_of_range.
Renderer::PresentMode present_mode(const std::string& word)
{
    const std::unordered_map<std::string, Renderer::PresentMode> modes = {
        {"FORWARD", Renderer::FORWARD}, {"DEFERRED", Renderer::DEFERRED}, {"TRANSPARENT", Renderer::TRANSPARENT}};
    return modes.at(word);
}

// The numbers are handed to lighting_pass() as they are, PHONG as 0 and PBR as 1. Any other word,
// "phong" included, throws out_of_range.
std::int32_t lighting_model(const std::string& word)
{
    const std::unordered_map<std::string, std::int32_t> models = {{"PHONG", 0}, {"PBR", 1}};
    return models.at(word);
}

} // namespace

void Renderer::register_functions()
{
    using com::ContextItem;
    using com::Reflection::bind;

    // The base class registers its functions first, and the renderer's are added to them.
    com::File::register_functions();
    register_function(bind("present_collection", [this](ContextItem* collection, const std::string& mode) {
        // The folder is checked before the mode word, so when both are wrong the folder is what
        // gets reported.
        com::Folder* folder = folder_argument(collection);
        present_collection(folder, present_mode(mode));
    }));
    register_function(bind("clear_render_buffers", [this](bool deferred) { clear_render_buffers(deferred); }));
    register_function(bind("copy_depth_buffer", [this]() { copy_depth_buffer(); }));
    register_function(bind("lighting_pass", [this](const com::Reflection::Arguments& lights, const std::string& model) {
        const std::vector<com::Folder*> folders = folder_elements(lights);
        lighting_pass(folders, lighting_model(model));
    }));
}

} // namespace gfx
