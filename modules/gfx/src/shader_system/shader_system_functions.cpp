// The shader system's reflected functions: argument kinds and paths are checked before anything
// changes.

#include <memory>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/bind.hpp"
#include "gfx/shader.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/text_shader.hpp"
#include "scene/required_argument.hpp"

namespace gfx {

namespace {

constexpr const char* not_shader = "Passed parameter is not a shader.";

// Shared by set_active_shader and erase_shader, so both report a wrong kind of item with the same
// message.
Shader* shader_argument(com::ContextItem* item) { return detail::required_argument<Shader>(item, not_shader); }

// Builds the item through the folder's own "push_back", with the name in front of the
// constructor arguments.
com::ContextItem* push_back_by_type(com::Folder& folder, const std::string& type, const std::string& name,
                                    const std::vector<com::Reflection::ValuePtr>& arguments)
{
    using namespace com::Reflection;
    // A copy, because the caller's list is const and the name has to go in front: name n with
    // arguments a and b becomes n, a, b.
    std::vector<ValuePtr> constructor_arguments;
    constructor_arguments.reserve(arguments.size() + 1);
    constructor_arguments.push_back(make_value(name));
    constructor_arguments.insert(constructor_arguments.end(), arguments.begin(), arguments.end());
    const Function& push_back = folder.functions().at("push_back");
    // The folder's function takes two arguments, the type name and one array holding the
    // constructor arguments. The list is moved into that array and must not be read afterwards.
    Arguments call =
        make_arguments(push_back, {make_value(type), std::make_shared<ValueARRAY>(std::move(constructor_arguments))});
    invoke(push_back, call);
    // The result comes back through the call's own slot 0, so it can be read only after invoke.
    return slot<ValueITEM>(call, 0).item();
}

} // namespace

// The lambdas capture this, so the registered functions must not be called once the system is
// gone. Those that hand back an item declare ContextItem* as return type, which gives the
// reflection layer one item type whatever the class.
void ShaderSystem::register_functions()
{
    using com::ContextItem;
    using com::Reflection::bind;

    com::File::register_functions();
    register_function(bind("shaders", [this]() -> ContextItem* { return get_shaders_folder(); }));
    register_function(bind("active_shader", [this]() -> ContextItem* { return get_active_shader(); }));
    register_function(bind("active_shader_link", [this]() -> ContextItem* { return get_active_shader_link(); }));
    register_function(
        bind("set_active_shader", [this](ContextItem* item) { set_active_shader(shader_argument(item)); }));
    register_function(bind("insert_shader",
                           [this](const std::string& type, const Path& path, const std::string& name,
                                  const std::vector<com::Reflection::ValuePtr>& arguments) -> ContextItem* {
                               // The path is resolved before anything is looked up or built, so a
                               // path that is refused leaves the folder as it was.
                               com::Folder* target = shader_folder(path);
                               // An item already holding the name is returned unchanged, and type
                               // and arguments are then ignored. Repeating a call therefore yields
                               // the same item, but the caller may get one of another type than it
                               // asked for.
                               if (ContextItem* existing = target->find(name))
                                   return existing;
                               return push_back_by_type(*target, type, name, arguments);
                           }));
    // After the conversion, ShaderSystem::erase_shader still demands that the shader lies under
    // this system's folder and that no material listens to it.
    register_function(bind("erase_shader", [this](ContextItem* item) { erase_shader(shader_argument(item)); }));
    register_function(bind("default_shader", [this]() -> ContextItem* { return default_shader(); }));
    register_function(bind("forward_unlit_vertex_color_shader",
                           [this]() -> ContextItem* { return forward_unlit_vertex_color_shader(); }));
    register_function(
        bind("deferred_lighting_shader", [this]() -> ContextItem* { return deferred_lighting_shader(); }));
    register_function(bind("light_volumes_shader", [this]() -> ContextItem* { return light_volumes_shader(); }));
    register_function(
        bind("deferred_lighting_shader_PBR", [this]() -> ContextItem* { return deferred_lighting_shader_PBR(); }));
    register_function(
        bind("light_volumes_shader_PBR", [this]() -> ContextItem* { return light_volumes_shader_PBR(); }));
}

} // namespace gfx
