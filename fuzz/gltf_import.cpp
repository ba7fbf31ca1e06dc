// Model bytes from outside, read as GLB and as glTF JSON through the shared checked reader and
// then read and checked whole as the importer does before it makes its first item (no GL, no
// files). A refusal with the importer's error is fine; a crash, a sanitizer report, any other
// exception, or a plan that breaks what the item building relies on is a finding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "anim/gltf/import_plan.hpp"
#include "anim/gltf/load_gltf.hpp"
#include "gfx/shader_system.hpp"
#include "utils/gltf/reader.hpp"
#include "utils/gltf/tinygltf.hpp"

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// What building relies on: vertex and joint indices in range, equal attribute counts, keys in
// ascending time, parents before children, one matrix per joint.
void check_plan(const anim::detail::ImportPlan& plan)
{
    for (const auto& mesh : plan.meshes)
        for (const auto& p : mesh) {
            const std::size_t n = p.positions.size();
            require(p.indices.size() % 3 == 0);
            for (const std::uint32_t i : p.indices)
                require(i < n);
            for (const std::size_t size :
                 {p.normals.size(), p.texcoords.size(), p.tangents.size(), p.weights.size(), p.bones.size()})
                require(size == 0 || size == n);
            for (const glm::uvec4& b : p.bones)
                require(b.x < gfx::ShaderSystem::built_in_bone_count && b.y < gfx::ShaderSystem::built_in_bone_count &&
                        b.z < gfx::ShaderSystem::built_in_bone_count && b.w < gfx::ShaderSystem::built_in_bone_count);
            require(p.material < int(plan.materials.size()));
            require(anim::detail::is_plain_item_name(p.buffer_name));
        }
    for (std::size_t i = 0; i < plan.nodes.size(); ++i) {
        require(plan.nodes[i].parent < int(i));
        require(anim::detail::is_plain_item_name(plan.nodes[i].folder_name));
        if (plan.nodes[i].rotation)
            require(std::abs(glm::length(*plan.nodes[i].rotation) - 1.0f) < 1e-5f);
    }
    for (const auto& skin : plan.skins) {
        require(skin.inverse_binds.size() >= skin.joints.size());
        require(skin.joints.size() <= gfx::ShaderSystem::built_in_bone_count);
        for (std::size_t j = 0; j < skin.joints.size(); ++j)
            require(skin.joints[j].parent < int(j) && skin.joints[j].joint_index < skin.joints.size());
    }
    for (const auto& animation : plan.animations)
        for (const auto& track : animation.tracks) {
            const auto check_times = [](const auto& keys) {
                for (std::size_t k = 1; k < keys.size(); ++k)
                    require(keys[k].time > keys[k - 1].time);
            };
            check_times(track.translations);
            check_times(track.rotations);
            for (const auto& key : track.rotations)
                require(std::abs(glm::length(key.value) - 1.0f) < 1e-5f);
        }
}

void import(const std::uint8_t* data, std::size_t size, bool glb)
{
    utils::gltf::ReadOptions options;
    options.keep_images = true;
    tinygltf::Model model;
    std::string error;
    const bool parsed = glb ? utils::gltf::parse_glb(data, size, model, error, options)
                            : utils::gltf::parse_json(data, size, model, error, options);
    if (!parsed)
        return;
    try {
        check_plan(anim::detail::plan_import(model, "fuzz"));
    } catch (const utils::GltfImportError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    import(data, size, true);
    import(data, size, false);
    return 0;
}
