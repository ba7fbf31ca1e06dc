#pragma once

// The root of every graph: its inputs take the material's final values, its code writes the vertex
// position and the fragment outputs, and it is generated last in both stages.

#include <cstddef>
#include <string>
#include <vector>

#include "gfx/shader_graph/node.hpp"

namespace gfx {

struct ShaderGraph::MasterNode : ShaderGraph::Node {
    // Named "master node"; a master node has no outputs.
    explicit MasterNode(const std::vector<SlotDefinition>& input_slots);
};

struct ShaderGraph::MasterNodeUnlit : ShaderGraph::MasterNode {
    explicit MasterNodeUnlit(transparency transparency_mode);

    void add_code(StageCodes& code, stage in_stage) override;
    stage output_to_input_stage(stage in_stage, std::size_t input) const override;

    const transparency transparency_mode;
};

// Forward Phong shading under the lights of the draw.
struct ShaderGraph::MasterNodeLit : ShaderGraph::MasterNode {
    explicit MasterNodeLit(transparency transparency_mode);

    void add_code(StageCodes& code, stage in_stage) override;
    stage output_to_input_stage(stage in_stage, std::size_t input) const override;
    void add_lighting_code(StageCode& fragment) const;

    const transparency transparency_mode;
};

// Forward metallic-roughness shading under the point and directional lights of the draw.
struct ShaderGraph::MasterNodePBR : ShaderGraph::MasterNode {
    explicit MasterNodePBR(transparency transparency_mode);

    void add_code(StageCodes& code, stage in_stage) override;
    stage output_to_input_stage(stage in_stage, std::size_t input) const override;
    void add_lighting_code(StageCode& fragment) const;

    const transparency transparency_mode;
};

// Writes the Phong surface into the G-buffer; lighting happens in a later pass.
struct ShaderGraph::MasterNodeDeferred : ShaderGraph::MasterNode {
    MasterNodeDeferred();

    void add_code(StageCodes& code, stage in_stage) override;
    stage output_to_input_stage(stage in_stage, std::size_t input) const override;
};

// Writes the metallic-roughness surface into the G-buffer.
struct ShaderGraph::MasterNodeDeferredPBR : ShaderGraph::MasterNode {
    MasterNodeDeferredPBR();

    void add_code(StageCodes& code, stage in_stage) override;
    stage output_to_input_stage(stage in_stage, std::size_t input) const override;
};

namespace detail {

// Slot rows shared by the master kinds.
using MasterSlots = std::vector<ShaderGraph::Node::SlotDefinition>;
// The kind's own inputs followed by "alpha" (blended, cut off) and "alpha threshold" (cut off);
// invariant failure for any other transparency.
MasterSlots with_transparency_inputs(MasterSlots slots, ShaderGraph::transparency transparency_mode);
// Position, vertex normal, tangent and fragment normal: the first four inputs of the lit kinds.
MasterSlots lit_surface_inputs();
// The Phong inputs (ambient, diffuse, specular, emission) and the metallic-roughness inputs
// (albedo, emission, metallic, roughness, ambient occlusion) after the surface inputs.
MasterSlots phong_inputs();
MasterSlots pbr_inputs();
// Vertex index 0 .. vertex_last, fragment up to `last`, invariant failure above.
ShaderGraph::stage master_input_stage(std::size_t input, std::size_t vertex_last, std::size_t last);

// The vertex code of the lit kinds: uniforms, the TBN basis and the world position.
std::string lit_vertex_declaration();
std::string lit_vertex_statement(const std::string& position, const std::string& normal, const std::string& tangent);
std::string lit_fragment_inputs();
// The world-space shading normal from a tangent-space normal in [0,1].
std::string lit_shading_normal(const std::string& tangent_space_normal);
// "uniform int <count>;\nuniform <type> <array>[<size>]".
std::string light_uniform_pair(const std::string& count, const std::string& type, const std::string& array, int size);

} // namespace detail

} // namespace gfx
