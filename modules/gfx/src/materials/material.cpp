/*
 * Keeps a folder of editable values in step with the uniforms of a shader graph and uploads them
 * when the material is activated. initialize() subscribes to the shader and creates the uniforms
 * folder; each change of the graph then runs update_uniforms(), which adds and removes value files
 * by node name. activate() makes the shader active first and then pushes each file's value to the
 * program. A shader that is not a graph can be activated too, but has no values to keep or upload.
 */
#include "gfx/material.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "com/reflection/constructor.hpp"
#include "com/reflection/execution_failure.hpp"
#include "gfx/index.hpp"
#include "gfx/shader.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_system.hpp"

namespace gfx {

namespace {

using DataType = Material::DataType;

// Maps a C++ type to its enum value at compile time, so push_uniform can compare it with the
// node's type. Whatever is not listed ends as MAT4, so a further value type needs its own branch
// before the last else.
template <typename T>
constexpr DataType::Value data_type_of()
{
    if constexpr (std::is_same_v<T, std::int32_t>)
        return DataType::INT;
    else if constexpr (std::is_same_v<T, float>)
        return DataType::FLOAT;
    else if constexpr (std::is_same_v<T, glm::vec2>)
        return DataType::VEC2;
    else if constexpr (std::is_same_v<T, glm::vec3>)
        return DataType::VEC3;
    else if constexpr (std::is_same_v<T, glm::vec4>)
        return DataType::VEC4;
    else if constexpr (std::is_same_v<T, glm::mat2>)
        return DataType::MAT2;
    else if constexpr (std::is_same_v<T, glm::mat3>)
        return DataType::MAT3;
    else
        return DataType::MAT4;
}

// The first output stands for the node's type, so the node must have at least one output.
DataType output_type(const ShaderGraph::UniformNode& node) { return node.get_outputs().front().type; }

// Uploads the value under the node's vertex-stage and fragment-stage names; at least one of
// them must be a uniform of the linked program.
template <typename T>
void push_uniform(const ShaderGraph::UniformNode& node, const T& value)
{
    // The file's C++ type must match the node's current type, or a value of the wrong shape would
    // be sent.
    ASSUMPTION(output_type(node) == data_type_of<T>());
    ASSUMPTION(node.graph != nullptr && node.graph->get_program() != nullptr);
    // Both stages are tried in statements of their own; joined by ||, a success in the vertex
    // stage would skip the fragment stage.
    const bool vertex = node.graph->try_set_uniform(node.uniform_name(ShaderGraph::VERTEX), value);
    const bool fragment = node.graph->try_set_uniform(node.uniform_name(ShaderGraph::FRAGMENT), value);
    ASSUMPTION(vertex || fragment);
}

} // namespace

Material::Material(std::string name, Shader* shader) : com::Folder(std::move(name))
{
    ASSUMPTION(shader != nullptr);
    // A reference is stored, not a bare pointer, so get_shader() can be tested for null. The
    // parameter hides the member, hence this->.
    this->shader = shader->ref();
}

Material::~Material() noexcept(false) = default;

// The static_cast holds because the constructor stores nothing but a Shader here.
Shader* Material::get_shader() const { return static_cast<Shader*>(shader.get()); }

com::Folder* Material::get_uniforms() const { return static_cast<com::Folder*>(uniforms.get()); }

void Material::initialize()
{
    com::Folder::initialize();
    Shader* drawn_with = get_shader();
    ASSUMPTION(drawn_with != nullptr);
    // These two registrations are undone together by leave(); one added here must be removed there
    // as well.
    drawn_with->register_on_content_changed(this);
    drawn_with->register_on_erase(this);
    // The folder must exist before update_uniforms() runs, because that returns without doing
    // anything when there is no folder.
    com::Folder* folder = push_back_folders({uniforms_name});
    INVARIANT(folder != nullptr);
    uniforms = folder->ref();
    update_uniforms();
}

// Unsubscribes before the base class releases the folder, so the shader is not left notifying a
// dead material. A null shader is skipped.
void Material::release()
{
    if (Shader* drawn_with = get_shader())
        leave(*drawn_with);
    com::Folder::release();
}

void Material::on_erase(com::ContextItem* item)
{
    // The shader goes although the shader system refuses that while materials use it (a
    // script erased its folder): let go of it, so that it dies clean; activation then fails.
    if (item != nullptr && item == get_shader())
        leave(*get_shader());
}

void Material::leave(Shader& drawn_with)
{
    drawn_with.unregister_on_content_changed(this);
    drawn_with.unregister_on_erase(this);
}

void Material::on_content_changed(com::File* file)
{
    // Only the material's own shader may report here, and it must be a graph inside the shaders
    // folder.
    ASSUMPTION(file != nullptr);
    const com::Folder* shaders = shader_system()->get_shaders_folder();
    ASSUMPTION(shaders != nullptr && file->is_under(shaders));
    auto* graph = dynamic_cast<ShaderGraph*>(file);
    ASSUMPTION(graph != nullptr && graph == get_shader());
    update_uniforms();
}

// Matches files to nodes by name, so values already set survive an edit of the graph. With nodes
// color and size and files color and old, color is kept as it is, size is added and old is erased.
void Material::update_uniforms()
{
    auto* graph = dynamic_cast<ShaderGraph*>(get_shader());
    com::Folder* folder = get_uniforms();
    if (graph == nullptr || folder == nullptr)
        return;
    // Holds the files that belong to a current node; whatever is missing from it after the loop is
    // stale.
    KeptFiles kept;
    for (const ShaderGraph::UniformNode* node : graph->uniform_nodes) {
        if (node->skip_in_material())
            continue;
        if (const com::ContextItem* existing = folder->find(node->get_name()))
            kept.insert(existing);
        else
            insert_uniform(node->get_name(), output_type(*node), kept);
    }
    // Collected first: erasing while walking the children would invalidate the walk.
    std::vector<com::ContextItem*> stale;
    for (com::ContextItem* child : folder->items())
        if (!kept.contains(child))
            stale.push_back(child);
    for (com::ContextItem* child : stale)
        folder->erase(child);
}

void Material::insert_uniform(const std::string& name, DataType type, KeptFiles& kept)
{
    com::Folder* folder = get_uniforms();
    INVARIANT(folder != nullptr);
    // with_value_type turns the runtime type into a compile-time one: it calls the lambda with a
    // tag whose type member picks the MathFile to create.
    const com::ContextItem* file = detail::with_value_type(type, [&](auto value_type) -> com::ContextItem* {
        return folder->push_back<com::MathFile<typename decltype(value_type)::type>>(name);
    });
    INVARIANT(file != nullptr);
    // Without this the new file would count as stale and be erased at the end of the same update.
    kept.insert(file);
}

void Material::activate()
{
    Shader* drawn_with = get_shader();
    ASSUMPTION(drawn_with != nullptr);
    // The shader is made active before the upload, since push_uniform needs the graph to have a
    // program.
    shader_system()->set_active_shader(drawn_with);
    set_shader_uniforms();
}

void Material::set_shader_uniforms()
{
    auto* graph = dynamic_cast<ShaderGraph*>(get_shader());
    if (graph == nullptr)
        return;
    com::Folder* folder = get_uniforms();
    INVARIANT(folder != nullptr);
    // This loop must skip the same nodes as update_uniforms(): a node skipped only there would
    // have no file here and break the invariant below.
    for (const ShaderGraph::UniformNode* node : graph->uniform_nodes) {
        if (node->skip_in_material())
            continue;
        com::ContextItem* file = folder->find(node->get_name());
        INVARIANT(file != nullptr);
        // elem_to_file hands the lambda the file in its concrete type, so push_uniform is
        // instantiated for the matching value type.
        elem_to_file(output_type(*node), file, [node](const auto& typed) { push_uniform(*node, typed.get()); });
    }
}

void __com__reflection__detail__material_register_constructors()
{
    using com::Reflection::Type;
    com::Reflection::Constructor constructor;
    constructor.name = "gfx::Material";
    // The order here fixes the slots the factory reads: 0 is the name, 1 the shader.
    constructor.parameters = {Type::STRING, Type::ITEM};
    constructor.factory = [](const com::Reflection::Arguments& arguments) -> std::unique_ptr<com::ContextItem> {
        const std::string& name = com::Reflection::slot_value<com::Reflection::ValueSTRING>(arguments, 0);
        // A missing item and an item of another kind both give null, so both end in the TypeError
        // before a material is made.
        auto* shader = dynamic_cast<Shader*>(com::Reflection::slot_item_or_null(arguments, 1));
        if (shader == nullptr)
            throw com::Reflection::TypeError("Passed parameter is not a shader.");
        return std::make_unique<Material>(name, shader);
    };
    com::register_constructor(constructor);
}

} // namespace gfx
