// The object system's reflected functions: every item argument is tested by kind, and the
// scissor rectangle by range, before the operation runs.

#include <cmath>
#include <string>
#include <vector>

#include <glm/vec4.hpp>

#include "com/frame.hpp"
#include "com/reflection/bind.hpp"
#include "gfx/buffer.hpp"
#include "gfx/material.hpp"
#include "gfx/object_system.hpp"
#include "scene/required_argument.hpp"

namespace gfx {

namespace {

using com::ContextItem;

// One text per wanted kind: the error tells the script what kind was missing, not which argument
// was wrong.
constexpr const char* not_folder = "Passed parameter is not a folder.";
constexpr const char* not_material = "Passed parameter is not a material.";
constexpr const char* not_buffer = "Passed parameter is not a buffer.";
constexpr const char* not_frame = "Passed parameter is not a frame.";
constexpr const char* not_rectangle = "Passed scissor rectangle is not made of whole pixel counts up to 2147483647.";

// These helpers settle the kind only; whether a folder is an object or a light is left to the
// operation it is passed to.
com::Folder* folder_argument(ContextItem* item) { return detail::required_argument<com::Folder>(item, not_folder); }
com::Frame* frame_argument(ContextItem* item) { return detail::required_argument<com::Frame>(item, not_frame); }
Material* material_argument(ContextItem* item) { return detail::required_argument<Material>(item, not_material); }
Buffer* buffer_argument(ContextItem* item) { return detail::required_argument<Buffer>(item, not_buffer); }

// Script floats become pixel counts by truncation; what has no such count (NaN, negative,
// beyond what glScissor takes as a size) is refused rather than converted.
glm::uvec4 scissor_rectangle(const glm::vec4& values)
{
    // INT_MAX itself, 2147483647, has no exact float and would round up to this same value, so the
    // test against it must be strict; the largest float that passes is 2147483520.
    constexpr float limit = 2147483648.0f; // 2^31: the first float above INT_MAX
    glm::uvec4 rectangle;
    for (int i = 0; i < 4; ++i) {
        const float value = values[i];
        // Written as a negated range because these comparisons are false for NaN: testing for
        // value < 0 or value >= limit instead would let NaN through.
        if (!(value >= 0.0f && value < limit))
            throw com::Reflection::TypeError(not_rectangle);
        // The range test has to come first, since converting a float outside the target's range is
        // undefined in C++. A value of 12.9 becomes 12.
        rectangle[i] = static_cast<unsigned int>(value);
    }
    return rectangle;
}

} // namespace

// Binds the operations under their script names. Many of the lambdas hold this, so they must not
// be called once the system is gone.
void ObjectSystem::register_functions()
{
    using com::Reflection::bind;
    using Path = std::vector<std::string>;

    com::File::register_functions();
    register_function(bind("objects", [this]() -> ContextItem* { return get_objects_folder(); }));
    register_function(bind("insert_object", [this](const Path& path, ContextItem* material, ContextItem* buffer) {
        // Taken in a statement of its own because C++ does not fix the order in which call
        // arguments are evaluated. With both arguments wrong, the material is the one reported;
        // the bindings below that take two items do the same with their first.
        Material* typed_material = material_argument(material);
        return static_cast<ContextItem*>(insert_object(path, typed_material, buffer_argument(buffer)));
    }));
    register_function(bind("insert_object_front", [this](const Path& path, ContextItem* material, ContextItem* buffer) {
        Material* typed_material = material_argument(material);
        return static_cast<ContextItem*>(insert_object_front(path, typed_material, buffer_argument(buffer)));
    }));
    register_function(bind("erase_object", [this](ContextItem* object) { erase_object(folder_argument(object)); }));
    register_function(
        bind("erase_object_only", [this](ContextItem* object) { erase_object_only(folder_argument(object)); }));
    // The new link is not returned to the script, here and in the other three bindings that add a
    // frame. A script that passes its own name knows what to give as an anchor later; an empty
    // name is replaced by a generated one.
    register_function(
        bind("push_frame_front", [this](ContextItem* object, ContextItem* frame, const std::string& name) {
            com::Folder* typed_object = folder_argument(object);
            push_frame_front(typed_object, frame_argument(frame), name);
        }));
    register_function(bind("push_frame_back", [this](ContextItem* object, ContextItem* frame, const std::string& name) {
        com::Folder* typed_object = folder_argument(object);
        push_frame_back(typed_object, frame_argument(frame), name);
    }));
    register_function(
        bind("insert_frame_before",
             [this](ContextItem* object, ContextItem* frame, const std::string& anchor, const std::string& name) {
                 com::Folder* typed_object = folder_argument(object);
                 insert_frame_before(typed_object, frame_argument(frame), anchor, name);
             }));
    register_function(
        bind("insert_frame_after",
             [this](ContextItem* object, ContextItem* frame, const std::string& anchor, const std::string& name) {
                 com::Folder* typed_object = folder_argument(object);
                 insert_frame_after(typed_object, frame_argument(frame), anchor, name);
             }));
    register_function(bind("erase_frame", [this](ContextItem* object, ContextItem* frame) {
        com::Folder* typed_object = folder_argument(object);
        erase_frame(typed_object, frame_argument(frame));
    }));
    // A script does not get false for a missing frame: frame_argument throws on null before
    // has_frame could answer.
    register_function(bind("has_frame", [this](ContextItem* object, ContextItem* frame) {
        com::Folder* typed_object = folder_argument(object);
        return has_frame(typed_object, frame_argument(frame));
    }));
    // Both arguments pass as plain folders; insert_light itself demands that the second lies below
    // the lights folder.
    register_function(bind("insert_light", [this](ContextItem* object, ContextItem* light) {
        com::Folder* typed_object = folder_argument(object);
        insert_light(typed_object, folder_argument(light));
    }));
    register_function(bind("erase_light", [this](ContextItem* object, ContextItem* light) {
        com::Folder* typed_object = folder_argument(object);
        erase_light(typed_object, folder_argument(light));
    }));
    register_function(bind("has_light", [this](ContextItem* object, ContextItem* light) {
        com::Folder* typed_object = folder_argument(object);
        return has_light(typed_object, folder_argument(light));
    }));
    register_function(bind("insert_scissor_file", [this](ContextItem* collection, const glm::vec4& rectangle) {
        com::Folder* typed_collection = folder_argument(collection);
        // Converted before the file is inserted, so a refused rectangle leaves the collection
        // unchanged.
        insert_scissor_file(typed_collection, scissor_rectangle(rectangle));
    }));
    // The getters need no captured system, as they look only at the folder given. A folder that is
    // no object gives a null item rather than an error.
    register_function(bind("get_material",
                           [](ContextItem* object) -> ContextItem* { return get_material(folder_argument(object)); }));
    register_function(
        bind("get_buffer", [](ContextItem* object) -> ContextItem* { return get_buffer(folder_argument(object)); }));
    register_function(
        bind("get_frames", [](ContextItem* object) -> ContextItem* { return get_frames(folder_argument(object)); }));
    register_function(bind("get_uniforms",
                           [](ContextItem* object) -> ContextItem* { return get_uniforms(folder_argument(object)); }));
    register_function(
        bind("get_lights", [](ContextItem* object) -> ContextItem* { return get_lights(folder_argument(object)); }));
    register_function(bind("get_scissor_file", [](ContextItem* collection) -> ContextItem* {
        return get_scissor_file(folder_argument(collection));
    }));
    // The folder need only have a material link; set_material does not ask whether it lies below
    // the objects folder.
    register_function(bind("set_material", [this](ContextItem* object, ContextItem* material) {
        com::Folder* typed_object = folder_argument(object);
        set_material(typed_object, material_argument(material));
    }));
}

} // namespace gfx
