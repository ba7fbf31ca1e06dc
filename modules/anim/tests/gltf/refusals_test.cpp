// Files the importer refuses whole, before the first item: each with its reason, each leaving
// the tree as it was. Random damage of both committed forms never crashes and never leaves a
// refused import behind.

#include <gtest/gtest.h>

#include <functional>

#include "gfx/shader_system.hpp"
#include "import_testing.hpp"

namespace {

using namespace import_testing;

// A table of small changes, each spoiling a fresh copy of the robot in one way, is run through the
// importer, and each must be refused with its own reason and leave the com tree at its former
// size. Two further cases use a model name and a buffer URI that are not allowed, another a chain
// of 100,000 nodes closed into a loop. The last case flips random bytes in the two robot files and
// accepts either a clean import or a proper refusal. The refusal() helper does the import, catches
// the importer's error and compares the tree's size before and after.
struct Spoil {
    // A label for the failure output; the importer never sees it.
    const char* what;
    std::function<void(tinygltf::Model&)> spoil;
    // A part of the expected message, searched for anywhere in the text, so a case can leave out
    // numbers that do not matter to it.
    const char* reason;
};

// The accessor of the first primitive's attribute.
tinygltf::Accessor& attribute(tinygltf::Model& m, int primitive, const char* key)
{
    // The reference points into the model's accessor list, so a case changes the accessor's
    // description in place and leaves the data behind it alone. A key the primitive does not have
    // makes at() throw.
    return m.accessors[std::size_t(m.meshes[0].primitives[std::size_t(primitive)].attributes.at(key))];
}

int add_floats(tinygltf::Model& m, const std::vector<float>& values)
{
    // Returns the index of a new accessor, which the caller must still put into a sampler. The
    // model's existing accessors stay as they are.
    tools::GltfWriter writer(m);
    const int accessor = writer.floats(values);
    writer.finish();
    return accessor;
}

TEST(Refusals, BadModelsAreRefusedWholeWithTheirReason)
{
    const std::vector<Spoil> cases = {
        {"cycle",
         [](tinygltf::Model& m) {
             // Head gets Hips as its child, closing the loop 1, 2, 3. Armature gives up its
             // children and leaves the scene so that Hips keeps a single parent; otherwise the
             // model would be refused for two parents before showing its cycle.
             m.nodes[3].children = {1};
             m.nodes[0].children.clear();
             m.scenes[0].nodes = {6, 7};
         },
         "the nodes from node"},
        {"two parents", [](tinygltf::Model& m) { m.nodes[7].children = {3}; }, "node 3 has more than one parent"},
        {"own child", [](tinygltf::Model& m) { m.nodes[3].children = {3}; }, "node 3 has more than one parent"},
        {"child index", [](tinygltf::Model& m) { m.nodes[3].children = {99}; },
         "node 3 names node 99, which does not exist"},
        {"scene root with a parent", [](tinygltf::Model& m) { m.scenes[0].nodes.push_back(2); },
         "scene 0 lists node 2, which has a parent"},
        {"default scene", [](tinygltf::Model& m) { m.defaultScene = 4; }, "the default scene 4 does not exist"},
        {"mesh index", [](tinygltf::Model& m) { m.nodes[6].mesh = 5; }, "node 6 names mesh 5"},
        {"skin index", [](tinygltf::Model& m) { m.nodes[6].skin = 2; }, "node 6 names skin 2"},
        {"material index", [](tinygltf::Model& m) { m.meshes[0].primitives[1].material = 3; },
         "mesh 0 primitive 1 names material 3"},
        {"texture index", [](tinygltf::Model& m) { m.materials[0].pbrMetallicRoughness.baseColorTexture.index = 0; },
         "material 0 names texture 0"},
        {"image index",
         [](tinygltf::Model& m) {
             // The texture itself exists, so the check of the material passes and the missing
             // image behind it is what gets reported.
             m.textures.emplace_back().source = 4;
             m.materials[0].normalTexture.index = 0;
         },
         "texture 0 names image 4"},
        {"joint node", [](tinygltf::Model& m) { m.skins[0].joints[4] = 40; }, "skin 0 names node 40"},
        {"joint twice", [](tinygltf::Model& m) { m.skins[0].joints[4] = 3; }, "skin 0 lists node 3 twice"},
        {"sampler index", [](tinygltf::Model& m) { m.animations[0].channels[0].sampler = 9; },
         "animation 0 channel 0 names sampler 9"},
        {"channel node", [](tinygltf::Model& m) { m.animations[0].channels[1].target_node = 12; },
         "animation 0 channel 1 names node 12"},
        {"accessor index", [](tinygltf::Model& m) { m.meshes[0].primitives[0].attributes["NORMAL"] = 77; },
         "mesh 0 primitive 0 NORMAL: accessor 77 does not exist"},
        {"vertex index",
         [](tinygltf::Model& m) {
             tools::GltfWriter writer(m);
             // The head has 24 vertices, so 23 is the last valid index and 24 the first that is
             // not.
             m.meshes[0].primitives[1].indices = writer.indices({0, 1, 24});
             writer.finish();
         },
         "mesh 0 primitive 1 index 24 is not below the vertex count 24"},
        {"index type",
         [](tinygltf::Model& m) {
             // The joints accessor exists but holds vectors of four, while indices are single
             // numbers.
             m.meshes[0].primitives[1].indices = m.meshes[0].primitives[1].attributes["JOINTS_0"];
         },
         "mesh 0 primitive 1 indices: accessor"},
        {"joint index",
         [](tinygltf::Model& m) {
             tools::GltfWriter writer(m);
             m.meshes[0].primitives[1].attributes["JOINTS_0"] =
                 writer.joints(std::vector<glm::u8vec4>(24, glm::u8vec4(5, 0, 0, 0)));
             writer.finish();
         },
         "mesh 0 primitive 1 JOINTS_0 names a joint at or past the skin's 5 joints"},
        {"attribute counts", [](tinygltf::Model& m) { attribute(m, 0, "NORMAL").count = 20; },
         "mesh 0 primitive 0 NORMAL has 20 elements for 48 vertices"},
        {"inverse binds",
         [](tinygltf::Model& m) { m.accessors[std::size_t(m.skins[0].inverseBindMatrices)].count = 4; },
         "skin 0 has 4 inverse bind matrices for 5 joints"},
        {"sparse", [](tinygltf::Model& m) { attribute(m, 0, "POSITION").sparse.isSparse = true; }, "is sparse"},
        {"component type",
         [](tinygltf::Model& m) { attribute(m, 0, "POSITION").componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT; },
         "mesh 0 primitive 0 POSITION: accessor"},
        {"element type", [](tinygltf::Model& m) { attribute(m, 0, "WEIGHTS_0").type = TINYGLTF_TYPE_VEC3; },
         "mesh 0 primitive 0 WEIGHTS_0: accessor"},
        {"too many joints",
         [](tinygltf::Model& m) {
             // The count starts at 5 and runs up to and including 80, which adds 76 joints and
             // makes 81, one more than fits. Each joint needs a node of its own, because a skin
             // that lists a node twice is refused for that instead.
             for (std::size_t j = m.skins[0].joints.size(); j <= gfx::ShaderSystem::built_in_bone_count; ++j) {
                 m.nodes.push_back(tools::node("Extra", {}));
                 m.skins[0].joints.push_back(int(m.nodes.size()) - 1);
             }
         },
         "skin 0 has 81 joints, more than the 80 the skinning shader holds"},
        {"key times out of order",
         [](tinygltf::Model& m) {
             // Key 2 has the same time as key 1: times must grow strictly, equal ones are not
             // enough.
             m.animations[0].samplers[0].input = add_floats(m, {0.0f, 1.0f, 1.0f});
         },
         "animation 0 channel 0 key time 2 is not finite and later than the one before"},
        {"key time not finite",
         [](tinygltf::Model& m) {
             // Comparisons with NaN are false, so a test for "earlier than the one before" alone
             // would let this key through.
             m.animations[0].samplers[1].input = add_floats(m, {0.0f, NAN, 2.0f});
         },
         "animation 0 channel 1 key time 1 is not finite"},
        {"zero rotation key",
         [](tinygltf::Model& m) {
             tools::GltfWriter writer(m);
             // Only the middle key is bad. A quaternion of length zero has no direction and cannot
             // be normalised.
             m.animations[0].samplers[1].output =
                 writer.vec4s({glm::vec4(0, 0, 0, 1), glm::vec4(0), glm::vec4(0, 0, 0, 1)});
             writer.finish();
         },
         "animation 0 channel 1 holds a zero rotation"},
        {"translation key not finite",
         [](tinygltf::Model& m) {
             tools::GltfWriter writer(m);
             m.animations[0].samplers[0].output = writer.vec3s({glm::vec3(0), glm::vec3(INFINITY), glm::vec3(0)});
             writer.finish();
         },
         "animation 0 channel 0 holds a translation that is not finite"},
        {"output count", [](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "CUBICSPLINE"; },
         "animation 0 channel 0 has 3 output values for 3 keys"},
        {"interpolation", [](tinygltf::Model& m) { m.animations[0].samplers[0].interpolation = "BOUNCY"; },
         "unknown interpolation 'BOUNCY'"},
        {"zero node rotation",
         [](tinygltf::Model& m) {
             m.nodes[2].rotation = {0, 0, 0, 0};
         },
         "node 2 rotation is zero"},
        {"zero node scale",
         [](tinygltf::Model& m) {
             // One zero axis is enough: such a scale flattens the node and has no inverse.
             m.nodes[2].scale = {1, 0, 1};
         },
         "node 2 scale is not finite and non-zero"},
        {"shared accessors read too often",
         [](tinygltf::Model& m) {
             // The primitive is copied out first because assign() must not be given a reference
             // into the vector it overwrites. The 30,000 primitives share the same accessors, so
             // the file's buffers stay small while the importer would read 30,000 * 24 = 720,000
             // vertices; the limit is on what is read, not on the size of the file.
             const tinygltf::Primitive head = m.meshes[0].primitives[1];
             m.meshes[0].primitives.assign(30000, head);
         },
         "the primitives and animations read more than"},
        {"index count",
         [](tinygltf::Model& m) { m.accessors[std::size_t(m.meshes[0].primitives[0].indices)].count = 71; },
         "mesh 0 primitive 0 has 71 indices, no whole number of triangles"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // A new robot for each row, so that no change carries over into the next.
        tinygltf::Model m = tools::make_robot();
        cases[i].spoil(m);
        const Refusal r = refusal(tools::glb_bytes(m), "m.glb", "refused" + std::to_string(i));
        // rfind with position 0 matches only at the very start, so this checks the prefix. An
        // import that wrongly succeeds has the text "(imported)" and fails here.
        EXPECT_EQ(r.text.rfind("[anim] load_gltf: ", 0), 0u) << cases[i].what << ": " << r.text;
        EXPECT_NE(r.text.find(cases[i].reason), std::string::npos) << cases[i].what << ": " << r.text;
        EXPECT_TRUE(r.tree_unchanged) << cases[i].what;
    }
    // A model name that can name no item, and bytes the parser refuses.
    EXPECT_EQ(refusal(read_file("data/models/robot.glb"), "r.glb", "a/b").text,
              "[anim] load_gltf: the model name 'a/b' can name no item");
    // A complete glTF text whose only content is a buffer in a file one folder up; it is refused
    // for the URI.
    const std::string text =
        "{\"asset\": {\"version\": \"2.0\"}, \"buffers\": [{\"byteLength\": 4, \"uri\": \"../x.bin\"}]}";
    const Refusal climbing = refusal(std::vector<std::uint8_t>(text.begin(), text.end()), "x.gltf", "climbing");
    EXPECT_EQ(climbing.text, "[anim] load_gltf: external URI refused: ../x.bin");
    EXPECT_TRUE(climbing.tree_unchanged);
}

TEST(Refusals, DeepChainsAreWalkedWithoutRecursion)
{
    // 100,000 nodes in one chain above a joint, and a chain that loops back at its end.
    tinygltf::Model deep = tools::make_robot();
    const int first = int(deep.nodes.size());
    // Each new node has the next one as its child. The last would name a node past the end, so its
    // child is set to node 0 right after the loop.
    for (int i = 0; i < 100000; ++i)
        deep.nodes.push_back(tools::node("Link", {}, {first + i + 1}));
    deep.nodes.back().children = {0};
    // Node 0 now has a parent and may no longer be listed as a scene root; the head of the chain
    // takes its place.
    deep.scenes[0].nodes = {first, 6, 7};
    tinygltf::Model looped = deep;
    // The last link now leads back to the first, which thereby has a parent and must leave the
    // scene's roots. Every node in the loop has exactly one parent, so only a search for cycles
    // finds it. A recursive one would go 100,000 calls deep and could run out of stack.
    looped.nodes.back().children = {first};
    looped.scenes[0].nodes = {6, 7};
    const Refusal r = refusal(tools::glb_bytes(looped), "m.glb", "looped");
    EXPECT_NE(r.text.find("form a cycle"), std::string::npos) << r.text;
    EXPECT_TRUE(r.tree_unchanged);
}

TEST(Refusals, RandomDamageNeverCrashesAndRefusalsLeaveNothing)
{
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>> forms = {
        {"robot.glb", read_file("data/models/robot.glb")}, {"robot.gltf", read_file("data/models/robot.gltf")}};
    // A fixed start value makes every run damage the same bytes, so a failing round can be
    // repeated.
    std::uint32_t state = 2024u;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped.
        return state >> 8;
    };
    int refused = 0, imported = 0;
    testing::internal::CaptureStderr();
    for (const auto& [file, good] : forms) {
        // An unreadable file comes back empty, and the choice of a byte below would then divide by
        // zero.
        ASSERT_FALSE(good.empty());
        for (int round = 0; round < 150; ++round) {
            std::vector<std::uint8_t> bytes = good;
            // One to four bytes are overwritten. A round may hit the same byte twice or write the
            // value already there, so some rounds can leave the file unchanged.
            for (int f = 1 + int(next() % 4); f > 0; --f)
                bytes[next() % bytes.size()] = std::uint8_t(next());
            // The running total gives each round a new model name, since a round that imports
            // leaves its items in the tree. An exception of another type than the importer's own
            // is not caught by refusal() and fails the test.
            const Refusal r = refusal(bytes, file, "damaged" + std::to_string(refused + imported));
            // Damage can land in plain data such as a coordinate and leave a valid model, so a
            // successful import is counted and not checked further.
            if (r.text == "(imported)") {
                ++imported;
                continue;
            }
            ++refused;
            EXPECT_EQ(r.text.rfind("[anim] load_gltf: ", 0), 0u) << r.text;
            EXPECT_TRUE(r.tree_unchanged) << file << " round " << round << ": " << r.text;
        }
    }
    testing::internal::GetCapturedStderr();
    // Without at least one refusal the two checks in the loop would never have run.
    EXPECT_GT(refused, 0);
}

} // namespace
