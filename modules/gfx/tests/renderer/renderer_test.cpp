// The renderer's walks, checks, state functions and render buffers.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "com/math_file.hpp"
#include "gfx/buffer.hpp"
#include "gfx/buffer_generators.hpp"
#include "gfx/detail/skinning_ubos_gl.hpp"
#include "gfx/index.hpp"
#include "gfx/object_system.hpp"
#include "gfx/renderer.hpp"
#include "gfx/viewport_system.hpp"
#include "osi/index.hpp"
#include "osi/window.hpp"
#include "renderer_testing.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace renderer_testing;
using gfx::Renderer;

// Records what the walks hand to present_object instead of drawing.
class RecordingRenderer : public Renderer {
public:
    // The walks call this virtual function, so overriding it captures their order without
    // compiling shaders or drawing. The frame pointer is kept as it is, null included.
    void present_object(com::Folder* object, const CameraData*, com::Frame* frame) override
    {
        drawn.emplace_back(object->name(), frame);
    }
    // Names are copied, but the frames are bare pointers, so read them before the tree they belong
    // to changes.
    std::vector<std::pair<std::string, com::Frame*>> drawn;
};

class RendererTest : public SceneTest {};

TEST_F(RendererTest, ForwardWalksInTreeOrderAndAnObjectAtItsFramesChild)
{
    gfx::Material* material = unlit("red", {1, 0, 0});
    gfx::Buffer* buffer = quad(1.0f);
    object({"a", "x"}, material, buffer, {{0, 0, -1}});
    com::Folder* mixed = object({"b"}, material, buffer, {{0, 0, -1}});
    object({"c"}, material, buffer, {{0, 0, -1}});
    // A sub-collection before and after the frames child of "b".
    mixed->push_front<com::Folder>(std::string("before"));
    object({"b", "before", "y"}, material, buffer, {{0, 0, -1}});
    object({"b", "after", "z"}, material, buffer, {{0, 0, -1}});

    RecordingRenderer recorder;
    recorder.present_collection(&objects(), Renderer::FORWARD);
    std::vector<std::string> names;
    for (const auto& [name, frame] : recorder.drawn) {
        names.push_back(name);
        // A forward walk passes the object as a whole and no single frame. The transparent walk
        // passes one frame per call.
        EXPECT_EQ(frame, nullptr);
    }
    // "b" comes out between "y" and "z": an object takes its turn where its "frames" child stands,
    // and not before or after all of its children.
    EXPECT_EQ(names, (std::vector<std::string>{"x", "y", "b", "z", "c"}));
}

TEST_F(RendererTest, TransparentSortsByWorldPositionFarthestFirst)
{
    gfx::Material* material = unlit("red", {1, 0, 0});
    // The two frames of "a" lie on either side of the one of "b", so the expected order can come
    // out only if frames are sorted singly, not object by object.
    com::Folder* a = object({"a"}, material, quad(1.0f), {{0, 0, -2}, {0, 0, -9}});
    object({"b"}, material, quad(1.0f), {{0, 0, -5}});
    // Under a parent 10 m away, a local origin near the camera lies farthest of all.
    com::Frame* parent = make_frame("parent", {0, 0, -10});
    com::Frame* child = make_frame("child", {0, 0, -1});
    // The parent is a link beside the frame. With it the child lies at -10 - 1 = -11 in the world;
    // sorted by its local -1 it would wrongly come last.
    child->folder()->push_back<com::Link>(com::Frame::parent_link_name, parent);
    gfx::object_system()->push_frame_back(a, child, "child");

    RecordingRenderer recorder;
    recorder.present_collection(&objects(), Renderer::TRANSPARENT);
    std::vector<float> distances;
    for (const auto& [name, frame] : recorder.drawn)
        distances.push_back(frame->position_in_world_space().z);
    // Looking down the negative z axis, farthest first means the lowest z first. Exact comparison
    // works because these are sums of small whole numbers.
    EXPECT_EQ(distances, (std::vector<float>{-11.0f, -9.0f, -5.0f, -2.0f}));
}

TEST_F(RendererTest, PresentingRefusesCollectionsOutsideTheObjectsAndUnknownModes)
{
    // A real folder, but placed beside the objects instead of beneath them, so its place in the
    // tree is what gets refused.
    com::Folder* outside = com::root()->push_back<com::Folder>(std::string("not_objects"));
    EXPECT_EQ(failure_of<assumption_failure>([&] { gfx::renderer()->present_collection(outside, Renderer::FORWARD); }),
              assumed("gfx::Renderer::present_collection"));
    com::root()->erase(outside);
    // The cast makes a mode that matches none of the named ones, and the collection is a valid
    // one, so the mode alone causes the failure.
    EXPECT_EQ(failure_of<invariant_failure>(
                  [&] { gfx::renderer()->present_collection(&objects(), static_cast<Renderer::PresentMode>(3)); }),
              unreachable("gfx::Renderer::present_collection"));

    Renderer& renderer = *gfx::renderer();
    // Through reflection the mode arrives as text and is looked up by its exact name, so lower
    // case is not found.
    EXPECT_THROW(call(renderer, "present_collection",
                      {item_value(&objects()), com::Reflection::make_value(std::string("forward"))}),
                 std::out_of_range);
    // Here the mode is valid and the first argument is a frame, so the error is about the
    // argument's type.
    EXPECT_EQ(type_error_of([&] {
                  call(renderer, "present_collection",
                       {item_value(make_frame("f")), com::Reflection::make_value(std::string("FORWARD"))});
              }),
              "Passed parameter is not a folder.");
    // The wrong element stands behind a good one, so checking just the first entry of the array
    // would not be enough.
    const auto lights = std::make_shared<com::Reflection::ValueARRAY>(
        std::vector<com::Reflection::ValuePtr>{item_value(&objects()), com::Reflection::make_value(1.0f)});
    EXPECT_EQ(type_error_of([&] {
                  call(renderer, "lighting_pass", {lights, com::Reflection::make_value(std::string("PHONG"))});
              }),
              "Passed parameter is not a folder.");
    // With no lights in the array there is no element to refuse, which leaves the lower-case model
    // name as the cause.
    const auto no_lights = std::make_shared<com::Reflection::ValueARRAY>();
    EXPECT_THROW(call(renderer, "lighting_pass", {no_lights, com::Reflection::make_value(std::string("phong"))}),
                 std::out_of_range);
}

TEST_F(RendererTest, ObjectsWithoutMaterialOrBufferFailAndFrameLinksMustTargetFrames)
{
    com::Folder* a = object({"a"}, unlit("red", {1, 0, 0}), quad(1.0f), {{0, 0, -3}});
    // The link stays and loses its target, which is a different state from a missing link.
    a->find<com::Link>("buffer.link")->set_target(nullptr);
    EXPECT_EQ(
        failure_of<assumption_failure>([&] { gfx::renderer()->present_collection(&objects(), Renderer::FORWARD); }),
        assumed("gfx::Renderer::present_object"));
    // The buffer is still unset here, so this is the case of an object with neither of the two.
    a->find<com::Link>("material.link")->set_target(nullptr);
    EXPECT_EQ(
        failure_of<assumption_failure>([&] { gfx::renderer()->present_collection(&objects(), Renderer::FORWARD); }),
        assumed("gfx::Renderer::present_object"));

    com::Folder* b = object({"b"}, unlit("red", {1, 0, 0}), quad(1.0f), {});
    // The link points back at the object, a folder, which is a valid link target in general but
    // not a frame.
    gfx::ObjectSystem::get_frames(b)->push_back<com::Link>("not_a_frame", b);
    Renderer::DrawList list;
    // Calls the gathering directly. The failure is the gathering's own, although "a" in the same
    // folder has no material or buffer by now.
    EXPECT_EQ(failure_of<invariant_failure>([&] { Renderer::gather_objects(list, b->folder()); }),
              invariant("gfx::Renderer::gather_objects"));
}

TEST_F(RendererTest, WithoutAnActiveViewportNothingIsDrawnOrBound)
{
    com::Folder* viewports = gfx::viewport_system()->get_viewports_folder();
    viewports->clear();
    ASSERT_EQ(gfx::viewport_system()->get_active_viewport(), nullptr);
    // Binds a framebuffer other than the window's as a marker. If presenting bound something
    // before it noticed the missing viewport, the query below would show it.
    glBindFramebuffer(GL_FRAMEBUFFER, gfx::renderer()->get_gbuffer_framebuffer());
    EXPECT_EQ(
        failure_of<assumption_failure>([&] { gfx::renderer()->present_collection(&objects(), Renderer::FORWARD); }),
        assumed("gfx::Renderer::present_collection"));
    // Starts at a value no framebuffer has, so a query that writes nothing cannot pass for a
    // match.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), gfx::renderer()->get_gbuffer_framebuffer());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // A fresh gfx for the tests that follow in this process.
    gfx::shutdown(com::root());
    // The viewports were cleared above, so gfx is started anew. Pointers taken from gfx before
    // this point must not be used after it.
    gfx::boot(com::root());
}

TEST(RendererState, LineWidthsThatAreNotPositiveChangeNothing)
{
    // A known width other than the default 1, so that a refused value which resets the width would
    // be noticed.
    Renderer::configure_line_width(3.0f);
    // NaN needs care: it compares false with everything, so a test for "width <= 0" lets it
    // through while "width > 0" does not.
    for (float refused : {0.0f, -2.0f, std::numeric_limits<float>::quiet_NaN()}) {
        Renderer::configure_line_width(refused);
        // glLineWidth raises GL_INVALID_VALUE for zero and negative widths, so the absence of an
        // error shows that the value was not passed on.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLfloat width = 0.0f;
        glGetFloatv(GL_LINE_WIDTH, &width);
        EXPECT_EQ(width, 3.0f);
    }
    Renderer::configure_line_width(1.0e6f);
    GLfloat range[2] = {0.0f, 0.0f};
    glGetFloatv(GL_ALIASED_LINE_WIDTH_RANGE, range);
    GLfloat width = 0.0f;
    glGetFloatv(GL_LINE_WIDTH, &width);
    // A width far beyond what the driver offers comes back as the upper end of its range, not as
    // the value asked for.
    EXPECT_EQ(width, range[1]);
    // The width is context state shared with the cases that follow, so it goes back to the
    // default.
    Renderer::configure_line_width(1.0f);
}

TEST(RendererState, StateFunctionsSetWhatTheyNameAndCullingIsOnAfterConstruction)
{
    {
        const Renderer fresh;
        EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    }
    Renderer::configure_blending(true, GL_ONE, GL_ONE);
    // Zero is GL_ZERO, a different factor from GL_ONE, so the start value cannot satisfy the check
    // by itself.
    GLint source = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &source);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_EQ(source, GL_ONE);
    Renderer::configure_blending(false, GL_ONE, GL_ONE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    Renderer::configure_face_culling(true, GL_FRONT);
    GLint face = 0;
    glGetIntegerv(GL_CULL_FACE_MODE, &face);
    EXPECT_EQ(face, GL_FRONT);
    // Back to culling back faces; with GL_FRONT left in place, later cases would lose the sides of
    // their quads that face the camera.
    Renderer::configure_face_culling(true, GL_BACK);
    Renderer::configure_depth_writing(false);
    // Starts as the opposite of the expected value, so the query must really write it.
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_FALSE(mask);
    Renderer::configure_depth_writing(true);
    Renderer::configure_scissor_test(true);
    GLint box[4] = {};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    const glm::uvec2 size = osi::get_window()->size();
    // The box is x, y, width, height. After the test is switched on it spans the whole window, so
    // nothing is clipped until a smaller rectangle is set.
    EXPECT_EQ(glm::uvec2(box[2], box[3]), size);
    Renderer::configure_scissor_test(false);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

// A skeleton of one joint whose index and pose the instance gives.
struct Skeleton {
    explicit Skeleton(unsigned int index)
    {
        com::Folder* top = com::root()->push_back_folders({"renderer_test_skeleton"});
        skeleton = top->push_back<com::Folder>(std::string("skeleton"));
        joint = skeleton->push_back<com::Folder>(std::string("joint"));
        joint->push_back<com::MathFile<unsigned int>>("joint_index", index);
        instance = top->push_back<com::Folder>(std::string("instance"));
        // The instance's joint has the same name as the skeleton's, which is what ties a pose to a
        // joint index. The origin (1, 2, 3) is easy to recognise in the resulting matrix.
        instance->push_back<com::Folder>(std::string("joint"))->push_back<com::Frame>()->set_origin({1, 2, 3});
    }
    ~Skeleton() { com::root()->erase("renderer_test_skeleton"); }
    com::Folder* skeleton;
    com::Folder* joint;
    com::Folder* instance;
};

TEST(RendererSkinning, JointIndicesGrowTheListWithZerosUpToTheBoneBlock)
{
    const std::size_t limit = gfx::renderer()->get_bone_limit();
    // Index 150 must fit below the limit, otherwise the first block would test the refusal instead
    // of the growth.
    ASSERT_GT(limit, 151u);
    {
        const Skeleton skeleton(150);
        Renderer::BoneMatrices bones;
        Renderer::gather_joint_matrices(bones, skeleton.instance, skeleton.skeleton, nullptr, limit);
        // Index 150 needs 151 entries. The 150 before it have no joint and are filled with zero
        // matrices, not with identities.
        ASSERT_EQ(bones.size(), 151u);
        EXPECT_EQ(bones[0], glm::mat4(0.0f));
        // Column 3 of a glm matrix holds the translation, here the joint's origin.
        EXPECT_EQ(glm::vec3(bones[150][3]), glm::vec3(1, 2, 3));
    }
    // The limit itself is the first index that no longer fits. The largest 32-bit value is the
    // harder one: index + 1 would wrap to 0 and slip through a check made on the needed size.
    for (unsigned int refused : {static_cast<unsigned int>(limit), 0xFFFFFFFFu}) {
        const Skeleton skeleton(refused);
        Renderer::BoneMatrices bones(2, glm::mat4(1.0f));
        EXPECT_EQ(failure_of<assumption_failure>([&] {
                      Renderer::gather_joint_matrices(bones, skeleton.instance, skeleton.skeleton, nullptr, limit);
                  }),
                  assumed("gfx::Renderer::gather_joint_matrices"));
        // The list keeps its two entries, so the index is refused before anything is resized.
        EXPECT_EQ(bones.size(), 2u);
    }
}

// Reads matrices back from the start of a uniform buffer. The buffer must hold at least count of
// them, 64 bytes apiece, or GL reports an error and the zeros or defaults in the vector remain.
// Leaves no uniform buffer bound.
std::vector<glm::mat4> uniform_buffer_matrices(GLuint name, std::size_t count)
{
    std::vector<glm::mat4> matrices(count);
    glBindBuffer(GL_UNIFORM_BUFFER, name);
    glGetBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(count * sizeof(glm::mat4)), matrices.data());
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
    return matrices;
}

// Two frame links with their own skeleton instances: the second writes joint 0 only, so joint
// 1 keeps the first link's pose in the bone block.
TEST_F(RendererTest, EachFrameLinkUploadsItsJointPosesOverTheEarlierOnes)
{
    // A mesh with bone indices makes the skinning buffers when it compiles.
    gfx::Buffer* mesh = gfx::buffer_generators()->insert_procedural_box_skinned(glm::vec3(0.5f), "skinned", {"skin"});
    com::Folder* skinned = object({"skinned"}, unlit("red", {1, 0, 0}), mesh, {});
    com::Folder* data = com::root()->push_back_folders({"renderer_test_skin"});
    com::Folder* skeleton = data->push_back<com::Folder>(std::string("skeleton"));
    // A matrix with 2 on its diagonal, so that it cannot be mistaken for an identity set by
    // default.
    const glm::mat4 inverse_bind(2.0f);
    skeleton->push_back<com::MathFile<std::vector<glm::mat4>>>("inverseBindMatrices",
                                                               std::vector<glm::mat4>{inverse_bind});
    for (unsigned int i : {0u, 1u})
        skeleton->push_back<com::Folder>("j" + std::to_string(i))
            ->push_back<com::MathFile<unsigned int>>("joint_index", i);
    // Makes one skeleton instance from pairs of joint name and x position; joints left out of the
    // list have no pose in that instance.
    const auto instance = [&](const std::string& name, const std::vector<std::pair<std::string, float>>& poses) {
        com::Folder* folder = data->push_back<com::Folder>(name);
        for (const auto& [joint, x] : poses)
            folder->push_back<com::Folder>(joint)->push_back<com::Frame>()->set_origin({x, 0, 0});
        return folder;
    };
    com::Folder* first = instance("first", {{"j0", 1.0f}, {"j1", 2.0f}});
    com::Folder* second = instance("second", {{"j0", 5.0f}});
    skinned->push_back<com::Link>("skeleton.link", skeleton);
    // The frame links are named "a" and "b" like the links under "skeletons" below. The shared
    // name pairs a frame with its skeleton instance.
    gfx::object_system()->push_frame_back(skinned, make_frame("skin_a", {0, 0, -5}), "a");
    gfx::object_system()->push_frame_back(skinned, make_frame("skin_b", {0, 0, -6}), "b");
    com::Folder* skeletons = skinned->find<com::Folder>("skeletons");
    skeletons->push_back<com::Link>("a", first);
    skeletons->push_back<com::Link>("b", second);

    gfx::renderer()->present_collection(&objects(), Renderer::FORWARD);
    const std::vector<glm::mat4> bones = uniform_buffer_matrices(gfx::detail::SkinningUbosGL::bone_ubo(), 2);
    // Joint 0 was written as 1 by the first link and then as 5 by the second. Joint 1 got 2 from
    // the first and was not written again.
    EXPECT_EQ(glm::vec3(bones[0][3]), glm::vec3(5, 0, 0));
    EXPECT_EQ(glm::vec3(bones[1][3]), glm::vec3(2, 0, 0));
    EXPECT_EQ(uniform_buffer_matrices(gfx::detail::SkinningUbosGL::inverse_ubo(), 1)[0], inverse_bind);
    // The objects go first because "skinned" holds links to the skeleton and its instances under
    // "data".
    objects().clear();
    com::root()->erase(data);
}

TEST(RendererLights, GatherLightsFindsLightsFoldersInDepthFirstOrder)
{
    com::Folder* top = com::root()->push_back<com::Folder>(std::string("gather"));
    com::Folder* a = top->push_back_folders({"a", "lights"});
    // These two "lights" folders sit below "frames" and "uniforms", which the search does not
    // enter, so they must be missing from the result.
    top->push_back_folders({"a", "frames", "lights"});
    top->push_back_folders({"a", "uniforms", "lights"});
    com::Folder* b = top->push_back_folders({"b", "lights"});
    std::vector<com::Folder*> found;
    Renderer::gather_lights(top, found);
    // Compares pointers, since the folders share the name "lights" and could not be told apart by
    // it.
    EXPECT_EQ(found, (std::vector<com::Folder*>{a, b}));
    com::root()->erase(top);
}

// Asks the driver for the width of mip level 0. The texture stays bound to the active unit
// afterwards.
GLint texture_width(GLuint texture)
{
    GLint width = 0;
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    return width;
}

TEST_F(RendererTest, TheGBufferFollowsTheWindowSizeExceptWhileASideIsZero)
{
    Renderer& renderer = *gfx::renderer();
    const glm::uvec2 start = osi::get_window()->size();
    // A copy of the texture names, used to see whether the textures were made anew or left alone.
    const auto names = renderer.get_gbuffer_textures();
    {
        const GlErrorChecks checks;
        renderer.resize_fullscreen_textures();
        // With the size unchanged, the resize returns without making a single checked GL call, so
        // calling it for each frame costs little.
        EXPECT_EQ(GlErrorChecks::calls, 0);
    }
    renderer.present_collection(&objects(), Renderer::FORWARD);
    EXPECT_EQ(renderer.get_gbuffer_textures(), names);

    // One pixel is enough: any difference in size must rebuild the textures, not just a large one.
    osi::get_window()->set_size({start.x - 1, start.y});
    {
        const GlErrorChecks checks;
        // Presenting does the resize itself, so a caller need not do it after the window has
        // changed.
        renderer.present_collection(&objects(), Renderer::FORWARD);
        EXPECT_GT(GlErrorChecks::calls, 40);
    }
    EXPECT_EQ(renderer.get_gbuffer_size(), std::make_pair(static_cast<int>(start.x - 1), static_cast<int>(start.y)));
    for (GLuint texture : renderer.get_gbuffer_textures())
        EXPECT_EQ(texture_width(texture), static_cast<GLint>(start.x - 1));
    GLint depth_width = 0;
    glBindRenderbuffer(GL_RENDERBUFFER, renderer.get_depth_renderbuffer());
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &depth_width);
    // The depth buffer has to follow as well, since attachments of different sizes would limit
    // drawing to their common area.
    EXPECT_EQ(depth_width, static_cast<GLint>(start.x - 1));

    const auto resized = renderer.get_gbuffer_textures();
    // A side of zero happens when a window is minimised. Textures of that size would make the
    // framebuffer incomplete, so the former ones are kept.
    osi::get_window()->set_size({0, start.y});
    renderer.resize_fullscreen_textures();
    EXPECT_EQ(renderer.get_gbuffer_textures(), resized);
    EXPECT_EQ(renderer.get_gbuffer_size().first, static_cast<int>(start.x - 1));
    glBindFramebuffer(GL_FRAMEBUFFER, renderer.get_gbuffer_framebuffer());
    // The framebuffer can still be drawn to while the window has no area.
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The window and the G-buffer as the case found them.
    osi::get_window()->set_size(start);
    renderer.resize_fullscreen_textures();
    EXPECT_EQ(renderer.get_gbuffer_size().first, static_cast<int>(start.x));
}

TEST_F(RendererTest, ClearingTheRenderBuffersUsesTheBackgroundOnlyForForwardFrames)
{
    Renderer& renderer = *gfx::renderer();
    renderer.clear_render_buffers(false);
    // The background of 0.25 is stored as 64 (63.75 rounded), with an alpha of 0.
    EXPECT_EQ(window_pixel(1, 1), glm::u8vec4(64, 64, 64, 0));
    renderer.clear_render_buffers(true);
    // Before a deferred frame the same pixel is cleared to black, so the background cannot be
    // expected there until later passes have run.
    EXPECT_EQ(window_pixel(1, 1), glm::u8vec4(0, 0, 0, 0));
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
}

} // namespace
