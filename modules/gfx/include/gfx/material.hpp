#pragma once

// A shader with the values of its graph's uniform nodes: one value file per uniform node in the
// child folder "uniforms", kept in step with the graph's edits and pushed into the program on
// every activation.

#include <cstdint>
#include <set>
#include <string>
#include <type_traits>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/math_file.hpp"
#include "gfx/shader_graph/node.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

class Shader;

class Material : public com::Folder {
public:
    using DataType = ShaderGraph::Node::DataType;
    using KeptFiles = std::set<const com::ContextItem*>;

    static inline const std::string uniforms_name = "uniforms";

    // The shader must exist; the material holds it weakly, so that one erased anyway is noticed.
    Material(std::string name, Shader* shader);
    ~Material() noexcept(false) override;

    // Null once the shader has been destroyed.
    Shader* get_shader() const;
    com::Folder* get_uniforms() const;

    // Makes the shader active (built when needed), then pushes the values. A destroyed shader is
    // an assumption failure.
    void activate();
    // Uploads every uniform node's value under both stage names; text shaders take nothing.
    void set_shader_uniforms();
    // Sets the value of the existing value file `name`, which must hold a T.
    template <typename T>
    void set_uniform(const std::string& name, const T& value)
    {
        com::Folder* folder = get_uniforms();
        ASSUMPTION(folder != nullptr);
        auto* file = dynamic_cast<com::MathFile<T>*>(folder->find(name));
        ASSUMPTION(file != nullptr);
        file->set(value);
    }
    // Makes "uniforms" match the graph's uniform nodes: new files start at zero, files of other
    // names go, the rest keep their values.
    void update_uniforms();
    // A zero value file of the type's kind, added to `kept`.
    void insert_uniform(const std::string& name, DataType type, KeptFiles& kept);

    void initialize() override;
    // Ends the subscriptions to the shader when it still lives.
    void release() override;
    // The shader is being erased.
    void on_erase(com::ContextItem* item) override;
    // A change of the material's own shader graph.
    void on_content_changed(com::File* file) override;

private:
    void leave(Shader& drawn_with);

    com::ItemRef shader;
    com::ItemRef uniforms;
};

// Calls `use` with the file as the value file of the data type's kind (invariant failure when
// it is another kind; "Unreachable location reached." for kinds materials do not hold).
template <typename Use>
void elem_to_file(Material::DataType type, com::ContextItem* file, Use&& use);

// Registers "gfx::Material" (STRING name, ITEM shader); an item that is no shader is a type
// error before anything is built.
void __com__reflection__detail__material_register_constructors();

namespace detail {

// Calls `use` with std::type_identity of the value type that material files hold for the data
// type; "Unreachable location reached." for the kinds they do not hold.
template <typename Use>
decltype(auto) with_value_type(Material::DataType type, Use&& use)
{
    using T = Material::DataType;
    switch (type.value) {
    case T::INT:
        return use(std::type_identity<std::int32_t>{});
    case T::FLOAT:
        return use(std::type_identity<float>{});
    case T::VEC2:
        return use(std::type_identity<glm::vec2>{});
    case T::VEC3:
        return use(std::type_identity<glm::vec3>{});
    case T::VEC4:
        return use(std::type_identity<glm::vec4>{});
    case T::MAT2:
        return use(std::type_identity<glm::mat2>{});
    case T::MAT3:
        return use(std::type_identity<glm::mat3>{});
    case T::MAT4:
        return use(std::type_identity<glm::mat4>{});
    default:
        UNREACHABLE();
    }
}

} // namespace detail

template <typename Use>
void elem_to_file(Material::DataType type, com::ContextItem* file, Use&& use)
{
    detail::with_value_type(type, [&](auto value_type) {
        auto* typed = dynamic_cast<com::MathFile<typename decltype(value_type)::type>*>(file);
        INVARIANT(typed != nullptr);
        use(*typed);
    });
}

} // namespace gfx
