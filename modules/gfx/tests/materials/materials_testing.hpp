#pragma once

// Helpers of the material suite: a fixture whose shaders and materials live in "test" folders
// that go after each test, and reflected calls.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/reflection/function.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_system.hpp"
#include "osi/gl.hpp"
#include "../shader_system/shader_system_testing.hpp"

namespace materials_testing {

using Graph = gfx::ShaderGraph;
using DataType = gfx::ShaderGraph::Node::DataType;

inline gfx::ShaderSystem& shaders() { return *gfx::shader_system(); }
inline gfx::MaterialSystem& materials() { return *gfx::material_system(); }

using shader_system_testing::current_program;
using shader_system_testing::program_name;

// The reflected function of the item, called with the parameters; the result slot's item.
inline com::ContextItem* call(com::ContextItem& item, const std::string& name,
                              com::Reflection::Arguments parameters = {})
{
    const com::Reflection::Function& function = item.functions().at(name);
    com::Reflection::Arguments arguments = com::Reflection::make_arguments(function, std::move(parameters));
    com::Reflection::invoke(function, arguments);
    return function.returns ? com::Reflection::slot<com::Reflection::ValueITEM>(arguments, 0).item() : nullptr;
}

class MaterialTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        osi::gl_call(glUseProgram, 0u);
        // Materials first: a shader a material draws with is not erased.
        materials().get_materials_folder()->erase("test");
        shaders().get_shaders_folder()->erase("test");
    }

    // An unlit graph below shaders/test whose colour is the uniform "color" (vec3).
    Graph* color_graph(const std::string& name)
    {
        Graph* graph = shaders().insert_shader<Graph>({"test"}, name, gfx::Shader::UNLIT);
        color_node = graph->insert<Graph::UniformNode>("color", DataType::VEC3);
        graph->connect(graph->get_master_node(), 1, color_node, 0);
        graph->connect(graph->get_master_node(), 2, graph->insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
        return graph;
    }

    gfx::Material* material(const std::string& name, gfx::Shader* shader)
    {
        return materials().insert_material(name, shader, {"test"});
    }

    template <typename T>
    static T value(const gfx::Material& material, const std::string& name)
    {
        auto* file = material.get_uniforms()->find<com::MathFile<T>>(name);
        EXPECT_NE(file, nullptr) << name;
        return file ? file->get() : T();
    }

    Graph::UniformNode* color_node = nullptr;
};

} // namespace materials_testing
