#pragma once

// A shader whose GLSL is generated from a graph of nodes. The graph owns its nodes; the master node
// is always the first one, and the walk that generates both stages starts there. Node kinds are
// declared here and defined in the headers beside this one.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gfx/shader.hpp"

namespace gfx {

class ShaderGraph : public Shader {
public:
    enum lighting_model : std::int32_t { PHONG = 0, PBR = 1 };
    enum transparency : std::int32_t { OPAQUE = 0, BLENDED = 1, ALPHA_CUTOFF = 2 };
    enum stage : std::int32_t { VERTEX = 0, FRAGMENT = 1 };

    // One stage's text under construction; entries carry no terminating semicolon.
    struct StageCode {
        std::vector<std::string> declarations;
        std::vector<std::string> statements;
    };

    struct Node;
    struct MasterNode;
    struct MasterNodeUnlit;
    struct MasterNodeLit;
    struct MasterNodePBR;
    struct MasterNodeDeferred;
    struct MasterNodeDeferredPBR;
    struct InputNode;
    struct UniformNode;
    struct InputVaryingNode;
    struct VaryingPositionNode;
    struct VaryingNormalNode;
    struct VaryingTangentNode;
    struct VaryingTexcoordNode;
    struct VaryingWeightNode;
    struct VaryingColorNode;
    struct VaryingBoneNode;
    struct ConstantNode;
    struct TextureNode;
    // Operator, vector, skinning and function nodes (defined in their own headers).
    struct BinaryOperatorNode;
    struct AddNode;
    struct SubtractNode;
    struct MultiplyNode;
    struct DivideNode;
    struct ScaleNode;
    struct TransformNode;
    struct ComposeVectorNode;
    struct ComposeUnsignedVectorNode;
    struct DecomposeVectorNode;
    struct DecomposeUnsignedVectorNode;
    struct ExtendVectorNode;
    struct ExtendUnsignedVectorNode;
    struct SkinningNode;
    struct LinearBlendSkinningNode;
    struct LinearBlendSkinningUnlitNode;
    struct SineNode;
    struct CosineNode;
    struct StepNode;
    struct ConditionNode;
    struct TimeNode;
    struct WorldPositionNode;
    struct FunctionNode;
    struct PerlinNoise3DNode;

    using StageCodes = std::map<stage, StageCode>;
    using GeneratedNodes = std::map<stage, std::unordered_set<const Node*>>;

    // Creates the master node of the lighting and connects the position varying to it (and the
    // normal and tangent varyings for the lit kinds).
    ShaderGraph(std::string name, lighting lighting_mode, lighting_model model = PHONG,
                transparency transparency_mode = OPAQUE);
    // Ends the subscriptions to files still loading, then destroys every node.
    ~ShaderGraph() noexcept(false) override;

    // Creates a node of kind T and takes it into the graph; a second master node is refused before
    // anything changes.
    template <typename T, typename... Args>
    T* insert(Args&&... args)
    {
        auto node = std::make_unique<T>(std::forward<Args>(args)...);
        T* const inserted = node.get();
        adopt(std::move(node));
        return inserted;
    }
    MasterNode* get_master_node() const noexcept { return master_node; }

    // Removes the node with its connections and registrations; the master node stays.
    void erase(Node* node);
    // Feeds the source's output into the destination's input; returns the destination.
    Node* connect(Node* destination, std::size_t input, Node* source, std::size_t output);
    // Removes the input's connection; returns the node.
    Node* disconnect(Node* node, std::size_t input);
    // Removes the connections of every input and output of the node.
    void disconnect_all(Node* node);

    // Generates both stages and links them, unless there is a program object already.
    void build() override;
    // Makes the program current and gives every used texture node its unit.
    void activate() override;
    // A texture file of one of the texture nodes arrived or failed.
    void on_content_changed(com::File* file) override;
    // Graphs are rebuilt by whoever made them, not copied.
    com::ContextItem* clone() override { return nullptr; }

    // Raises on the first cycle below the master node.
    void check_cycles() const;
    static std::string assemble_stage(const StageCode& code, const std::string& header);
    void activate_textures();

    MasterNode* master_node = nullptr;
    std::vector<std::unique_ptr<Node>> nodes;
    std::vector<UniformNode*> uniform_nodes;
    std::vector<TextureNode*> texture_nodes;

private:
    void adopt(std::unique_ptr<Node> node);
    void check_cycles_from(const Node* node, std::unordered_set<const Node*>& visited,
                           std::unordered_set<const Node*>& on_path) const;
    bool holds(const Node* node) const;
    // Ends the graph's subscription to the node's file unless another node still waits for it.
    void leave_file_of(const TextureNode* node);
};

} // namespace gfx
