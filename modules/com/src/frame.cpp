/*
 * Keeps a coordinate frame (origin, rotation and optional scale) relative to a parent frame and
 * derives its world values and matrices on demand. The parent is found through the tree: the frame
 * watches its folder for a link with a fixed name and follows that link's target. Derived values
 * are cached; a change empties the caches and tells the subscribers, among them the child frames,
 * so it travels down the hierarchy. initialize subscribes to the folder, and leave_folder undoes
 * this on release, on a new initialize or when the frame is erased from the folder.
 */
#include "com/frame.hpp"

#include <cmath>
#include <memory>

#include <glm/gtc/matrix_transform.hpp>

#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/reflection/constructor.hpp"
#include "utils/assumptions.hpp"

namespace com {

using namespace Reflection;

namespace {

// The quaternion of a local frame may be off unit length by up to the tolerance of frame3;
// matrices and bases are built from its normalised form so that `in` inverts `out`.
glm::mat4 rotation_matrix(const glm::quat& q) { return glm::mat4_cast(geometry::normalised_or_identity(q)); }

// T(o) * R.
glm::mat4 local_matrix(const frame3& f)
{
    // glm stores matrices by column, so m[3] is the translation; the rotation matrix leaves it
    // empty, and it can simply be overwritten.
    glm::mat4 m = rotation_matrix(f.rotation);
    m[3] = glm::vec4(f.origin, 1.0f);
    return m;
}

// R^T * T(-o).
glm::mat4 local_inverse(const frame3& f)
{
    const glm::mat4 r = rotation_matrix(f.rotation);
    glm::mat4 m = glm::transpose(r);
    // Row i of the transposed matrix is column i of r, hence the dot products with r's columns.
    // Without rotation, an origin of (1, 0, 0) gives the translation (-1, 0, 0).
    m[3] = glm::vec4(-glm::dot(glm::vec3(r[0]), f.origin), -glm::dot(glm::vec3(r[1]), f.origin),
                     -glm::dot(glm::vec3(r[2]), f.origin), 1.0f);
    return m;
}

// `in` divides by the scale, so zero, NaN, infinity and values so tiny that 1/s overflows are
// refused. Negative values pass.
bool invertible_component(float s) { return std::isfinite(s) && std::isfinite(1.0f / s); }

} // namespace

Frame::Frame() : File(default_name) {}

// Only the name, the local frame and the scale are copied. Caches, parent and subscriptions are
// left out; the copy finds its own parent in initialize.
Frame::Frame(const Frame& other) : File(other.name()), frame_(other.frame_), scale_(other.scale_) {}

Frame::~Frame() noexcept(false) = default;

const basis3& Frame::basis() const
{
    if (!basis_)
        basis_.emplace(frame_.rotation);
    return *basis_;
}

// Recurses up to the root and fills the caches of the frames above on the way, which changed()
// relies on. Scales multiply per component, without regard to rotation. With a parent at (1, 0, 0)
// scaled by 2, a local origin of (1, 0, 0) lands at (3, 0, 0).
const Frame::WorldData& Frame::world_data() const
{
    if (!world_) {
        if (parent_) {
            const WorldData& above = parent_->world_data();
            const glm::mat4& above_out = parent_->out();
            // Normalised at each level so that rounding errors do not build up along a deep chain.
            const glm::quat rotation = geometry::normalised_or_identity(above.rotation * frame_.rotation);
            world_.emplace(WorldData{above.scale * scale(), glm::vec3(above_out * glm::vec4(frame_.origin, 1.0f)),
                                     basis3(rotation), rotation});
        } else {
            world_.emplace(WorldData{scale(), frame_.origin, basis(), frame_.rotation});
        }
    }
    return *world_;
}

// Maps local to world as parent * T * R * S: a point is scaled first, then rotated, then moved. An
// empty scale_ stands for (1, 1, 1).
const glm::mat4& Frame::out() const
{
    if (!out_) {
        glm::mat4 m = local_matrix(frame_);
        if (scale_)
            m = glm::scale(m, *scale_);
        if (parent_)
            m = parent_->out() * m;
        out_ = m;
    }
    return *out_;
}

// Multiplies the inverse factors in reverse order instead of inverting `out`. With origin (1, 0,
// 0) and scale 2, `out` takes (1, 0, 0) to (3, 0, 0); here (3, 0, 0) first becomes (2, 0, 0), then
// (1, 0, 0) again.
const glm::mat4& Frame::in() const
{
    if (!in_) {
        glm::mat4 m = local_inverse(frame_);
        if (parent_)
            m = m * parent_->in();
        if (scale_)
            m = glm::scale(glm::mat4(1.0f), 1.0f / *scale_) * m;
        in_ = m;
    }
    return *in_;
}

bool Frame::delete_cache() const
{
    // Must be read before the resets: it tells changed() whether anyone has used derived values
    // since the last change.
    const bool had = basis_ || world_ || in_ || out_;
    basis_.reset();
    world_.reset();
    in_.reset();
    out_.reset();
    return had;
}

// Silence is enough when nothing was cached: a child that caches a world value or matrix fills the
// matching cache here too, so with empty caches no child can hold a stale one. Two set_origin
// calls with no read in between therefore give at most one notice.
void Frame::changed()
{
    if (delete_cache())
        notify_content_changed();
}

void Frame::set_frame(const frame3& f)
{
    // A new frame3 is built before the assignment, so if its constructor throws, the frame and its
    // caches stay as they were.
    frame_ = frame3(f.origin, f.rotation);
    changed();
}

void Frame::set_origin(const glm::vec3& p)
{
    frame_ = frame3(p, frame_.rotation);
    changed();
}

void Frame::set_rotation(const glm::quat& q)
{
    frame_ = frame3(frame_.origin, q);
    changed();
}

void Frame::move_origin(const glm::vec3& d)
{
    frame_ = frame3(frame_.origin + d, frame_.rotation);
    changed();
}

// `d` stands on the left, so it turns the frame about the parent's axes, after the present
// rotation. Normalising keeps many small moves from drifting off unit length.
void Frame::move_rotation(const glm::quat& d)
{
    frame_ = frame3(frame_.origin, geometry::normalised_or_identity(d * frame_.rotation));
    changed();
}

void Frame::set_scale(const glm::vec3& s)
{
    ASSUMPTION(invertible_component(s.x) && invertible_component(s.y) && invertible_component(s.z));
    // A scale close to 1 is stored as no scale, which spares the matrices a multiplication. If
    // there was none before, nothing changes and no one is told.
    if (geometry::equal_within(s.x, 1.0f) && geometry::equal_within(s.y, 1.0f) && geometry::equal_within(s.z, 1.0f)) {
        if (!scale_)
            return;
        scale_.reset();
    } else {
        scale_ = s;
    }
    changed();
}

void Frame::set_position_in_world_space(const glm::vec3& p)
{
    set_origin(parent_ ? parent_->transform_position_in(p) : p);
}

// The sum is formed in world space and then taken into the parent's space. Under an unrotated
// parent scaled by 2, moving by (2, 0, 0) shifts the local origin by (1, 0, 0).
void Frame::move_position_in_world_space(const glm::vec3& d)
{
    const glm::vec3 target = position_in_world_space() + d;
    set_position_in_world_space(target);
}

// Solves parent * local = q for the local rotation. The conjugate is the inverse only for a unit
// quaternion, so the parent's rotation is normalised first.
void Frame::set_rotation_in_world_space(const glm::quat& q)
{
    // The parent's world rotation, not the rotation part of its `in`: that block carries the
    // inverse of every scale above and is no rotation under a scaled parent.
    if (parent_)
        set_rotation(glm::conjugate(geometry::normalised_or_identity(parent_->rotation_in_world_space())) * q);
    else
        set_rotation(q);
}

// With `d` on the left the turn is about the world axes, whatever the parent's rotation.
void Frame::move_rotation_in_world_space(const glm::quat& d)
{
    const glm::quat target = d * rotation_in_world_space();
    set_rotation_in_world_space(target);
}

void Frame::set_scale_in_world_space(const glm::vec3& s)
{
    // Divided per component: a wanted 4 under a parent with world scale 2 gives a local 2.
    // set_scale then checks the quotient, not the value passed in.
    set_scale(parent_ ? s / parent_->scale_in_world_space() : s);
}

void Frame::check_acyclic(const Frame* candidate) const
{
    // Tested apart from the walk, because a frame without children returns below before any walk
    // could notice that it is its own parent.
    ASSUMPTION(candidate != this);
    // Only a frame below this one could close a cycle; a hierarchy built from the top down
    // has none below its newest frame, so it costs no walk per frame.
    if (children_ == 0)
        return;
    bool cycle = false;
    for (const Frame* above = candidate; above && !cycle; above = above->parent_)
        cycle = above == this;
    ASSUMPTION(!cycle);
}

// Returns whether the parent changed, and leaves it to the caller to call changed(). A parent must
// live in another folder than the frame.
bool Frame::set_parent(ContextItem* item)
{
    ASSUMPTION(item == nullptr || item->folder() != folder());
    if (item == static_cast<ContextItem*>(parent_))
        return false;
    // Comes before any change, so a refused cycle leaves the old parent, its child count and the
    // subscription in place.
    check_acyclic(dynamic_cast<Frame*>(item));
    if (parent_) {
        parent_->unregister_on_content_changed(this);
        --parent_->children_;
    }
    parent_ = dynamic_cast<Frame*>(item);
    // A target that is not a Frame casts to null and fails here.
    INVARIANT(item == nullptr || parent_ != nullptr);
    if (parent_) {
        // Counted first: a count too high only costs a walk, one too low would miss a cycle.
        ++parent_->children_;
        parent_->register_on_content_changed(this);
    }
    return true;
}

// The frame must already be in a folder, since the holder is used without a null test.
// Subscriptions to an earlier folder are dropped first.
void Frame::initialize()
{
    leave_folder();
    Folder* holder = folder();
    holder->register_on_link_inserted(this);
    holder->register_on_link_erase(this);
    // Extraction and moves do not release an item; the file-erase notice that precedes them
    // is the frame's cue to let go of this folder.
    holder->register_on_file_erase(this);
    // Remembered because folder() may name another folder, or none, by the time the frame has to
    // unsubscribe.
    watched_folder_ = holder;
    // A link that was in the folder before the frame is not announced to it, so it is handled here
    // as if just inserted.
    if (Link* link = holder->find<Link>(parent_link_name))
        on_link_inserted(holder, link);
}

void Frame::release() { leave_folder(); }

// May be called repeatedly: without a watched folder it does nothing. initialize, release and
// on_file_erase all rely on this.
void Frame::leave_folder()
{
    if (!watched_folder_)
        return;
    Folder* holder = watched_folder_;
    // Cleared before the unsubscribing, so a nested call returns at once and nothing is
    // unregistered twice.
    watched_folder_ = nullptr;
    holder->unregister_on_link_inserted(this);
    holder->unregister_on_link_erase(this);
    holder->unregister_on_file_erase(this);
    if (watched_link_) {
        watched_link_->unregister_on_target_changed(this);
        watched_link_ = nullptr;
    }
    // The local frame is not recomputed, so without its parent the frame's local values become its
    // world values.
    if (set_parent(nullptr))
        changed();
}

void Frame::on_file_erase(Folder* holder, File* item)
{
    // The folder reports the erasure of other files as well; only the frame's own matters.
    if (item == this && holder == watched_folder_)
        leave_folder();
}

void Frame::on_link_inserted(Folder* holder, Link* link)
{
    ASSUMPTION(holder == folder());
    if (link->name() != parent_link_name)
        return;
    ASSUMPTION(link->folder() == folder());
    // A copied folder announces its copied link after the copied frame has already found it
    // in initialize: follow it once.
    if (watched_link_ == link)
        return;
    // The frame follows one link at a time, so the former one is released before the new one takes
    // its place.
    if (watched_link_)
        watched_link_->unregister_on_target_changed(this);
    link->register_on_target_changed(this);
    watched_link_ = link;
    // A link without a target gives null here, which leaves the frame without a parent.
    if (set_parent(link->target()))
        changed();
}

void Frame::on_link_erase(Folder* holder, Link* link)
{
    ASSUMPTION(holder == folder());
    if (link->name() != parent_link_name)
        return;
    // Unregister only from the link actually being watched; set_target's counterpart for handlers
    // fails on one that is not registered.
    if (watched_link_ == link) {
        link->unregister_on_target_changed(this);
        watched_link_ = nullptr;
    }
    if (set_parent(nullptr))
        changed();
}

// The sender is expected to be the parent, a Frame of the same name in another folder. changed()
// passes the notice on to this frame's own children if it had anything cached.
void Frame::on_content_changed(File* file)
{
    ASSUMPTION(file->folder() != folder() && file->name() == name() && dynamic_cast<Frame*>(file) != nullptr);
    changed();
}

// Covers retargeting and clearing alike: a null target removes the parent, and an unchanged one
// causes no notice.
void Frame::on_target_changed(Link* link)
{
    ASSUMPTION(link->folder() == folder() && link->name() == parent_link_name);
    if (set_parent(link->target()))
        changed();
}

ContextItem* Frame::clone() { return new Frame(*this); }

namespace {

void write_basis(Arguments& arguments, const basis3& b)
{
    auto& axes = slot_value<ValueARRAY>(arguments, 0);
    // The slot may still hold the axes of an earlier call, so it is emptied before the three are
    // added.
    axes.clear();
    axes.push_back(make_value(b.x));
    axes.push_back(make_value(b.y));
    axes.push_back(make_value(b.z));
}

} // namespace

void Frame::register_functions()
{
    File::register_functions();
    // Slot 0 carries the result of each getter. The stored functions capture `this`, so they read
    // the current state at each call.
    auto getter = [this](const char* name, Type type, auto read) {
        register_function(Function{name, {type}, true, [read](Arguments& arguments) { read(arguments); }});
    };
    getter("frame", Type::OBJECT, [this](Arguments& arguments) {
        auto& members = slot_value<ValueOBJECT>(arguments, 0);
        members.clear();
        members["origin"] = make_value(frame_.origin);
        members["rotation"] = make_value(frame_.rotation);
    });
    getter("rotation", Type::QUAT, [this](Arguments& a) { slot_value<ValueQUAT>(a, 0) = rotation(); });
    getter("basis", Type::ARRAY, [this](Arguments& a) { write_basis(a, basis()); });
    getter("origin", Type::VEC3, [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = origin(); });
    getter("scale", Type::VEC3, [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = scale(); });
    getter("rotation_in_world_space", Type::QUAT,
           [this](Arguments& a) { slot_value<ValueQUAT>(a, 0) = rotation_in_world_space(); });
    getter("basis_in_world_space", Type::ARRAY, [this](Arguments& a) { write_basis(a, basis_in_world_space()); });
    getter("position_in_world_space", Type::VEC3,
           [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = position_in_world_space(); });
    getter("scale_in_world_space", Type::VEC3,
           [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = scale_in_world_space(); });
    getter("in", Type::MAT4X4, [this](Arguments& a) { slot_value<ValueMAT4X4>(a, 0) = in(); });
    getter("out", Type::MAT4X4, [this](Arguments& a) { slot_value<ValueMAT4X4>(a, 0) = out(); });
    getter("parent", Type::ITEM, [this](Arguments& a) { slot<ValueITEM>(a, 0).set(parent_); });

    // Both members are checked for presence and type before set_frame runs, so a malformed object
    // changes nothing.
    register_function(Function{"set_frame", {Type::OBJECT}, false, [this](Arguments& arguments) {
                                   const auto& members = slot_value<ValueOBJECT>(arguments, 0);
                                   auto origin = members.find("origin");
                                   if (origin == members.end() || !value_cast<ValueVEC3>(origin->second))
                                       throw TypeError("new_frame object doesn't contain vec3 origin.");
                                   auto rotation = members.find("rotation");
                                   if (rotation == members.end() || !value_cast<ValueQUAT>(rotation->second))
                                       throw TypeError("new_frame object doesn't contain quat rotation.");
                                   set_frame(frame3(value_cast<ValueVEC3>(origin->second)->value,
                                                    value_cast<ValueQUAT>(rotation->second)->value));
                               }});
    // The setters go through the public methods, so reflected callers get the same scale check,
    // cache clearing and notices.
    auto setter = [this](const char* name, Type type, auto write) {
        register_function(Function{name, {type}, false, [write](Arguments& arguments) { write(arguments); }});
    };
    setter("set_scale", Type::VEC3, [this](Arguments& a) { set_scale(slot_value<ValueVEC3>(a, 0)); });
    setter("set_uniform_scale", Type::FLOAT, [this](Arguments& a) { set_uniform_scale(slot_value<ValueFLOAT>(a, 0)); });
    setter("set_origin", Type::VEC3, [this](Arguments& a) { set_origin(slot_value<ValueVEC3>(a, 0)); });
    setter("set_rotation", Type::QUAT, [this](Arguments& a) { set_rotation(slot_value<ValueQUAT>(a, 0)); });
    setter("move_origin", Type::VEC3, [this](Arguments& a) { move_origin(slot_value<ValueVEC3>(a, 0)); });
    setter("move_rotation", Type::QUAT, [this](Arguments& a) { move_rotation(slot_value<ValueQUAT>(a, 0)); });
    setter("set_position_in_world_space", Type::VEC3,
           [this](Arguments& a) { set_position_in_world_space(slot_value<ValueVEC3>(a, 0)); });
    setter("move_position_in_world_space", Type::VEC3,
           [this](Arguments& a) { move_position_in_world_space(slot_value<ValueVEC3>(a, 0)); });
    setter("set_rotation_in_world_space", Type::QUAT,
           [this](Arguments& a) { set_rotation_in_world_space(slot_value<ValueQUAT>(a, 0)); });
    setter("move_rotation_in_world_space", Type::QUAT,
           [this](Arguments& a) { move_rotation_in_world_space(slot_value<ValueQUAT>(a, 0)); });
    setter("set_scale_in_world_space", Type::VEC3,
           [this](Arguments& a) { set_scale_in_world_space(slot_value<ValueVEC3>(a, 0)); });

    // Slot 0 is the result and slot 1 the input, so a caller passes two vectors although the
    // transform takes one.
    auto transform = [this](const char* name, auto apply) {
        register_function(Function{name, {Type::VEC3, Type::VEC3}, true, [apply](Arguments& arguments) {
                                       // A vector without the input slot must not read the result as input.
                                       require_slots(arguments, 2);
                                       const glm::vec3 input = slot_value<ValueVEC3>(arguments, 1);
                                       slot_value<ValueVEC3>(arguments, 0) = apply(input);
                                   }});
    };
    transform("transform_position_in", [this](const glm::vec3& p) { return transform_position_in(p); });
    transform("transform_direction_in", [this](const glm::vec3& d) { return transform_direction_in(d); });
    transform("transform_position_out", [this](const glm::vec3& p) { return transform_position_out(p); });
    transform("transform_direction_out", [this](const glm::vec3& d) { return transform_direction_out(d); });
}

void __com__reflection__detail__frame_register_constructors()
{
    register_constructor(Constructor{
        "com::Frame", {}, [](const Arguments&) { return std::unique_ptr<ContextItem>(std::make_unique<Frame>()); }});
}

} // namespace com
