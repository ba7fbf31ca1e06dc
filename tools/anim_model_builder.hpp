#pragma once

// Builds the skinned test models of the anim module as tinygltf models, deterministically:
//
// - the robot: nodes "Armature" (root) > "Hips" > "Spine" > "Head" and two arms both named
//   "Arm"; a mesh node "Body" (skin 0, outside the skeleton) and a plain node "Prop". Mesh "Body"
//   has two primitives, a torso of two boxes (material "Paint"), the lower weighted to Hips and the
//   upper to Spine, and a head (no material) weighted to Head. Animation "Wave": Hips translation, Spine
//   rotation (a quarter turn about z at 1 s), keys at 0, 1, 2 s; with `skipped_channels` also a Head
//   scale and a Prop rotation, the two channels that the importer skips with a line each.
// - a skinned tube of about 100,000 triangles along a chain of joints with one animation that
//   bends every joint.
//
// glTF is y up; lengths are metres.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include "utils/gltf/tinygltf.hpp"

namespace tools {

// Appends views and accessors over one buffer.
class GltfWriter {
public:
    // Writes into the model's first buffer, made when there is none.
    explicit GltfWriter(tinygltf::Model& model) : model_(model)
    {
        model_.asset.version = "2.0";
        model_.asset.generator = "vorn tools";
        if (model_.buffers.empty())
            model_.buffers.emplace_back();
    }

    template <typename T>
    int accessor(const std::vector<T>& values, int component_type, int type, bool normalized = false)
    {
        std::vector<unsigned char>& data = model_.buffers[0].data;
        while (data.size() % 4 != 0)
            data.push_back(0);
        tinygltf::BufferView view;
        view.buffer = 0;
        view.byteOffset = data.size();
        view.byteLength = values.size() * sizeof(T);
        const auto* bytes = reinterpret_cast<const unsigned char*>(values.data());
        data.insert(data.end(), bytes, bytes + view.byteLength);
        model_.bufferViews.push_back(view);
        tinygltf::Accessor acc;
        acc.bufferView = int(model_.bufferViews.size()) - 1;
        acc.componentType = component_type;
        acc.type = type;
        acc.count = values.size();
        acc.normalized = normalized;
        model_.accessors.push_back(acc);
        return int(model_.accessors.size()) - 1;
    }

    int floats(const std::vector<float>& v) { return accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_SCALAR); }
    int vec3s(const std::vector<glm::vec3>& v)
    {
        return accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC3);
    }
    int vec4s(const std::vector<glm::vec4>& v)
    {
        return accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_VEC4);
    }
    int mat4s(const std::vector<glm::mat4>& v)
    {
        return accessor(v, TINYGLTF_COMPONENT_TYPE_FLOAT, TINYGLTF_TYPE_MAT4);
    }
    int joints(const std::vector<glm::u8vec4>& v)
    {
        return accessor(v, TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, TINYGLTF_TYPE_VEC4);
    }
    int indices(const std::vector<std::uint32_t>& v)
    {
        return accessor(v, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, TINYGLTF_TYPE_SCALAR);
    }

    void finish() { model_.buffers[0].data.resize((model_.buffers[0].data.size() + 3) / 4 * 4, 0); }

private:
    tinygltf::Model& model_;
};

// One skinned vertex.
struct SkinnedVertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::u8vec4 joints;
    glm::vec4 weights;
};

struct SkinnedMesh {
    std::vector<SkinnedVertex> vertices;
    std::vector<std::uint32_t> indices;

    // A box from lo to hi, each vertex's joints and weights chosen by `skin` (by position).
    template <typename Skin>
    void box(const glm::vec3& lo, const glm::vec3& hi, Skin&& skin)
    {
        static const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                                        {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        static const glm::vec3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
        for (int f = 0; f < 6; ++f) {
            const auto base = std::uint32_t(vertices.size());
            for (int c = 0; c < 4; ++c) {
                const int corner = faces[f][c];
                const glm::vec3 p((corner & 4) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 1) ? hi.z : lo.z);
                SkinnedVertex v{p, normals[f], {}, {}};
                skin(v);
                vertices.push_back(v);
            }
            // Counter-clockwise seen from outside.
            const glm::vec3 turn = glm::cross(vertices[base + 1].position - vertices[base].position,
                                              vertices[base + 2].position - vertices[base].position);
            if (glm::dot(turn, normals[f]) > 0.0f)
                indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
            else
                indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }

    tinygltf::Primitive primitive(GltfWriter& writer, int material) const
    {
        std::vector<glm::vec3> positions, normals;
        std::vector<glm::u8vec4> joints;
        std::vector<glm::vec4> weights;
        for (const SkinnedVertex& v : vertices) {
            positions.push_back(v.position);
            normals.push_back(v.normal);
            joints.push_back(v.joints);
            weights.push_back(v.weights);
        }
        tinygltf::Primitive prim;
        prim.attributes["POSITION"] = writer.vec3s(positions);
        prim.attributes["NORMAL"] = writer.vec3s(normals);
        prim.attributes["JOINTS_0"] = writer.joints(joints);
        prim.attributes["WEIGHTS_0"] = writer.vec4s(weights);
        prim.indices = writer.indices(indices);
        prim.material = material;
        prim.mode = TINYGLTF_MODE_TRIANGLES;
        return prim;
    }
};

inline tinygltf::Node node(const std::string& name, const glm::vec3& translation, std::vector<int> children = {})
{
    tinygltf::Node n;
    n.name = name;
    if (translation != glm::vec3(0.0f))
        n.translation = {translation.x, translation.y, translation.z};
    n.children = std::move(children);
    return n;
}

// One channel of `animation` over keys at `times` with the given output accessor.
inline void channel(tinygltf::Animation& animation, int target, const std::string& path, int input, int output)
{
    tinygltf::AnimationSampler sampler;
    sampler.input = input;
    sampler.output = output;
    sampler.interpolation = "LINEAR";
    animation.samplers.push_back(sampler);
    tinygltf::AnimationChannel c;
    c.sampler = int(animation.samplers.size()) - 1;
    c.target_node = target;
    c.target_path = path;
    animation.channels.push_back(c);
}

inline glm::vec4 xyzw(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }

// Joint world positions of the robot at rest.
inline constexpr float robot_hips_y = 0.5f, robot_spine_y = 0.9f, robot_head_y = 1.2f;

inline tinygltf::Model make_robot(bool skipped_channels = true)
{
    tinygltf::Model model;
    GltfWriter writer(model);
    enum : int { ARMATURE, HIPS, SPINE, HEAD, ARM_LEFT, ARM_RIGHT, BODY, PROP };
    model.nodes = {node("Armature", {}, {HIPS}),
                   node("Hips", {0, robot_hips_y, 0}, {SPINE}),
                   node("Spine", {0, robot_spine_y - robot_hips_y, 0}, {HEAD, ARM_LEFT, ARM_RIGHT}),
                   node("Head", {0, robot_head_y - robot_spine_y, 0}),
                   node("Arm", {-0.4f, 0, 0}),
                   node("Arm", {0.4f, 0, 0}),
                   node("Body", {}),
                   node("Prop", {2, 0, 0})};
    model.nodes[BODY].mesh = 0;
    model.nodes[BODY].skin = 0;

    // Skin joint order: Hips 0, Spine 1, Head 2, the arms 3 and 4.
    const std::vector<glm::vec3> joint_world = {{0, robot_hips_y, 0},
                                                {0, robot_spine_y, 0},
                                                {0, robot_head_y, 0},
                                                {-0.4f, robot_spine_y, 0},
                                                {0.4f, robot_spine_y, 0}};
    std::vector<glm::mat4> inverse_binds;
    for (const glm::vec3& p : joint_world)
        inverse_binds.push_back(glm::translate(glm::mat4(1.0f), -p));
    tinygltf::Skin skin;
    skin.name = "Armature";
    skin.joints = {HIPS, SPINE, HEAD, ARM_LEFT, ARM_RIGHT};
    skin.skeleton = ARMATURE;
    skin.inverseBindMatrices = writer.mat4s(inverse_binds);
    model.skins.push_back(skin);

    tinygltf::Material paint;
    paint.name = "Paint";
    paint.pbrMetallicRoughness.baseColorFactor = {1.0, 0.5, 0.1, 1.0};
    model.materials.push_back(paint);

    SkinnedMesh torso, head;
    // Two boxes meeting at the hips' height: the lower one follows Hips, the upper one Spine.
    for (const float y0 : {0.0f, robot_hips_y})
        torso.box({-0.3f, y0, -0.2f}, {0.3f, y0 + 0.5f, 0.2f}, [y0](SkinnedVertex& v) {
            v.joints = {y0 < robot_hips_y ? 0 : 1, 0, 0, 0};
            v.weights = {1, 0, 0, 0};
        });
    head.box({-0.15f, 1.1f, -0.15f}, {0.15f, 1.4f, 0.15f}, [](SkinnedVertex& v) {
        v.joints = {2, 0, 0, 0};
        v.weights = {1, 0, 0, 0};
    });
    tinygltf::Mesh body;
    body.name = "Body";
    body.primitives = {torso.primitive(writer, 0), head.primitive(writer, -1)};
    model.meshes.push_back(body);

    const int times = writer.floats({0.0f, 1.0f, 2.0f});
    const glm::quat rest(1, 0, 0, 0), turned = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 0, 1));
    tinygltf::Animation wave;
    wave.name = "Wave";
    channel(wave, HIPS, "translation", times,
            writer.vec3s({{0, robot_hips_y, 0}, {0, robot_hips_y + 0.2f, 0}, {0, robot_hips_y, 0}}));
    channel(wave, SPINE, "rotation", times, writer.vec4s({xyzw(rest), xyzw(turned), xyzw(rest)}));
    if (skipped_channels) {
        channel(wave, HEAD, "scale", times, writer.vec3s({{1, 1, 1}, {2, 2, 2}, {1, 1, 1}}));
        channel(wave, PROP, "rotation", times, writer.vec4s({xyzw(rest), xyzw(turned), xyzw(rest)}));
    }
    model.animations.push_back(wave);

    tinygltf::Scene scene;
    scene.name = "Scene";
    scene.nodes = {ARMATURE, BODY, PROP};
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    writer.finish();
    return model;
}

// The robot below a chain of `links` nodes named "Link", each the only child of the one before;
// the robot's animation then drives nodes `links` levels deep.
inline tinygltf::Model make_chained_robot(int links)
{
    tinygltf::Model model = make_robot();
    const int first = int(model.nodes.size());
    for (int i = 0; i < links; ++i)
        model.nodes.push_back(node("Link", {}, {i + 1 < links ? first + i + 1 : 0}));
    model.scenes[0].nodes = {links > 0 ? first : 0, 6, 7};
    return model;
}

// A tube of `around` x `along` quads (two triangles each) over a chain of `joint_count`
// joints along y, each vertex weighted to the two joints nearest to it; one animation turns
// every joint back and forth over `keys` keys.
inline tinygltf::Model make_skinned_tube(int around = 250, int along = 200, int joint_count = 60, int keys = 30)
{
    tinygltf::Model model;
    GltfWriter writer(model);
    const float length = 6.0f, radius = 0.3f, segment = length / float(joint_count);
    tinygltf::Skin skin;
    skin.name = "Chain";
    std::vector<glm::mat4> inverse_binds;
    for (int j = 0; j < joint_count; ++j) {
        tinygltf::Node n = node("Joint" + std::to_string(j), {0, j == 0 ? 0.0f : segment, 0});
        if (j + 1 < joint_count)
            n.children = {j + 1};
        model.nodes.push_back(n);
        skin.joints.push_back(j);
        inverse_binds.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0, -segment * float(j), 0)));
    }
    skin.inverseBindMatrices = writer.mat4s(inverse_binds);
    model.skins.push_back(skin);

    SkinnedMesh tube;
    for (int r = 0; r <= along; ++r) {
        const float y = length * float(r) / float(along);
        const float at = y / segment;
        const int j0 = std::min(int(at), joint_count - 1), j1 = std::min(j0 + 1, joint_count - 1);
        const float w1 = j0 == j1 ? 0.0f : at - float(j0);
        for (int a = 0; a <= around; ++a) {
            const float angle = 6.2831853f * float(a) / float(around);
            const glm::vec3 n(std::cos(angle), 0.0f, std::sin(angle));
            tube.vertices.push_back(
                {glm::vec3(0, y, 0) + radius * n, n, glm::u8vec4(j0, j1, 0, 0), glm::vec4(1.0f - w1, w1, 0, 0)});
        }
    }
    const auto row = std::uint32_t(around + 1);
    for (int r = 0; r < along; ++r)
        for (int a = 0; a < around; ++a) {
            const std::uint32_t i = std::uint32_t(r) * row + std::uint32_t(a);
            tube.indices.insert(tube.indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
        }
    tinygltf::Mesh mesh;
    mesh.name = "Tube";
    mesh.primitives = {tube.primitive(writer, -1)};
    model.meshes.push_back(mesh);
    tinygltf::Node holder = node("Tube", {});
    holder.mesh = 0;
    holder.skin = 0;
    model.nodes.push_back(holder);

    std::vector<float> times;
    for (int k = 0; k < keys; ++k)
        times.push_back(float(k) / 10.0f);
    const int input = writer.floats(times);
    tinygltf::Animation bend;
    bend.name = "Bend";
    for (int j = 0; j < joint_count; ++j) {
        std::vector<glm::vec4> rotations;
        for (int k = 0; k < keys; ++k)
            rotations.push_back(xyzw(glm::angleAxis(0.05f * std::sin(float(k + j) * 0.4f), glm::vec3(0, 0, 1))));
        channel(bend, j, "rotation", input, writer.vec4s(rotations));
    }
    model.animations.push_back(bend);

    tinygltf::Scene scene;
    scene.nodes = {0, joint_count};
    model.scenes.push_back(scene);
    model.defaultScene = 0;
    writer.finish();
    return model;
}

// The model serialised: as GLB (the buffer in the BIN chunk) or as one glTF JSON text with its
// buffer embedded as a data URI.
inline std::vector<std::uint8_t> serialised(const tinygltf::Model& model, bool binary)
{
    tinygltf::TinyGLTF writer;
    std::ostringstream out;
    writer.WriteGltfSceneToStream(&model, out, false, binary);
    const std::string text = out.str();
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

inline std::vector<std::uint8_t> glb_bytes(const tinygltf::Model& model) { return serialised(model, true); }

} // namespace tools
