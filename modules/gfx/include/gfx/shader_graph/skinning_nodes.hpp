#pragma once

// Vertex-stage nodes that deform a vertex by the bones of a skeleton: the bone matrices and the
// inverse bind matrices come from the two skinning uniform blocks (bindings 0 and 1), each declared
// `bone_count` matrices long.

#include <cstddef>
#include <cstdint>

#include "gfx/shader_graph/node.hpp"

namespace gfx {

// Position, normal and tangent in, skinned; the kinds differ in how they blend.
struct ShaderGraph::SkinningNode : ShaderGraph::Node {
    enum Input : std::size_t { POSITION = 0, NORMAL = 1, TANGENT = 2, WEIGHTS = 3, BONE_INDICES = 4 };

    explicit SkinningNode(std::uint64_t bone_count);

    std::uint64_t bone_count;
};

// Linear blend skinning: one skin matrix, the weighted sum of the four bones' matrices.
struct ShaderGraph::LinearBlendSkinningNode : ShaderGraph::SkinningNode {
    explicit LinearBlendSkinningNode(std::uint64_t bone_count);

    // Vertex stage only (invariant failure otherwise). Makes the skinning uniform buffers hold at
    // least `bone_count` matrices, so that the blocks never read past what is bound.
    void add_code(StageCodes& code, stage in_stage) override;
};

// Moves the position only: inputs 0 position, 1 weights, 2 bone indices; output 0 position.
struct ShaderGraph::LinearBlendSkinningUnlitNode : ShaderGraph::Node {
    explicit LinearBlendSkinningUnlitNode(std::uint64_t bone_count);

    // As the lit kind's.
    void add_code(StageCodes& code, stage in_stage) override;

    std::uint64_t bone_count;
};

} // namespace gfx
