// The node forest, the skeleton node set, the skin folders and the node folders of an import.
// Every walk keeps its own stack: a deep chain of nodes cannot exhaust the call stack.

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include <fmt/format.h>
#include "utils/gltf/tinygltf.hpp"

#include "gfx/shader_system.hpp"
#include "math/finite.hpp"
#include "planning.hpp"

namespace anim::detail {

namespace {

// Plans the tree side of an import: node parents, skeleton membership, joint folders for the skins
// and frame nodes with their transforms. node_parents comes first, because its checks guarantee a
// forest, and the upward walks and walk_down rely on that to end. plan_skins then validates the
// joint numbers that skeleton_nodes uses unchecked. plan_nodes fills `frames`, the map from a
// model node to its planned index, and place_skins reads it to hang a skin below the right node.
// Malformed input throws through refuse.
const std::string frame_name = "frame";
const std::string parent_link_name = "frame_parent.link";

// Has to run before a node number taken from the model is used as an index, since the lookups
// themselves check nothing.
void check_node(const tinygltf::Model& model, int node, const std::string& what)
{
    if (node < 0 || std::size_t(node) >= model.nodes.size())
        refuse(fmt::format("{} names node {}, which does not exist", what, node));
}

// An empty list means the property is absent and yields nullopt, which keeps it distinct from a
// vector given as zero. `nonzero` is for scales, where a zero component would flatten the node.
std::optional<glm::vec3> vector_of(const std::vector<double>& values, const std::string& what, bool nonzero)
{
    if (values.empty())
        return std::nullopt;
    if (values.size() != 3)
        refuse(fmt::format("{} has {} components, not 3", what, values.size()));
    glm::vec3 v;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(values[std::size_t(k)]) || (nonzero && values[std::size_t(k)] == 0.0))
            refuse(fmt::format("{} is not finite{}", what, nonzero ? " and non-zero" : ""));
        v[k] = float(values[std::size_t(k)]);
    }
    // Checked again after narrowing: 1e300 is finite as a double but not as a float, and 1e-60
    // turns into a float zero.
    if (!geometry::finite(v) || (nonzero && (v.x == 0 || v.y == 0 || v.z == 0)))
        refuse(fmt::format("{} is out of range", what));
    return v;
}

// glTF stores x, y, z, w; frames take unit quaternions.
std::optional<glm::quat> rotation_of(const std::vector<double>& values, const std::string& what)
{
    if (values.empty())
        return std::nullopt;
    if (values.size() != 4)
        refuse(fmt::format("{} has {} components, not 4", what, values.size()));
    // The limit also keeps the sum of squares below far from overflow.
    for (const double v : values)
        if (!std::isfinite(v) || std::abs(v) > 1e6)
            refuse(what + " is not finite");
    const double length =
        std::sqrt(values[0] * values[0] + values[1] * values[1] + values[2] * values[2] + values[3] * values[3]);
    if (length < 1e-6)
        refuse(what + " is zero");
    // w goes first in the constructor. The stored [0, 3, 0, 4] has length 5 and becomes quat(0.8,
    // 0, 0.6, 0).
    return glm::quat(float(values[3] / length), float(values[0] / length), float(values[1] / length),
                     float(values[2] / length));
}

// Walks the trees below `roots` in pre-order. visit(node, parent) gets what the parent's visit
// returned (-1 for a root) and returns the index the node's children take as their parent, or
// nothing to leave the node out with its whole subtree.
template <typename Visit>
void walk_down(const tinygltf::Model& model, const std::vector<int>& roots, Visit visit)
{
    // `node` is a model index, but `parent` is whatever visit returned for the node above, usually
    // an index into the caller's output.
    struct Pending {
        int node;
        int parent;
    };
    std::vector<Pending> stack;
    // Pushed in reverse so that the first root ends on top: roots 4, 7 leave the stack as 4, then
    // 7.
    for (auto it = roots.rbegin(); it != roots.rend(); ++it)
        stack.push_back({*it, -1});
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        const std::optional<int> self = visit(next.node, next.parent);
        if (!self)
            continue;
        // The child numbers are used unchecked, which relies on node_parents having accepted the
        // model. Reversing them as well makes the first child's whole subtree finish before the
        // second child starts.
        const std::vector<int>& children = model.nodes[std::size_t(next.node)].children;
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            stack.push_back({*child, *self});
    }
}

// Marks the node and its ancestors up to the first one already marked.
void mark_with_ancestors(int node, const std::vector<int>& parents, std::unordered_set<int>& marked)
{
    // Stopping at a marked node is enough, since its ancestors were marked along with it. Marking
    // many joints of one chain therefore visits the shared part only once.
    while (node != -1 && marked.insert(node).second)
        node = parents[std::size_t(node)];
}

// Each joint's place in the skin's list, after the checks of the skin's node references.
std::unordered_map<int, std::uint32_t> joint_positions(const tinygltf::Model& model, const tinygltf::Skin& skin,
                                                       const std::string& what)
{
    // The skin's skeleton node is only checked to exist; it has no influence on the positions.
    if (skin.skeleton != -1)
        check_node(model, skin.skeleton, what);
    if (skin.joints.empty())
        refuse(what + " has no joints");
    if (skin.joints.size() > gfx::ShaderSystem::built_in_bone_count)
        refuse(fmt::format("{} has {} joints, more than the {} the skinning shader holds", what, skin.joints.size(),
                           gfx::ShaderSystem::built_in_bone_count));
    std::unordered_map<int, std::uint32_t> position;
    for (std::size_t j = 0; j < skin.joints.size(); ++j) {
        check_node(model, skin.joints[j], what);
        // A node can hold one position only, so a repeated joint would leave one of its two places
        // in the list unreachable.
        if (!position.emplace(skin.joints[j], std::uint32_t(j)).second)
            refuse(fmt::format("{} lists node {} twice", what, skin.joints[j]));
    }
    return position;
}

// One matrix a joint: the identity without an accessor, and matrices past the last joint dropped.
std::vector<glm::mat4> inverse_binds_of(const tinygltf::Model& model, const tinygltf::Skin& skin,
                                        const std::string& what)
{
    // The matrices follow the order of skin.joints, not the pre-order of plan_joints. A planned
    // joint finds its matrix through the list position stored with it.
    if (skin.inverseBindMatrices == -1)
        return std::vector<glm::mat4>(skin.joints.size(), glm::mat4(1.0f));
    std::vector<glm::mat4> binds = read_mat4s(model, skin.inverseBindMatrices, what + " inverseBindMatrices");
    if (binds.size() < skin.joints.size())
        refuse(fmt::format("{} has {} inverse bind matrices for {} joints", what, binds.size(), skin.joints.size()));
    binds.resize(skin.joints.size());
    return binds;
}

// Root joints in the skin's order, each followed by its joint descendants (pre-order).
std::vector<PlannedJoint> plan_joints(const tinygltf::Model& model, const std::vector<int>& parents,
                                      const tinygltf::Skin& skin,
                                      const std::unordered_map<int, std::uint32_t>& position)
{
    std::vector<int> roots;
    for (const int joint : skin.joints) {
        const int parent = parents[std::size_t(joint)];
        // A joint is a root when its parent is not a joint of this skin. With joint A above a
        // plain node above joint B, both A and B are roots, because the walk from A stops at the
        // plain node.
        if (parent == -1 || !position.contains(parent))
            roots.push_back(joint);
    }
    std::vector<PlannedJoint> joints;
    // Grows in step with `joints`: entry i holds the names taken below joint i, so one parent
    // index serves both vectors.
    std::vector<FolderNames> names;
    // The top level also reserves the names of the skin folder's other entries, so a root joint
    // called "frame" becomes "frame1".
    FolderNames top_names({"inverseBindMatrices", frame_name});
    walk_down(model, roots, [&](int node, int parent) -> std::optional<int> {
        const auto found = position.find(node);
        if (found == position.end())
            return std::nullopt;
        FolderNames& siblings = parent == -1 ? top_names : names[std::size_t(parent)];
        const std::string& name = model.nodes[std::size_t(node)].name;
        joints.push_back({parent, siblings.unique(item_name_or(name, "node", std::size_t(node))), found->second});
        // Appended only after `siblings` has been used: growing `names` may move its elements and
        // leave that reference dangling.
        names.emplace_back(std::vector<std::string>{"joint_index"});
        return int(joints.size()) - 1;
    });
    return joints;
}

} // namespace

// Returns the parent of each node, or -1 for a root, and refuses anything but a forest. Later
// steps index and walk with this result without further checks.
std::vector<int> node_parents(const tinygltf::Model& model)
{
    const std::size_t n = model.nodes.size();
    std::vector<int> parents(n, -1);
    for (std::size_t p = 0; p < n; ++p)
        for (const int child : model.nodes[p].children) {
            check_node(model, child, fmt::format("node {}", p));
            // This also catches a child listed twice by the same node, as the second mention finds
            // the parent already set.
            if (parents[std::size_t(child)] != -1 || std::size_t(child) == p)
                refuse(fmt::format("node {} has more than one parent", child));
            parents[std::size_t(child)] = int(p);
        }
    // With one parent each, a cycle is a walk upwards that comes back to a node of the same walk.
    std::vector<std::size_t> walk_of(n, 0);
    // The mark is start + 1 so that 0 can mean unvisited. If nodes 0 and 1 are each other's
    // parent, the walk from 0 marks both with 1 and returns to node 0, whose mark equals start +
    // 1. Meeting a mark from an earlier walk is harmless, because that walk was already found to
    // end. Each node is marked once, so the cost stays linear.
    for (std::size_t start = 0; start < n; ++start) {
        int node = int(start);
        while (node != -1 && walk_of[std::size_t(node)] == 0) {
            walk_of[std::size_t(node)] = start + 1;
            node = parents[std::size_t(node)];
        }
        if (node != -1 && walk_of[std::size_t(node)] == start + 1)
            refuse(fmt::format("the nodes from node {} form a cycle", node));
    }
    return parents;
}

// Ancestors are included so that a joint has an unbroken chain of frames up to its root. Joint
// numbers must have passed plan_skins before this runs.
std::unordered_set<int> skeleton_nodes(const tinygltf::Model& model, const std::vector<int>& parents)
{
    std::unordered_set<int> set;
    for (const tinygltf::Skin& skin : model.skins)
        for (const int node : skin.joints)
            mark_with_ancestors(node, parents, set);
    return set;
}

// The result keeps the order of model.skins, one entry each, and place_skins depends on that to
// pair the two by index.
std::vector<PlannedSkin> plan_skins(const tinygltf::Model& model, const std::vector<int>& parents)
{
    std::vector<PlannedSkin> skins;
    FolderNames skin_names;
    for (std::size_t s = 0; s < model.skins.size(); ++s) {
        const tinygltf::Skin& skin = model.skins[s];
        const std::string what = fmt::format("skin {}", s);
        // Comes first because it validates the joint numbers that plan_joints then uses as
        // indices.
        const std::unordered_map<int, std::uint32_t> position = joint_positions(model, skin, what);
        PlannedSkin planned;
        planned.folder_name = skin_names.unique(item_name_or(skin.name, "skin", s));
        planned.inverse_binds = inverse_binds_of(model, skin, what);
        planned.joints = plan_joints(model, parents, skin, position);
        skins.push_back(std::move(planned));
    }
    return skins;
}

// Needs the `frames` that plan_nodes filled.
void place_skins(const tinygltf::Model& model, const std::vector<int>& parents,
                 const std::unordered_map<int, int>& frames, std::vector<PlannedSkin>& skins)
{
    for (std::size_t s = 0; s < skins.size(); ++s) {
        // The first root joint in the skin's order decides.
        const std::vector<int>& joints = model.skins[s].joints;
        const std::unordered_set<int> members(joints.begin(), joints.end());
        for (const int joint : joints) {
            const int parent = parents[std::size_t(joint)];
            if (parent != -1 && members.contains(parent))
                continue;
            // A root joint without a parent looks up -1, which is never a key in `frames`, so
            // instance_node keeps its default. The same happens when the parent received no frame.
            if (const auto above = frames.find(parent); above != frames.end())
                skins[s].instance_node = above->second;
            break;
        }
    }
}

namespace {

// The nodes that show a mesh and their ancestors: each gets a frame to draw the mesh at.
std::unordered_set<int> drawing_nodes(const tinygltf::Model& model, const std::vector<int>& parents)
{
    std::unordered_set<int> set;
    for (std::size_t n = 0; n < model.nodes.size(); ++n)
        if (model.nodes[n].mesh != -1)
            mark_with_ancestors(int(n), parents, set);
    return set;
}

// glm indexes by column first, so m[c][3] runs along the bottom row. The comparison is exact,
// without tolerance.
bool is_affine(const glm::mat4& m) { return m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f; }

// A node's "matrix" as translation, rotation and scale. Refused when it is no finite affine
// transform or holds a shear or a mirror, which a frame cannot carry.
void decompose_matrix(const std::vector<double>& values, const std::string& what, PlannedNode& planned)
{
    if (values.size() != 16)
        refuse(fmt::format("{} matrix has {} elements, not 16", what, values.size()));
    glm::mat4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            // The list is stored column by column: element 12 is column 3, row 0, the x
            // translation.
            const double v = values[std::size_t(4 * c + r)];
            if (!std::isfinite(v) || std::abs(v) > 1e30)
                refuse(what + " matrix is not finite");
            m[c][r] = float(v);
        }
    if (!is_affine(m))
        refuse(what + " matrix is not affine");
    const glm::vec3 x(m[0]), y(m[1]), z(m[2]);
    // The length of a column is the scale along that axis. Lengths are positive, so a mirror
    // cannot show up here and is left to the determinant.
    const glm::vec3 scale(glm::length(x), glm::length(y), glm::length(z));
    if (!(scale.x > 1e-12f && scale.y > 1e-12f && scale.z > 1e-12f))
        refuse(what + " matrix flattens a direction");
    glm::mat3 rotation(x / scale.x, y / scale.y, z / scale.z);
    // Orthonormal columns of positive orientation, or the matrix holds a shear or a mirror.
    const glm::mat3 gram = glm::transpose(rotation) * rotation;
    // The gram matrix of orthonormal columns is the identity. Columns (1, 0, 0) and (1, 1, 0),
    // once scaled to unit length, give 0.707 off the diagonal and are refused.
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            if (std::abs(gram[c][r] - (c == r ? 1.0f : 0.0f)) > 1e-4f)
                refuse(what + " matrix holds a shear");
    // Negating x passes the gram test, as its columns are still orthonormal, but the determinant
    // is -1, which no quaternion can express.
    if (glm::determinant(rotation) < 0.0f)
        refuse(what + " matrix mirrors");
    planned.translation = glm::vec3(m[3]);
    planned.rotation = glm::normalize(glm::quat_cast(rotation));
    planned.scale = scale;
}

} // namespace

// The nodes come out in pre-order, so a parent's index is lower than its children's. `frames` is
// an output and gains an entry for each node that is kept.
std::vector<PlannedNode> plan_nodes(const tinygltf::Model& model, const std::vector<int>& parents,
                                    const std::unordered_set<int>& skeleton, std::unordered_map<int, int>& frames)
{
    const std::unordered_set<int> drawing = drawing_nodes(model, parents);
    std::vector<int> roots;
    // A model without scenes has no roots and therefore yields no nodes. A negative default scene
    // selects the first one.
    if (!model.scenes.empty()) {
        const int scene = model.defaultScene >= 0 ? model.defaultScene : 0;
        if (std::size_t(scene) >= model.scenes.size())
            refuse(fmt::format("the default scene {} does not exist", scene));
        std::unordered_set<int> seen;
        for (const int root : model.scenes[std::size_t(scene)].nodes) {
            check_node(model, root, fmt::format("scene {}", scene));
            // Listing a node that has a parent, or listing a root twice, could plan the same node
            // twice and overwrite its entry in `frames`.
            if (parents[std::size_t(root)] != -1)
                refuse(fmt::format("scene {} lists node {}, which has a parent", scene, root));
            if (!seen.insert(root).second)
                refuse(fmt::format("scene {} lists node {} twice", scene, root));
            roots.push_back(root);
        }
    }
    std::vector<PlannedNode> nodes;
    std::vector<FolderNames> names;
    FolderNames top_names({frame_name});
    walk_down(model, roots, [&](int index, int parent) -> std::optional<int> {
        // A node that is part of no skeleton and shows no mesh is skipped with its whole subtree.
        const bool in_skeleton = skeleton.contains(index);
        // Both sets contain the ancestors of their members, so dropping an unmarked node never
        // cuts off a marked one below it.
        if (!in_skeleton && !drawing.contains(index))
            return std::nullopt;
        const tinygltf::Node& node = model.nodes[std::size_t(index)];
        const std::string what = fmt::format("node {}", index);
        FolderNames& siblings = parent == -1 ? top_names : names[std::size_t(parent)];
        PlannedNode planned;
        planned.parent = parent;
        planned.folder_name = siblings.unique(item_name_or(node.name, "node", std::size_t(index)));
        planned.translation = vector_of(node.translation, what + " translation", false);
        planned.rotation = rotation_of(node.rotation, what + " rotation");
        planned.scale = vector_of(node.scale, what + " scale", true);
        if (!node.matrix.empty()) {
            // Absent properties are nullopt here, so even an identity translation beside a matrix
            // is refused. Otherwise decompose_matrix would silently replace the given values.
            if (planned.translation || planned.rotation || planned.scale)
                refuse(what + " has a matrix beside its translation, rotation or scale");
            decompose_matrix(node.matrix, what, planned);
        }
        planned.mesh = node.mesh;
        planned.in_skeleton = in_skeleton;
        nodes.push_back(std::move(planned));
        // A child may not take the names of the entries a node folder holds itself. Added after
        // `siblings` was used, since the growth may invalidate that reference.
        names.emplace_back(std::vector<std::string>{frame_name, parent_link_name});
        const int self = int(nodes.size()) - 1;
        frames[index] = self;
        return self;
    });
    return nodes;
}

} // namespace anim::detail
