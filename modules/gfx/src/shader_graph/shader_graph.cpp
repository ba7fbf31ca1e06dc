// The graph object and its edits: every successful edit drops the program.

#include "gfx/shader_graph/shader_graph.hpp"

#include <algorithm>
#include <stdexcept>

#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "lfs/resource_handle.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

// The master node goes in first because adopt() takes one only while the graph is empty. Its
// vertex inputs are then wired: position for every mode, normal and tangent for the lit and
// deferred ones. The lighting model has no effect when the mode is UNLIT.
ShaderGraph::ShaderGraph(std::string name, lighting lighting_mode, lighting_model model, transparency transparency_mode)
    : Shader(std::move(name), lighting_mode)
{
    // Takes makers instead of nodes so that just the chosen master is inserted; building both
    // would trip the single-master check in adopt().
    const auto by_model = [model](auto make_phong, auto make_pbr) -> MasterNode* {
        switch (model) {
        case PHONG:
            return make_phong();
        case PBR:
            return make_pbr();
        default:
            UNREACHABLE();
        }
    };
    switch (lighting_mode) {
    case UNLIT:
        insert<MasterNodeUnlit>(transparency_mode);
        break;
    case LIT:
        by_model([&] { return insert<MasterNodeLit>(transparency_mode); },
                 [&] { return insert<MasterNodePBR>(transparency_mode); });
        break;
    case DEFERRED:
        ASSUMPTION(transparency_mode == OPAQUE);
        by_model([&] { return insert<MasterNodeDeferred>(); }, [&] { return insert<MasterNodeDeferredPBR>(); });
        break;
    default:
        UNREACHABLE();
    }
    connect(master_node, 0, insert<VaryingPositionNode>(), 0);
    // On the unlit master, inputs 1 and 2 are colour and emission, so wiring a normal or tangent
    // there would occupy slots that callers fill later.
    if (lighting_mode != UNLIT) {
        connect(master_node, 1, insert<VaryingNormalNode>(), 0);
        connect(master_node, 2, insert<VaryingTangentNode>(), 0);
    }
}

// Several texture nodes may share one file while the graph is subscribed to it once, so the
// subscription is checked again for each node. noexcept(false) lets an exception from
// unregistering leave the destructor.
ShaderGraph::~ShaderGraph() noexcept(false)
{
    // A file still loading would otherwise call this graph after it is gone.
    for (const TextureNode* node : texture_nodes)
        if (lfs::ResourceHandle* file = node->get_handle(); file && detail::subscribed_to(*file, this))
            file->unregister_on_content_changed(this);
    texture_nodes.clear();
    uniform_nodes.clear();
    nodes.clear();
}

// Compares addresses without dereferencing the argument, so the other methods can call it before
// they touch a node they were handed.
bool ShaderGraph::holds(const Node* node) const
{
    return std::any_of(nodes.begin(), nodes.end(), [node](const auto& owned) { return owned.get() == node; });
}

void ShaderGraph::adopt(std::unique_ptr<Node> node)
{
    // The raw pointer is taken first because the move into the list empties the owning one.
    Node* const adopted = node.get();
    if (auto* master = dynamic_cast<MasterNode*>(adopted)) {
        // Refused before the graph changes: a master node is only ever the first node.
        ASSUMPTION(nodes.empty() && master_node == nullptr);
        nodes.push_back(std::move(node));
        master_node = master;
    } else if (auto* uniform = dynamic_cast<UniformNode*>(adopted)) {
        nodes.push_back(std::move(node));
        uniform_nodes.push_back(uniform);
        uniform->graph = this;
    } else if (auto* texture = dynamic_cast<TextureNode*>(adopted)) {
        nodes.push_back(std::move(node));
        texture_nodes.push_back(texture);
        // Has to be set before request_texture(), which asserts it and subscribes this graph to
        // the file.
        texture->shader = this;
        try {
            texture->request_texture();
        } catch (...) {
            // The node stays, as the request left it; the graph has changed all the same.
            invalidate();
            throw;
        }
    } else {
        nodes.push_back(std::move(node));
    }
    invalidate();
}

// A link is stored on both ends: connect(master, 0, position, 0) adds {master, 0} to the
// connections of position's output 0 and stores position and 0 in master's input 0. An output may
// feed many inputs, but an input takes one source. All checks come before the first write, so a
// refused link leaves the graph as it was.
ShaderGraph::Node* ShaderGraph::connect(Node* destination, std::size_t input, Node* source, std::size_t output)
{
    ASSUMPTION(holds(source));
    ASSUMPTION(holds(destination));
    ASSUMPTION(output < source->outputs.size());
    ASSUMPTION(input < destination->inputs.size());
    Node::OutputSlot& from = source->outputs[output];
    Node::InputSlot& to = destination->inputs[input];
    if (from.type != to.type)
        throw std::logic_error("The slot types do not match: source - " + Node::DataType::to_string(from.type) +
                               ", destination - " + Node::DataType::to_string(to.type));
    if (to.connected())
        throw std::logic_error("The input slot #" + std::to_string(input) + " is already connected.");
    // Done before the input slot is written: if the vector cannot grow, the input still reads as
    // unconnected.
    from.connections.emplace_back(destination, input);
    to.node = source;
    to.output = output;
    invalidate();
    return destination;
}

ShaderGraph::Node* ShaderGraph::disconnect(Node* node, std::size_t input)
{
    ASSUMPTION(holds(node));
    ASSUMPTION(input < node->inputs.size());
    Node::InputSlot& slot = node->inputs[input];
    if (!slot.connected())
        throw std::logic_error("The input slot #" + std::to_string(input) + " is not connected.");
    Node* const source = slot.node;
    INVARIANT(holds(source));
    INVARIANT(slot.output < source->outputs.size());
    auto& connections = source->outputs[slot.output].connections;
    // An input has at most one source, so the pair of node and input identifies a single entry.
    const auto entry = std::find(connections.begin(), connections.end(), std::make_pair(node, input));
    INVARIANT(entry != connections.end());
    slot.node = nullptr;
    slot.output = 0;
    connections.erase(entry);
    invalidate();
    return node;
}

void ShaderGraph::disconnect_all(Node* node)
{
    ASSUMPTION(holds(node));
    for (std::size_t i = 0; i < node->inputs.size(); ++i)
        if (node->inputs[i].connected())
            disconnect(node, i);
    for (Node::OutputSlot& output : node->outputs)
        while (!output.connections.empty()) {
            // Copied by value, since disconnect() erases this very entry; that erasure is also
            // what ends the loop.
            const auto [destination, input] = output.connections.back();
            disconnect(destination, input);
        }
}

// Drops the graph's subscription unless another node still waits for the same file. With two nodes
// waiting on one image, erasing the first keeps the subscription and erasing the second ends it.
// The node must still be alive, as its handle is read.
void ShaderGraph::leave_file_of(const TextureNode* node)
{
    lfs::ResourceHandle* file = node->get_handle();
    if (!file || !detail::subscribed_to(*file, this))
        return;
    const bool still_awaited = std::any_of(texture_nodes.begin(), texture_nodes.end(), [&](const TextureNode* other) {
        return other != node && other->waiting() && other->get_handle() == file;
    });
    if (!still_awaited)
        file->unregister_on_content_changed(this);
}

void ShaderGraph::erase(Node* node)
{
    ASSUMPTION(node != nullptr);
    const auto owned =
        std::find_if(nodes.begin(), nodes.end(), [node](const auto& held) { return held.get() == node; });
    if (owned == nodes.end())
        throw std::logic_error("The erased node is not in the shader.");
    // The graph cannot do without its root, and nothing could take its place.
    ASSUMPTION(node != master_node);
    // Neighbours hold raw pointers to this node, so the links go before it is destroyed. Unlinking
    // leaves the node list alone, which keeps the iterator found above valid.
    disconnect_all(node);
    if (auto* uniform = dynamic_cast<UniformNode*>(node)) {
        const auto listed = std::find(uniform_nodes.begin(), uniform_nodes.end(), uniform);
        INVARIANT(listed != uniform_nodes.end());
        uniform_nodes.erase(listed);
    } else if (auto* texture = dynamic_cast<TextureNode*>(node)) {
        leave_file_of(texture);
        std::erase(texture_nodes, texture);
    }
    // Destroys the node, so its entries in the typed lists had to go first and the caller's
    // pointer is dead from here on.
    nodes.erase(owned);
    invalidate();
}

} // namespace gfx
