/*
 * Checks frames: local origin, rotation and scale, the world values derived through parents, and
 * the caches behind them. The fixture builds a chain of three frames, where a link beside a frame
 * names its parent, and most tests then change links, folders or local values and read world data
 * back. Recorders count announcements, which a frame makes when it drops cached data, so reads
 * such as out() come before changes on purpose: they fill the caches. The last tests call the same
 * operations through the reflected function table.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/reflection/function.hpp"
#include "helpers.hpp"
#include "utils/assumptions.hpp"

namespace {

using com::Folder;
using com::Frame;
using com::Link;
using items_test::expect_identity;
using items_test::expect_near;
using items_test::expect_same_rotation;
using items_test::Recorder;
namespace R = com::Reflection;

// The axis may have any length except zero. It is normalised here because angleAxis gives a unit
// quaternion just for a unit axis, and set_rotation refuses rotations that are not close to unit
// length.
glm::quat turn(float degrees, const glm::vec3& axis)
{
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// Compares the source file and the end of the message but not what stands between them, so the
// test does not depend on the text inside the brackets. An exception that is not a logic_error
// passes through and fails the test.
template <typename Action>
void expect_failure_text(Action action, const std::string& tail)
{
    try {
        action();
        ADD_FAILURE() << "no failure";
    } catch (const std::logic_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("com/src/frame.cpp["), std::string::npos) << text;
        EXPECT_TRUE(text.ends_with(tail)) << text;
    }
}

// Folders a, b, c with one frame each; b's frame is parented to a's, c's to b's.
class Frames : public items_test::Tree {
protected:
    // The frames are made before the links that point to them. Here b's and c's frames are already
    // in place when their link arrives; ParentLinkPlacedBeforeTheFrame covers the opposite order.
    Frames()
    {
        a = root.push_back<Folder>("a");
        b = root.push_back<Folder>("b");
        c = root.push_back<Folder>("c");
        fa = a->push_back<Frame>();
        fb = b->push_back<Frame>();
        fc = c->push_back<Frame>();
        b->push_back<Link>(Frame::parent_link_name, fa);
        c->push_back<Link>(Frame::parent_link_name, fb);
    }

    Folder* a = nullptr;
    Folder* b = nullptr;
    Folder* c = nullptr;
    Frame* fa = nullptr;
    Frame* fb = nullptr;
    Frame* fc = nullptr;
};

TEST(Frame, DefaultIsNamedFrameAtTheOrigin)
{
    Frame frame;
    EXPECT_EQ(frame.name(), "frame");
    EXPECT_EQ(frame.origin(), glm::vec3(0));
    // The glm constructor takes w first, so this is the identity rotation.
    EXPECT_EQ(frame.rotation(), glm::quat(1, 0, 0, 0));
    EXPECT_EQ(frame.scale(), glm::vec3(1));
    EXPECT_EQ(frame.parent(), nullptr);
    EXPECT_EQ(frame.x_axis(), glm::vec3(1, 0, 0));
    EXPECT_EQ(frame.z_axis(), glm::vec3(0, 0, 1));
}

TEST(Frame, ScaleNearOneIsNotStored)
{
    Frame frame;
    // Fills the caches, so that a dropped cache would be announced. Without this read a count of 0
    // below would prove nothing.
    frame.out();
    Recorder recorder(&frame);
    frame.set_scale(glm::vec3(1, 1, 1.000005f));
    EXPECT_EQ(recorder.count, 0); // nothing stored, nothing dropped, nothing announced
    frame.set_uniform_scale(2.0f);
    EXPECT_EQ(frame.scale(), glm::vec3(2));
    EXPECT_EQ(recorder.count, 1);
    // Fills the caches again. Otherwise removing the stored scale would find nothing to drop and
    // the count would stay at 1.
    frame.out();
    frame.set_scale(glm::vec3(1, 1, 1.000005f));
    EXPECT_EQ(frame.scale(), glm::vec3(1, 1, 1)); // exactly one
    EXPECT_EQ(recorder.count, 2);                 // storing 2 and removing it
}

TEST(Frame, RefusesScalesWithoutInverse)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero, NaN and infinity have no usable inverse. The last case is not zero, but 1 / 1e-39 is
    // 1e39, beyond the largest float of about 3.4e38, so its inverse overflows to infinity.
    for (glm::vec3 s : {glm::vec3(0, 1, 1), glm::vec3(2, 2, 0), glm::vec3(nan, 1, 1), glm::vec3(1, inf, 1),
                        glm::vec3(1e-39f, 1, 1)}) {
        Frame frame;
        frame.set_uniform_scale(3.0f);
        EXPECT_THROW(frame.set_scale(s), assumption_failure) << s.x << " " << s.y << " " << s.z;
        // A refused scale leaves the stored one as it was.
        EXPECT_EQ(frame.scale(), glm::vec3(3));
        EXPECT_THROW(frame.set_uniform_scale(0.0f), assumption_failure);
    }
    // A negative scale is accepted: it mirrors, but it can be inverted.
    Frame mirrored;
    mirrored.set_scale(glm::vec3(-1, 1, 1));
    expect_identity(mirrored.in() * mirrored.out());
}

TEST(Frame, AnnouncesOnlyWhenSomethingWasCached)
{
    Frame frame;
    Recorder recorder(&frame);
    frame.move_origin(glm::vec3(1, 0, 0));
    frame.set_rotation(turn(30, {0, 0, 1}));
    // Both changes were made before anything had been computed, so there was no cached data to
    // drop and nobody was told.
    EXPECT_EQ(recorder.count, 0);
    frame.out();
    frame.move_origin(glm::vec3(1, 0, 0));
    EXPECT_EQ(recorder.count, 1);
    frame.move_origin(glm::vec3(1, 0, 0));
    EXPECT_EQ(recorder.count, 1); // the first move emptied the caches
    // Reading the basis is enough to have something cached, so the next setter announces again.
    frame.basis();
    frame.set_origin(frame.origin()); // an equal value is a change all the same
    EXPECT_EQ(recorder.count, 2);
}

TEST(Frame, SettersGoThroughTheUnitRotationCheck)
{
    Frame frame;
    frame.set_origin(glm::vec3(4, 5, 6));
    EXPECT_THROW(frame.set_rotation(glm::quat(2, 0, 0, 0)), assumption_failure);
    // Unlike set_rotation, move_rotation normalises its result instead of refusing it.
    frame.move_rotation(glm::quat(0, 0, 0, 0)); // no length: normalises to the identity
    EXPECT_EQ(frame.rotation(), glm::quat(1, 0, 0, 0));
    frame3 tampered;
    tampered.rotation = glm::quat(0.5f, 0, 0, 0); // the fields are open; set_frame checks again
    EXPECT_THROW(frame.set_frame(tampered), assumption_failure);
    // The refused set_frame changed neither part: origin and rotation are those from before the
    // call.
    EXPECT_EQ(frame.origin(), glm::vec3(4, 5, 6));
    EXPECT_EQ(frame.rotation(), glm::quat(1, 0, 0, 0));
}

TEST(Frame, BasisOfAnAcceptedNonUnitRotation)
{
    // Squared length 1.000008: frame3 takes it; its raw matrix columns would fail basis3.
    Frame frame;
    frame.set_rotation(turn(90, {0, 0, 1}) * 1.000004f);
    // A quarter turn about z takes x to y and y to -x. The axes come out at unit length within the
    // tolerance although the rotation itself is slightly too long.
    expect_near(frame.x_axis(), glm::vec3(0, 1, 0), 1e-5f);
    expect_near(frame.y_axis(), glm::vec3(-1, 0, 0), 1e-5f);
    expect_identity(frame.in() * frame.out());
    expect_near(frame.basis_in_world_space().z, glm::vec3(0, 0, 1));
}

TEST_F(Frames, InInvertsOutForEveryCombination)
{
    struct Case {
        bool scaled_top, scaled_middle, scaled_bottom;
    };
    // No scale, a scale at one level at a time, then scales at all three levels.
    const Case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {false, false, true}, {true, true, true}};
    for (const Case& k : cases) {
        fa->set_frame(frame3(glm::vec3(1, 2, 3), turn(40, {1, 1, 0})));
        fb->set_frame(frame3(glm::vec3(-2, 0.5f, 1), turn(-75, {0, 1, 2})));
        fc->set_frame(frame3(glm::vec3(0, 0, 4), turn(120, {3, -1, 1})));
        // The frames are reused from case to case, so an unscaled level must be set back to one
        // here, or the scale of an earlier case would stay.
        fa->set_scale(k.scaled_top ? glm::vec3(2, 0.5f, 3) : glm::vec3(1));
        fb->set_scale(k.scaled_middle ? glm::vec3(1.5f) : glm::vec3(1));
        fc->set_scale(k.scaled_bottom ? glm::vec3(0.25f, 4, 1) : glm::vec3(1));
        for (Frame* f : {fa, fb, fc})
            expect_identity(f->in() * f->out(), 1e-4f);
        const glm::vec3 p(0.3f, -7, 2);
        expect_near(fc->transform_position_out(fc->transform_position_in(p)), p, 1e-4f);
        // The chain composes: c's out is a's out after b's local and c's local placement.
        expect_near(fc->transform_position_out(glm::vec3(0)), fb->transform_position_out(fc->origin()), 1e-4f);
        // A frame's world position is where its own zero point lands, so both ways of asking must
        // agree.
        expect_near(fc->position_in_world_space(), fc->transform_position_out(glm::vec3(0)), 1e-4f);
    }
}

TEST_F(Frames, WorldData)
{
    fa->set_frame(frame3(glm::vec3(10, 0, 0), turn(90, {0, 0, 1})));
    fa->set_scale(glm::vec3(2, 3, 4));
    // The world position expected below: (1, 0, 0) scaled by a's (2, 3, 4) gives (2, 0, 0), the
    // quarter turn about z makes it (0, 2, 0), and a's origin moves it to (10, 2, 0).
    fb->set_origin(glm::vec3(1, 0, 0));
    fb->set_scale(glm::vec3(0.5f));
    EXPECT_EQ(fb->parent(), fa);
    // The parent's scale applies to the child's origin, then its rotation and position.
    expect_near(fb->position_in_world_space(), glm::vec3(10, 2, 0));
    expect_same_rotation(fb->rotation_in_world_space(), fa->rotation());
    // Component by component: (2, 3, 4) times 0.5 is (1, 1.5, 2).
    expect_near(fb->scale_in_world_space(), glm::vec3(1, 1.5f, 2));
    // The basis carries the rotation alone: the axis has length 1 despite the scales.
    expect_near(fb->basis_in_world_space().x, glm::vec3(0, 1, 0));
    // Directions take rotation and scale, not the origin, and are not renormalised.
    expect_near(fa->transform_direction_out(glm::vec3(1, 0, 0)), glm::vec3(0, 2, 0));
    // The direction (0, 2, 0) from above plus a's origin (10, 0, 0).
    expect_near(fa->transform_position_out(glm::vec3(1, 0, 0)), glm::vec3(10, 2, 0));
}

TEST_F(Frames, WorldSettersLandWhereAsked)
{
    fa->set_frame(frame3(glm::vec3(3, -1, 2), turn(50, {1, 2, 3})));
    fa->set_scale(glm::vec3(2, 0.5f, 3)); // a non-uniform scale above the frame that moves
    fb->set_frame(frame3(glm::vec3(1, 1, 0), turn(-20, {0, 1, 0})));
    fb->set_uniform_scale(1.5f);

    // The setter has to undo everything above c, including a's uneven scale, to find the local
    // origin that lands on this point.
    fc->set_position_in_world_space(glm::vec3(5, 6, 7));
    expect_near(fc->position_in_world_space(), glm::vec3(5, 6, 7), 1e-4f);
    // The step is taken along world axes, not c's or b's: (5, 6, 7) plus (1, 0, -1) is (6, 6, 6).
    fc->move_position_in_world_space(glm::vec3(1, 0, -1));
    expect_near(fc->position_in_world_space(), glm::vec3(6, 6, 6), 1e-4f);

    const glm::quat wanted = turn(33, {2, -1, 5});
    fc->set_rotation_in_world_space(wanted);
    expect_same_rotation(fc->rotation_in_world_space(), wanted);
    fc->move_rotation_in_world_space(turn(10, {0, 0, 1}));
    // The extra turn stands on the left, so it acts in world space after the rotation that was
    // there.
    expect_same_rotation(fc->rotation_in_world_space(), turn(10, {0, 0, 1}) * wanted);

    fc->set_scale_in_world_space(glm::vec3(1, 2, 3));
    expect_near(fc->scale_in_world_space(), glm::vec3(1, 2, 3), 1e-5f);
}

TEST_F(Frames, MoveRotationAppliesTheTurnFirst)
{
    fa->set_rotation(turn(90, {0, 0, 1}));
    fa->move_rotation(turn(90, {1, 0, 0}));
    // The new turn is the left factor. In glm the right factor acts on a vector first, so the old
    // turn about z applies and then the one about x.
    expect_same_rotation(fa->rotation(), turn(90, {1, 0, 0}) * turn(90, {0, 0, 1}));
    // Cancels the turn about x, which works because rotate multiplies on the left as well. On the
    // right it would leave a quarter turn about the negative y axis instead.
    fa->rotate(turn(-90, {1, 0, 0}));
    expect_same_rotation(fa->rotation(), turn(90, {0, 0, 1}));
    fa->translate(glm::vec3(1, 2, 3));
    fa->translate(glm::vec3(1, 0, 0));
    EXPECT_EQ(fa->origin(), glm::vec3(2, 2, 3));
}

TEST_F(Frames, ParentChangesPropagateThroughCachedFramesOnly)
{
    Recorder on_b(fb);
    Recorder on_c(fc);
    fc->out(); // fills b's and a's on the way
    fa->move_origin(glm::vec3(1, 0, 0));
    EXPECT_EQ(on_b.count, 1);
    EXPECT_EQ(on_c.count, 1);
    // This read also fills the caches of c and its parents again, which is why the next move of a
    // is announced a second time.
    expect_near(fc->position_in_world_space(), glm::vec3(1, 0, 0));
    fa->move_origin(glm::vec3(1, 0, 0));
    EXPECT_EQ(on_b.count, 2);
    EXPECT_EQ(on_c.count, 2);
    expect_near(fc->position_in_world_space(), glm::vec3(2, 0, 0));
    fb->move_origin(glm::vec3(0, 1, 0)); // empties b and c; a keeps its data
    EXPECT_EQ(on_b.count, 3);
    EXPECT_EQ(on_c.count, 3);
    // Fills b but not c, so the two counts part at the next move of a.
    fb->out();
    fa->move_origin(glm::vec3(1, 0, 0)); // c holds nothing: it drops nothing and tells nobody
    EXPECT_EQ(on_b.count, 4);
    EXPECT_EQ(on_c.count, 3);
}

TEST_F(Frames, ParentLinkPlacedBeforeTheFrame)
{
    // The link is in the folder before the frame, so no insertion is left to hear about: the frame
    // has to look for an existing link when it enters.
    Folder* d = root.push_back<Folder>("d");
    d->push_back<Link>(Frame::parent_link_name, fa);
    fa->set_origin(glm::vec3(0, 0, 9));
    Frame* fd = d->push_back<Frame>();
    EXPECT_EQ(fd->parent(), fa);
    expect_near(fd->position_in_world_space(), glm::vec3(0, 0, 9));
}

TEST_F(Frames, ErasingTheLinkMakesWorldEqualLocal)
{
    fa->set_frame(frame3(glm::vec3(5, 5, 5), turn(45, {0, 1, 0})));
    fb->set_frame(frame3(glm::vec3(1, 2, 3), turn(10, {1, 0, 0})));
    Recorder on_b(fb);
    fb->out();
    b->erase(Frame::parent_link_name);
    EXPECT_EQ(fb->parent(), nullptr);
    EXPECT_EQ(on_b.count, 1);
    // Compared exactly: without a parent the world values are the local ones, with no arithmetic
    // that could round.
    EXPECT_EQ(fb->position_in_world_space(), fb->origin());
    EXPECT_EQ(fb->rotation_in_world_space(), fb->rotation());
    // A child listens to its parent's content changes. Losing the parent must end that, or a would
    // keep a pointer to a frame that no longer follows it.
    EXPECT_TRUE(fa->registered_on_content_changed().empty());
}

TEST_F(Frames, RetargetingTheParentLink)
{
    Link* link = c->find<Link>(Frame::parent_link_name);
    link->set_target(fa);
    EXPECT_EQ(fc->parent(), fa);
    // c was b's one listener, so b's list is empty once c follows a.
    EXPECT_TRUE(fb->registered_on_content_changed().empty());

    com::File* plain = a->push_back<com::File>("plain");
    expect_failure_text([&] { link->set_target(plain); },
                        "{com::Frame::set_parent::<lambda_2>::operator ()} : Invariant failure.");
    EXPECT_EQ(fc->parent(), nullptr); // the old parent was already dropped
    // c has left a's list too, and b, which was not touched, remains.
    EXPECT_EQ(fa->registered_on_content_changed(), std::vector<com::ContextItem*>{fb});

    // A frame cannot parent itself.
    expect_failure_text([&] { link->set_target(fc); },
                        "{com::Frame::set_parent::<lambda_1>::operator ()} : Assumption failure.");
    link->set_target(nullptr);
    EXPECT_EQ(fc->parent(), nullptr);
}

TEST_F(Frames, RefusesParentCycles)
{
    Link* link = a->push_back<Link>(Frame::parent_link_name, nullptr);
    // c already hangs below a through b, so making c the parent of a would close the ring a, c, b,
    // a.
    EXPECT_THROW(link->set_target(fc), assumption_failure);
    EXPECT_EQ(fa->parent(), nullptr);
    fa->set_origin(glm::vec3(1, 2, 3));
    // The world position climbs from c through b to a. It can end there because the refused link
    // did not become a's parent.
    expect_near(fc->position_in_world_space(), glm::vec3(1, 2, 3));
    link->set_target(nullptr);
}

// A deep hierarchy built from the top down checks no chain per frame, yet a cycle closed at
// its bottom is refused, and one whose chain was cut below the top is allowed.
TEST_F(Frames, DeepHierarchiesStillRefuseEveryCycle)
{
    // Adds 3000 frames below c. Each new folder gets its link before its frame, so the frame finds
    // its parent on entering. The last entries of chain and holders are the deepest frame and its
    // folder.
    constexpr int depth = 3000;
    std::vector<Frame*> chain{fc};
    std::vector<Folder*> holders{c};
    for (int level = 0; level < depth; ++level) {
        Folder* holder = holders.back()->push_back<Folder>("below");
        holder->push_back<Link>(Frame::parent_link_name, chain.back());
        chain.push_back(holder->push_back<Frame>());
        holders.push_back(holder);
    }
    Link* top_link = a->push_back<Link>(Frame::parent_link_name, nullptr);
    EXPECT_THROW(top_link->set_target(chain.back()), assumption_failure);
    // A target halfway down closes a cycle just as the bottom one does: chain[1500] reaches c
    // after 1500 steps, b after 1501 and a after 1502.
    EXPECT_THROW(top_link->set_target(chain[depth / 2]), assumption_failure);
    EXPECT_EQ(fa->parent(), nullptr);
    // Cut b from a: the chain below no longer reaches a, so a may hang below its bottom.
    b->erase(Frame::parent_link_name);
    // The chain upwards now ends at b, so it no longer contains a and may become a's parent line.
    EXPECT_NO_THROW(top_link->set_target(chain.back()));
    EXPECT_EQ(fa->parent(), chain.back());
    // b's frame now has nothing above it but a's chain below it: b below a would close it.
    Link* b_link = b->push_back<Link>(Frame::parent_link_name, nullptr);
    EXPECT_THROW(b_link->set_target(fa), assumption_failure);
    EXPECT_EQ(fb->parent(), nullptr);
    // The refused target stays on the link; clearing it and a's parent opens the way.
    b_link->set_target(nullptr);
    top_link->set_target(nullptr);
    // With a's own parent cleared, a is at the top again and b can return to its first place below
    // it.
    EXPECT_NO_THROW(b_link->set_target(fa));
    EXPECT_EQ(fb->parent(), fa);
}

TEST_F(Frames, MovingWithinItsFolder)
{
    // The frame is taken out and put back: it must follow the folder again, not fail on a
    // second subscription.
    b->push_back<com::File>("after");
    // Moves the frame behind the plain file, which takes it out of the folder's list and puts it
    // in again.
    b->move_back(fb);
    EXPECT_EQ(b->items().back(), fb);
    EXPECT_EQ(fb->parent(), fa);
    // Exactly one handler: the old subscription ended when the frame left, and a new one was made
    // when it came back.
    EXPECT_EQ(b->registered_folder_handlers(Folder::link_inserted_kind).size(), 1u);
    fa->set_origin(glm::vec3(0, 3, 0));
    expect_near(fb->position_in_world_space(), glm::vec3(0, 3, 0));
    b->erase(Frame::parent_link_name);
    EXPECT_EQ(fb->parent(), nullptr);
}

TEST_F(Frames, MovingToAnotherFolderDropsTheOldParent)
{
    Folder* e = root.push_back<Folder>("e");
    Frame* fe = e->push_back<Frame>();
    Folder* d = root.push_back<Folder>("d");
    d->push_back<Link>(Frame::parent_link_name, fe);
    fa->set_origin(glm::vec3(1, 0, 0));
    fe->set_origin(glm::vec3(0, 0, 7));
    Recorder on_b(fb);
    // Fills b's caches so that the change of parent has something to drop and is announced.
    fb->out();
    d->move_back(fb);
    EXPECT_EQ(fb->folder(), d);
    EXPECT_EQ(fb->parent(), fe);
    // Leaving a and attaching to e's frame together give one announcement, since the first drop
    // leaves nothing for the second.
    EXPECT_EQ(on_b.count, 1);
    // The read fills the caches again. If b still followed a or the old link, the changes below
    // would drop them and raise the count.
    expect_near(fb->position_in_world_space(), glm::vec3(0, 0, 7));
    EXPECT_TRUE(fa->registered_on_content_changed().empty());
    // A handler left in b would still call the frame for changes in a folder it has moved out of.
    for (int kind : {Folder::link_inserted_kind, Folder::link_erase_kind, Folder::file_erase_kind})
        EXPECT_TRUE(b->registered_folder_handlers(kind).empty()) << kind;
    // Changes of the old folder's link no longer reach the frame.
    b->find<Link>(Frame::parent_link_name)->set_target(nullptr);
    EXPECT_EQ(fb->parent(), fe);
    fa->move_origin(glm::vec3(1, 0, 0));
    EXPECT_EQ(on_b.count, 1);
}

TEST_F(Frames, ExtractedFrameLetsGo)
{
    fb->out();
    // Extraction hands the item over without destroying it, so the unique_ptr owns it. fb points
    // to the same object and must not be used after the reset at the end.
    std::unique_ptr<com::ContextItem> taken(b->extract(Frame::default_name));
    ASSERT_EQ(taken.get(), fb);
    EXPECT_EQ(fb->parent(), nullptr);
    EXPECT_TRUE(fa->registered_on_content_changed().empty());
    EXPECT_TRUE(b->registered_folder_handlers(Folder::link_inserted_kind).empty());
    // c still follows the extracted frame through its link; detach it before b's frame goes.
    c->erase(Frame::parent_link_name);
    taken.reset();
}

TEST_F(Frames, ErasingAParentUnparentsItsChildren)
{
    fb->out();
    a->erase(Frame::default_name);
    EXPECT_EQ(fb->parent(), nullptr);
    // Losing a parent touches the direct child alone: c still follows b.
    EXPECT_EQ(c->find<Frame>(Frame::default_name)->parent(), fb);
}

TEST_F(Frames, CloneStartsWithoutParent)
{
    fb->set_frame(frame3(glm::vec3(1, 2, 3), turn(30, {0, 0, 1})));
    fb->set_uniform_scale(2.0f);
    // The clone belongs to no folder, so there is no link beside it to give it a parent. The
    // unique_ptr owns it until release passes it to folder d.
    std::unique_ptr<com::ContextItem> copy(fb->clone());
    auto* frame = dynamic_cast<Frame*>(copy.get());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->parent(), nullptr);
    EXPECT_EQ(frame->origin(), fb->origin());
    EXPECT_EQ(frame->scale(), glm::vec3(2));
    Folder* d = root.push_back<Folder>("d");
    d->push_back<Link>(Frame::parent_link_name, fa);
    d->push_back(copy.release());
    // Entering a folder that has a parent link attaches the clone like any other frame.
    EXPECT_EQ(frame->parent(), fa);
}

TEST_F(Frames, CopiedFolderFollowsItsCopiedLink)
{
    fb->set_origin(glm::vec3(0, 1, 0));
    fa->set_origin(glm::vec3(3, 0, 0));
    auto* copy = dynamic_cast<Folder*>(root.copy_back(b, "b2"));
    ASSERT_NE(copy, nullptr);
    Frame* copied = copy->find<Frame>(Frame::default_name);
    ASSERT_NE(copied, nullptr);
    // The copied link still points at the original a, which lies outside the copied folder.
    EXPECT_EQ(copied->parent(), fa);
    expect_near(copied->position_in_world_space(), glm::vec3(3, 1, 0));
    fa->move_origin(glm::vec3(1, 0, 0));
    // a now stands at (4, 0, 0), and the copy's own origin adds (0, 1, 0).
    expect_near(copied->position_in_world_space(), glm::vec3(4, 1, 0));
}

TEST_F(Frames, ReflectedQueries)
{
    fb->set_origin(glm::vec3(1, 2, 3));
    auto& table = fb->functions();
    for (const char* name : {"frame",
                             "rotation",
                             "basis",
                             "origin",
                             "scale",
                             "rotation_in_world_space",
                             "basis_in_world_space",
                             "position_in_world_space",
                             "scale_in_world_space",
                             "in",
                             "out",
                             "parent",
                             "set_frame",
                             "set_scale",
                             "set_uniform_scale",
                             "set_origin",
                             "set_rotation",
                             "move_origin",
                             "move_rotation",
                             "set_position_in_world_space",
                             "move_position_in_world_space",
                             "set_rotation_in_world_space",
                             "move_rotation_in_world_space",
                             "set_scale_in_world_space",
                             "transform_position_in",
                             "transform_direction_in",
                             "transform_position_out",
                             "transform_direction_out"})
        EXPECT_TRUE(table.contains(name)) << name;

    // Runs a reflected function as a caller by name would: make_arguments builds the argument
    // vector from the bare parameters, and a function with a result leaves it in slot 0.
    auto call = [&](com::Frame* frame, const char* name, R::Arguments parameters = {}) {
        const R::Function& function = frame->functions().at(name);
        R::Arguments arguments = R::make_arguments(function, std::move(parameters));
        R::invoke(function, arguments);
        return arguments;
    };
    auto basis = call(fb, "basis");
    // The basis comes back as an array of its three axes, x first.
    const auto& axes = R::value_cast<R::ValueARRAY>(basis[0])->value;
    ASSERT_EQ(axes.size(), 3u);
    EXPECT_EQ(R::value_cast<R::ValueVEC3>(axes[0])->value, glm::vec3(1, 0, 0));
    EXPECT_EQ(R::value_cast<R::ValueVEC3>(axes[2])->value, glm::vec3(0, 0, 1));

    auto frame = call(fb, "frame");
    const auto& members = R::value_cast<R::ValueOBJECT>(frame[0])->value;
    EXPECT_EQ(members.size(), 2u);
    EXPECT_EQ(R::value_cast<R::ValueVEC3>(members.at("origin"))->value, glm::vec3(1, 2, 3));

    EXPECT_EQ(R::value_cast<R::ValueITEM>(call(fb, "parent")[0])->item(), fa);
    // A frame without a parent yields an item value that holds null, so the cast succeeds and
    // callers test the item.
    EXPECT_EQ(R::value_cast<R::ValueITEM>(call(fa, "parent")[0])->item(), nullptr);

    // b is neither turned nor scaled and a is at its defaults, so the point just moves by b's
    // origin: (1, 2, 3) plus (0, 0, 1).
    auto moved = call(fb, "transform_position_out", {R::make_value(glm::vec3(0, 0, 1))});
    EXPECT_EQ(R::value_cast<R::ValueVEC3>(moved[0])->value, glm::vec3(1, 2, 4));
    // Called directly, without the signature check, a vector lacking the input is refused.
    R::Arguments result_only{R::make_value(glm::vec3(0))};
    EXPECT_THROW(fb->functions().at("transform_position_out").call(result_only), R::TypeError);
    EXPECT_EQ(R::value_cast<R::ValueMAT4X4>(call(fb, "out")[0])->value, fb->out());

    call(fb, "set_uniform_scale", {R::make_value(2.0f)});
    EXPECT_EQ(fb->scale(), glm::vec3(2));
}

TEST_F(Frames, ReflectedSetFrameChecksItsObject)
{
    // set_frame has no result, so its object is the first and sole argument.
    auto call_set_frame = [&](R::ValueOBJECT::payload_type members) {
        R::Arguments arguments{std::make_shared<R::ValueOBJECT>(std::move(members))};
        R::invoke(fb->functions().at("set_frame"), arguments);
    };
    const glm::quat q = turn(60, {0, 1, 0});
    struct Case {
        R::ValueOBJECT::payload_type members;
        const char* message;
    };
    // A member of the wrong type is reported with the same words as a missing one: a vec4 origin
    // and no origin give one message.
    const Case cases[] = {
        {{{"origin", R::make_value(glm::vec4(1))}, {"rotation", R::make_value(q)}},
         "new_frame object doesn't contain vec3 origin."},
        {{{"rotation", R::make_value(q)}}, "new_frame object doesn't contain vec3 origin."},
        {{{"origin", R::make_value(glm::vec3(1))}, {"rotation", R::make_value(glm::vec3(1))}},
         "new_frame object doesn't contain quat rotation."},
    };
    for (const Case& k : cases) {
        try {
            call_set_frame(k.members);
            ADD_FAILURE() << "accepted";
        } catch (const R::TypeError& e) {
            EXPECT_STREQ(e.what(), k.message);
        }
        // In the last case the origin is valid and the rotation is not. That the origin is still
        // zero shows that both members are checked before either is stored.
        EXPECT_EQ(fb->origin(), glm::vec3(0));
    }
    call_set_frame({{"origin", R::make_value(glm::vec3(4, 5, 6))}, {"rotation", R::make_value(q)}});
    EXPECT_EQ(fb->origin(), glm::vec3(4, 5, 6));
    EXPECT_EQ(fb->rotation(), q);
}

} // namespace
