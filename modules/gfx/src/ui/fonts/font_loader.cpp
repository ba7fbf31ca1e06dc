/*
 * Hands out font descriptions by name and size, tells UI elements when theirs is ready, and builds
 * the shader graph and material that draw a font's glyphs from its atlas. A request either finds a
 * description or inserts one; while that is unread, the element is queued in a waiting list keyed
 * by the description's item name. The description's change call-back then empties that queue,
 * whether reading succeeded or failed. Materials are made on first demand and found by name
 * afterwards.
 */
#include "gfx/ui/font_loader.hpp"

#include "gfx/font_props.hpp"
#include "gfx/index.hpp"
#include "gfx/material.hpp"
#include "gfx/material_system.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/operator_nodes.hpp"
#include "gfx/shader_graph/shader_graph.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "gfx/shader_graph/texture_node.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/ui/elements/ui_element.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

FontLoader::FontLoader() : com::Folder(item_name()) {}

FontLoader::~FontLoader() noexcept(false) = default;

com::ContextItem* FontLoader::clone() { return nullptr; }

// Takes the item name, size included, not the bare font name: "Sans_48" gives
// "Sans_48_font_atlas.png".
std::string FontLoader::atlas_file_name(const std::string& font_item_name)
{
    return font_item_name + "_font_atlas.png";
}

FontProps* FontLoader::request_font(UiElement* element, const std::string& font_name, std::uint64_t size)
{
    const std::string key = FontProps::item_name(font_name, size);
    auto* props = find<FontProps>(key);
    if (props == nullptr) {
        // Its insertion starts the load and, when the file is there already, reads it.
        props = push_back<FontProps>(font_name, size);
        // Reached just for a newly inserted description, so later requests for the same font and
        // size join the queue without subscribing the loader again.
        if (props->status == FontProps::NOT_PARSED) {
            // Recorded, so that a description erased while loading does not keep the loader.
            props->register_on_content_changed(this);
            com::detail::note_subscription(this, props, com::detail::content_channel);
        }
    }
    // A description that failed to read is as final as one that was read: the element is not
    // left waiting for a change that never comes.
    if (props->status != FontProps::NOT_PARSED)
        element->on_font_loaded(key);
    else
        waiting[key].push_back(element->ref());
    // The result may still be unread; the element's on_font_loaded call marks the point where its
    // status is final.
    return props;
}

// The font must have been requested at this size before: an unknown one trips the assumption
// instead of returning false.
bool FontLoader::is_font_loaded(const std::string& font_name, std::uint64_t size) const
{
    const auto* props = get_font_props(font_name, size);
    ASSUMPTION(props != nullptr);
    return props->is_loaded();
}

// Leaves the waiting entry in place; on_content_changed erases it once this returns.
void FontLoader::notify_font_loaded(const std::string& font_item_name)
{
    const auto found = waiting.find(font_item_name);
    if (found == waiting.end())
        return;
    // A snapshot: a call-back may request more fonts. Elements destroyed meanwhile read null.
    const std::vector<com::ItemRef> elements = found->second;
    for (const com::ItemRef& ref : elements)
        if (auto* element = dynamic_cast<UiElement*>(ref.get()))
            element->on_font_loaded(font_item_name);
}

void FontLoader::on_content_changed(com::File* file)
{
    auto* props = dynamic_cast<FontProps*>(file);
    if (props == nullptr)
        return;
    // A description's status is final after its first change, so the loader leaves at once. The
    // subscription and its record are removed together, as request_font made them together.
    props->unregister_on_content_changed(this);
    com::detail::forget_subscription(this, props, com::detail::content_channel);
    notify_font_loaded(props->name());
    // The call-backs are done: nobody waits for this font any more.
    waiting.erase(props->name());
}

// Looks up without inserting, so a font that was never requested gives null and starts no load.
FontProps* FontLoader::get_font_props(const std::string& font_name, std::uint64_t size) const
{
    return find<FontProps>(FontProps::item_name(font_name, size));
}

// For "Sans" at 48 this looks for "Sans_48_material" in the same folder that create_font_material
// inserts into, so a second call finds the first one's material.
Material* FontLoader::get_font_material(const std::string& font_name, std::uint64_t size)
{
    const std::string material_name = FontProps::item_name(font_name, size) + "_material";
    if (auto* existing = dynamic_cast<Material*>(
            material_system()->get_materials_folder()->locate({materials_folder, material_name})))
        return existing;
    return create_font_material(font_name, size);
}

Material* FontLoader::create_font_material(const std::string& font_name, std::uint64_t size)
{
    using DataType = ShaderGraph::Node::DataType;
    const std::string key = FontProps::item_name(font_name, size);
    auto* graph = shader_system()->insert_shader<ShaderGraph>({shaders_folder}, key + "_shader", Shader::UNLIT,
                                                              ShaderGraph::PHONG, ShaderGraph::BLENDED);
    // The nodes are wired only into a graph that has no texture node yet; a graph already filled
    // under this name is reused as it is.
    if (graph->texture_nodes.empty()) {
        auto* atlas = graph->insert<ShaderGraph::TextureNode>(
            std::vector<std::string>{"vorn", "texture", "font", atlas_file_name(key)}, DataType::VEC4);
        auto* texcoord = graph->insert<ShaderGraph::VaryingTexcoordNode>();
        auto* texel = graph->insert<ShaderGraph::DecomposeVectorNode>(DataType::VEC4);
        auto* texel_rgb = graph->insert<ShaderGraph::ComposeVectorNode>(DataType::VEC3);
        auto* vertex_colour = graph->insert<ShaderGraph::VaryingColorNode>();
        auto* tinted = graph->insert<ShaderGraph::MultiplyNode>(DataType::VEC3);
        // connect takes the receiving node and its input first, then the source node and its
        // output.
        graph->connect(texel, 0, atlas, 0);
        for (std::size_t i = 0; i < 3; ++i)
            graph->connect(texel_rgb, i, texel, i);
        // Only the three colour components are multiplied by the vertex colour.
        graph->connect(tinted, 0, vertex_colour, 0);
        graph->connect(tinted, 1, texel_rgb, 0);
        graph->connect(atlas, 0, texcoord, 0);
        graph->connect(graph->get_master_node(), 1, tinted, 0);
        auto* no_emission = graph->insert<ShaderGraph::ConstantNode>(glm::vec3(0.0f));
        graph->connect(graph->get_master_node(), 2, no_emission, 0);
        // The atlas's fourth component goes to the master node directly, so the vertex colour does
        // not scale it.
        graph->connect(graph->get_master_node(), 3, texel, 3);
    }
    return material_system()->insert_material(key + "_material", graph, {materials_folder});
}

} // namespace gfx
