// Drawing on the driver, read back from the window before any swap.

#include <epoxy/gl.h>
#include <glm/vec4.hpp>
#include <gtest/gtest.h>

#include "com/folder.hpp"
#include "com/frame.hpp"
#include "com/link.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/index.hpp"
#include "gfx/material_system.hpp"
#include "gfx/light_system.hpp"
#include "gfx/object_system.hpp"
#include "gfx/point_light.hpp"
#include "gfx/renderer.hpp"
#include "renderer_testing.hpp"
#include "scene_fixture.hpp"

namespace {

using namespace renderer_testing;
using gfx::Renderer;

// One and a half steps of an eight-bit channel, about 0.0059. A value such as 0.25 cannot be
// stored exactly (0.25 * 255 = 63.75 is kept as 64, or 0.251), and blending in several steps
// rounds more than once.
constexpr float unit = 1.5f / 255.0f;

// Checks channel by channel rather than as one vector, so a failure tells which channel is off.
// Alpha is not compared.
void expect_color(const glm::vec3& actual, const glm::vec3& expected)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], unit) << "channel " << i;
}

// The grey that a cleared forward frame shows where nothing is drawn. It differs from black, so an
// unlit object and an empty place can be told apart.
const glm::vec3 background(0.25f);

// Reads pixels relative to the window's size instead of at fixed positions, so the cases keep
// their geometry if the window changes.
class Present : public SceneTest {
protected:
    glm::ivec2 centre() const { return window_size() / 2; }
};

TEST_F(Present, ForwardDrawsEachFrameLinkOfAnObject)
{
    // Two links place one small red quad left and right of the centre.
    object({"a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}, {2.0f, 0.0f, -5.0f}});
    // One call must draw both links of the object. Nothing has been swapped yet, so the pixels
    // read below are those just drawn.
    gfx::renderer()->present_collection(&objects(), Renderer::FORWARD);
    const glm::ivec2 c = centre();
    // At 5 m a 90 degree view is 10 m wide, so 2 m is two tenths of the width. The multiplication
    // has to come first, since 2 / 10 alone is 0 in integers.
    const int offset = window_size().x * 2 / 10; // 2 m at 5 m of a 90 degree view
    expect_color(window_color(c.x - offset, c.y), {1, 0, 0});
    expect_color(window_color(c.x + offset, c.y), {1, 0, 0});
    // The gap between the quads and a corner pixel show that the quads keep their size and place;
    // one quad stretched over the window would pass the two checks above.
    expect_color(window_color(c.x, c.y), background);
    expect_color(window_color(2, 2), background);
    // A forward pass leaves depth testing on, unlike the deferred path, which ends with it off.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
}

// Far-first blending of red over blue, whichever of them comes first in the tree.
TEST_F(Present, TransparentDrawsTheFarthestFrameFirst)
{
    // The farther blue quad blends over the grey first, which gives (0.125, 0.125, 0.625).
    const glm::vec3 after_blue = 0.5f * glm::vec3(0, 0, 1) + 0.5f * background;
    // Red over that gives (0.5625, 0.0625, 0.3125). The wrong order would give (0.3125, 0.0625,
    // 0.5625), far outside the tolerance, so the colour alone reveals the order.
    const glm::vec3 expected = 0.5f * glm::vec3(1, 0, 0) + 0.5f * after_blue;
    gfx::Material* red = translucent("half_red", {1, 0, 0}, 0.5f);
    gfx::Material* blue = translucent("half_blue", {0, 0, 1}, 0.5f);
    // Both insertion orders must give the same pixel. With one order only, a renderer that just
    // follows the tree could pass by luck.
    for (bool near_first : {true, false}) {
        // Blending reads what is already in the window, so without this clear the second round
        // would blend over the first one's result.
        gfx::renderer()->clear_render_buffers(false);
        if (near_first) {
            // A quad of 1 at 5 m and one of 2 at 10 m cover the same part of the view, so the two
            // overlap fully around the centre.
            object({"near"}, red, quad(1.0f), {{0, 0, -5}});
            object({"far"}, blue, quad(2.0f), {{0, 0, -10}});
        } else {
            object({"far"}, blue, quad(2.0f), {{0, 0, -10}});
            object({"near"}, red, quad(1.0f), {{0, 0, -5}});
        }
        gfx::renderer()->present_collection(&objects(), Renderer::TRANSPARENT);
        expect_color(window_color(centre().x, centre().y), expected);
        // The transparent pass has to undo its own state: blending and culling off, depth writes
        // on. Depth writes matter most, because glClear leaves the depth buffer untouched while
        // the mask is off.
        EXPECT_FALSE(glIsEnabled(GL_BLEND));
        EXPECT_FALSE(glIsEnabled(GL_CULL_FACE));
        GLboolean depth_writes = GL_FALSE;
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_writes);
        EXPECT_TRUE(depth_writes);
        // Empties the tree for the second round, which inserts objects under the same names.
        objects().clear();
    }
}

TEST_F(Present, ScissorFileClipsItsCollectionAndLaterSiblings)
{
    // Blue stands 1 m nearer than red and both fill the view, so blue wins wherever it is drawn.
    // The pixels therefore tell how far the rectangle of "clip" reaches into its later sibling.
    const glm::ivec2 size = window_size();
    object({"clip", "a"}, unlit("red", {1, 0, 0}), quad(10.0f), {{0, 0, -5}});
    object({"later"}, unlit("blue", {0, 0, 1}), quad(10.0f), {{0, 0, -4}});
    gfx::object_system()->insert_scissor_file(objects().find<com::Folder>("clip"),
                                              glm::uvec4(0, 0, size.x / 2, size.y));
    // The file sets the rectangle only; the caller's test decides whether it clips.
    gfx::renderer()->present_collection(&objects(), Renderer::FORWARD);
    // Three quarters across lies outside the left half, yet it is blue because the scissor test is
    // off during this pass.
    expect_color(window_color(size.x * 3 / 4, size.y / 2), {0, 0, 1});

    // Clears before the scissor test is switched on, because glClear honours it as well and could
    // leave blue pixels of the first pass outside the rectangle.
    gfx::renderer()->clear_render_buffers(false);
    Renderer::configure_scissor_test(true);
    gfx::renderer()->present_collection(&objects(), Renderer::FORWARD);
    // Scissor state belongs to the context and outlives the case, so it is switched off again
    // here.
    Renderer::configure_scissor_test(false);
    // Blue in the left half and background in the right: the rectangle set by "clip" still holds
    // when its sibling is drawn.
    expect_color(window_color(size.x / 4, size.y / 2), {0, 0, 1});
    expect_color(window_color(size.x * 3 / 4, size.y / 2), background);
}

// Runs its case once for each lighting model it is instantiated with, so both models go through
// the same sequence of passes and the same checks.
class PresentDeferred : public SceneTest, public ::testing::WithParamInterface<gfx::ShaderGraph::lighting_model> {};

TEST_P(PresentDeferred, LightsTheGBufferAndHidesForwardObjectsBehindIt)
{
    const gfx::ShaderGraph::lighting_model model = GetParam();
    const glm::ivec2 size = window_size();
    // The model goes into the wall's material here and into the lighting pass below; the two have
    // to agree for the pass to light this wall.
    com::Folder* wall = object({"wall"}, deferred("wall", model), quad(3.0f), {{0, 0, -5}});
    // The light hangs 1 m in front of the wall's point at x = -2. Its distance to the point at x =
    // 2 is about 4.1 m (4 m across, 1 m deep), which gives the brightness difference checked
    // below.
    com::Folder* light =
        gfx::light_system()->insert_light({"near_left"}, make_frame("light", {-2.0f, 0.0f, -4.0f}),
                                          std::make_unique<gfx::PointLight>(glm::vec3(1.0f), 1.0f, 0.35f, 0.44f));
    // The light has to be linked to the wall as well, since the lighting pass is handed the wall's
    // own lights folder and not the light system's content.
    gfx::object_system()->insert_light(wall, light);

    Renderer& renderer = *gfx::renderer();
    // The order matters: the clear prepares the G-buffer, the deferred pass fills it, and the
    // lighting pass turns it into colours in the window.
    renderer.clear_render_buffers(true);
    renderer.present_collection(&objects(), Renderer::DEFERRED);
    renderer.lighting_pass({gfx::ObjectSystem::get_lights(wall)}, model);

    // At 5 m, three tenths of the width is x = -2 and seven tenths is x = 2, so the two samples
    // lie evenly about the centre and differ in their distance to the light.
    const glm::vec3 near_light = window_color(size.x * 3 / 10, size.y / 2);
    const glm::vec3 far_from_light = window_color(size.x * 7 / 10, size.y / 2);
    // A relative check with a margin, because the exact brightness depends on the lighting model.
    EXPECT_GT(near_light.r, far_from_light.r + 0.05f);
    // A clear for a deferred frame leaves the window black, so the grey in this corner must come
    // from the passes after it.
    expect_color(window_color(2, 2), background);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    // Forward objects after the depth copy: one behind the wall, one in front, both green.
    renderer.copy_depth_buffer();
    // Takes the wall out of the tree so that the forward walk does not draw it again. Its lit
    // pixels stay in the window and its depth has already been copied.
    objects().erase("wall");
    gfx::Material* green = unlit("green", {0, 1, 0});
    object({"behind"}, green, quad(0.5f), {{1.0f, 0.0f, -8.0f}});
    object({"front"}, green, quad(0.2f), {{-1.0f, 0.0f, -4.0f}});
    const glm::vec3 wall_pixel = window_color(size.x * 6 / 10, size.y / 2);
    renderer.present_collection(&objects(), Renderer::FORWARD);
    expect_color(window_color(size.x * 6 / 10, size.y / 2), wall_pixel);
    // At 4 m the view is 8 m wide, so x = -1 lies an eighth of the width left of the centre: 0.5 -
    // 0.125 = 0.375.
    expect_color(window_color(size.x * 375 / 1000, size.y / 2), {0, 1, 0});
    // The light belongs to the light system and not to objects(), so erasing the wall did not take
    // it along.
    gfx::light_system()->erase_light(light);
}

// The lambda names the instances, since gtest would otherwise number them. Such names must be
// unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Models, PresentDeferred, ::testing::Values(gfx::ShaderGraph::PHONG, gfx::ShaderGraph::PBR),
                         [](const auto& info) { return info.param == gfx::ShaderGraph::PHONG ? "Phong" : "Pbr"; });

} // namespace

// What the previous frame resolved is not what the next one draws once the tree changed.
class PresentAfterAChange : public Present {
protected:
    // Clears before drawing, so that an object gone from the tree cannot seem present through
    // pixels left by the frame before.
    void frame(Renderer::PresentMode mode = Renderer::FORWARD)
    {
        gfx::renderer()->clear_render_buffers(false);
        gfx::renderer()->present_collection(&objects(), mode);
    }
    // left() and right() sample x = -2 and x = 2 at 5 m, where these cases place their objects; an
    // object placed elsewhere needs its own pixel.
    glm::vec3 left() const { return window_color(centre().x - window_size().x * 2 / 10, centre().y); }
    glm::vec3 right() const { return window_color(centre().x + window_size().x * 2 / 10, centre().y); }
};

TEST_F(PresentAfterAChange, ErasedAndRetargetedFrameLinksAreDrawnFromTheNewTree)
{
    // The first frame drawn from this tree is part of the case: it gives the renderer something to
    // resolve before the links change.
    com::Folder* a = object({"a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}, {2.0f, 0.0f, -5.0f}});
    com::Folder* frames = gfx::ObjectSystem::get_frames(a);
    frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {1, 0, 0});

    // Links stand in the order of the placements, so the last one is the quad on the right.
    frames->erase(frames->links().back());
    frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), background);

    // The remaining link now points at a frame on the right.
    com::Link* kept = frames->links().front();
    com::Frame* moved = make_frame("moved", {2.0f, 0.0f, -5.0f});
    // The link itself stays and just its target changes, so neither the number nor the order of
    // the links gives the change away.
    kept->set_target(moved);
    frame();
    expect_color(left(), background);
    expect_color(right(), {1, 0, 0});
}

TEST_F(PresentAfterAChange, MaterialsObjectsAndCollectionsChangedBetweenFramesAreDrawnFromTheNewTree)
{
    com::Folder* a = object({"group", "a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(left(), {1, 0, 0});

    // Replaces the material of an object that has already been drawn, without touching its buffer
    // or frames.
    gfx::object_system()->set_material(a, unlit("blue", {0, 0, 1}));
    frame();
    expect_color(left(), {0, 0, 1});

    // Adds to a folder that already exists. The check on the left shows that the neighbour is
    // still drawn after the insertion.
    object({"group", "b"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(left(), {0, 0, 1});
    expect_color(right(), {0, 1, 0});

    // Erases one object inside the collection first, and the whole collection further down, so
    // that removal is covered at both depths.
    objects().find<com::Folder>("group")->erase("a");
    frame();
    expect_color(left(), background);
    expect_color(right(), {0, 1, 0});

    objects().erase("group");
    frame();
    expect_color(right(), background);
}

TEST_F(PresentAfterAChange, TransparentFramesErasedOrMovedBetweenFramesAreDrawnFromTheNewTree)
{
    // Comes to (0.625, 0.125, 0.125). The two quads do not overlap, so each blends once over the
    // background.
    const glm::vec3 half_red = 0.5f * glm::vec3(1, 0, 0) + 0.5f * background;
    com::Folder* a = object({"a"}, translucent("half_red", {1, 0, 0}, 0.5f), quad(0.5f),
                            {{-2.0f, 0.0f, -5.0f}, {2.0f, 0.0f, -5.0f}});
    com::Folder* frames = gfx::ObjectSystem::get_frames(a);
    frame(Renderer::TRANSPARENT);
    expect_color(left(), half_red);
    expect_color(right(), half_red);

    // Erases the first link this time, so the one that remains moves up to the front.
    frames->erase(frames->links().front());
    frame(Renderer::TRANSPARENT);
    expect_color(left(), background);
    expect_color(right(), half_red);

    auto* kept = dynamic_cast<com::Frame*>(frames->links().front()->target());
    // A link's target is of a general type, so the cast may give null. ASSERT ends the case here
    // instead of letting the next line dereference it.
    ASSERT_NE(kept, nullptr);
    // Moves the frame in place. No link or folder changes, so the new position has to be read from
    // the frame itself.
    kept->set_origin({-2.0f, 0.0f, -5.0f});
    frame(Renderer::TRANSPARENT);
    expect_color(left(), half_red);
    expect_color(right(), background);
}

TEST_F(PresentAfterAChange, AFrameMovedBetweenFramesIsDrawnWhereItIsNow)
{
    com::Folder* a = object({"a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(left(), {1, 0, 0});

    com::Frame* placed = dynamic_cast<com::Frame*>(gfx::ObjectSystem::get_frames(a)->links().front()->target());
    ASSERT_NE(placed, nullptr);
    // The same kind of move as for transparent objects, here for a forward pass, which goes
    // through whole objects instead of sorted frames.
    placed->set_origin({2.0f, 0.0f, -5.0f});
    frame();
    expect_color(left(), background);
    expect_color(right(), {1, 0, 0});
}

// Two objects of one lit material, each with its own lights: what a lights folder holds decides
// its object's shading, whatever its neighbour was lit by.
TEST_F(PresentAfterAChange, LightsLinkedUnlinkedOrRetargetedBetweenFramesLightTheNextFrame)
{
    gfx::Material* grey = gfx::material_system()->insert_default_lit_material("grey", {"lit"}, glm::vec3(1.0f));
    com::Folder* a = object({"a"}, grey, quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    com::Folder* b = object({"b"}, grey, quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    // Ambient light does not depend on where its frame stands, so both quads react alike to the
    // same light and their pixels can be compared directly.
    const auto ambient = [](const std::string& name, const glm::vec3& color) {
        return gfx::light_system()->insert_light<gfx::AmbientLight>({name}, make_frame(name + "_frame"),
                                                                    glm::vec4(color, 1.0f));
    };
    com::Folder* red = ambient("red_light", {1, 0, 0});
    com::Folder* blue = ambient("blue_light", {0, 0, 1});
    frame();
    // A lit material without lights is black, not the grey of the background, so these checks also
    // show that the quads were drawn.
    expect_color(left(), {0, 0, 0});
    expect_color(right(), {0, 0, 0});

    gfx::object_system()->insert_light(a, red);
    frame();
    // Kept as the reference for later frames instead of a computed colour. The check below just
    // makes sure that it is clearly lit, since a black reference would prove nothing.
    const glm::vec3 lit_red = left();
    EXPECT_GT(lit_red.r, 0.1f);
    expect_color(right(), {0, 0, 0});

    gfx::object_system()->insert_light(b, red);
    frame();
    expect_color(left(), lit_red);
    expect_color(right(), lit_red);

    gfx::object_system()->erase_light(a, red);
    frame();
    expect_color(left(), {0, 0, 0});
    expect_color(right(), lit_red);

    // Swaps the light behind the existing link, so the lights folder holds as many links as
    // before.
    gfx::ObjectSystem::get_lights(b)->links().front()->set_target(blue);
    frame();
    expect_color(left(), {0, 0, 0});
    // The blue light mirrors the red one and the material is white, so the expected pixel is the
    // red reference with its red and blue channels exchanged.
    expect_color(right(), {lit_red.b, lit_red.g, lit_red.r});
    gfx::light_system()->erase_light(red);
    gfx::light_system()->erase_light(blue);
}

TEST_F(PresentAfterAChange, TwoChangesBetweenFramesAreBothDrawn)
{
    object({"a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    com::Folder* b = object({"b"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {0, 1, 0});

    // One object out, one in at its place, and a neighbour's material changed, all at once.
    objects().erase("a");
    object({"c"}, unlit("blue", {0, 0, 1}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    // Changes "b" after its earlier sibling was erased and a new one was added behind it, so its
    // place among the siblings has shifted by the time its material is resolved.
    gfx::object_system()->set_material(b, unlit("white", {1, 1, 1}));
    frame();
    expect_color(left(), {0, 0, 1});
    expect_color(right(), {1, 1, 1});
}

TEST_F(PresentAfterAChange, ASubtreeChangedThenErasedWholeDrawsNothingOfIt)
{
    object({"kept"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    com::Folder* inner = object({"group", "sub", "b"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(right(), {0, 1, 0});

    // Both changes lie inside the subtree that is erased before the next frame, so nothing may be
    // resolved for folders that no longer exist.
    gfx::object_system()->set_material(inner, unlit("blue", {0, 0, 1}));
    objects().find<com::Folder>("group")->find<com::Folder>("sub")->push_back<com::Folder>(std::string("more"));
    // "inner" pointed into this subtree and must not be used from here on.
    objects().erase("group");
    frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), background);

    // A new subtree of the same name is drawn again.
    object({"group", "sub", "b"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(right(), {0, 1, 0});
}

TEST_F(PresentAfterAChange, LinksRetargetedToWhatIsAlreadyDrawnDrawIt)
{
    gfx::Material* red = unlit("red", {1, 0, 0});
    com::Folder* a = object({"a"}, red, quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    com::Folder* b = object({"b"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    frame();
    expect_color(right(), {0, 1, 0});

    // b's material becomes a's, then a's frame link points at b's frame.
    gfx::object_system()->set_material(b, red);
    frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {1, 0, 0});

    com::Link* b_link = gfx::ObjectSystem::get_frames(b)->links().front();
    // Both links now share one frame, so the two quads coincide on the right and the left side
    // stays empty.
    gfx::ObjectSystem::get_frames(a)->links().front()->set_target(b_link->target());
    frame();
    expect_color(left(), background);
    expect_color(right(), {1, 0, 0});
}

// The walk order decides what a scissor file clips: an object moved in front of the clipping
// folder is drawn whole, moved behind it, clipped.
TEST_F(PresentAfterAChange, AnObjectMovedAcrossAClippingFolderFollowsTheWalkOrder)
{
    const glm::ivec2 size = window_size();
    object({"clip", "a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    gfx::object_system()->insert_scissor_file(objects().find<com::Folder>("clip"),
                                              glm::uvec4(0, 0, size.x / 2, size.y));
    com::Folder* moved = object({"moved"}, unlit("blue", {0, 0, 1}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    // Switches the scissor test on for one frame and off again, so that it does not leak into the
    // next case.
    const auto clipped_frame = [&] {
        Renderer::configure_scissor_test(true);
        frame();
        Renderer::configure_scissor_test(false);
    };
    clipped_frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), background);

    // Now "moved" is drawn before "clip" sets the left half, so its quad on the right appears in
    // full.
    objects().move_front(moved);
    clipped_frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {0, 0, 1});

    objects().move_back(moved);
    clipped_frame();
    expect_color(right(), background);
}

// Ten objects in columns, each in a folder of its own: changes to most of them in one frame,
// one erased and a neighbour given a second frame link at its column, keep every record at its
// object's place and every frame at its record's.
TEST_F(PresentAfterAChange, ManyObjectsChangedInOneFrameEachDrawAtTheirOwnColumns)
{
    constexpr int count = 10;
    // Columns stand 1 m apart, from -4.5 for column 0 to 4.5 for column 9. Quads of 0.4 leave gaps
    // between them.
    const auto world_x = [](int column) { return -4.5f + static_cast<float>(column); };
    // One metre at this depth is a tenth of the width, so column 0 is read at 0.05 of the width
    // and column 9 at 0.95.
    const auto column_color = [&](int column) {
        return window_color(
            centre().x + static_cast<int>(world_x(column) * static_cast<float>(window_size().x) / 10.0f), centre().y);
    };
    gfx::Material* red = unlit("red", {1, 0, 0});
    std::vector<com::Folder*> made;
    for (int i = 0; i < count; ++i)
        made.push_back(object({"g" + std::to_string(i), "o"}, red, quad(0.4f), {{world_x(i), 0.0f, -5.0f}}));
    frame();
    for (int i = 0; i < count; ++i)
        expect_color(column_color(i), {1, 0, 0});

    gfx::Material* blue = unlit("blue", {0, 0, 1});
    gfx::Material* green = unlit("green", {0, 1, 0});
    for (int i = 0; i < count; ++i)
        gfx::object_system()->set_material(made[i], i % 2 == 0 ? blue : green);
    // Comes after the loop above, which still uses made[3]; that pointer is not used again.
    objects().erase("g3");
    // Object 5 is green and now also stands at x = -1.5, the place of column 3. Without this link
    // that column would show the background.
    gfx::object_system()->push_frame_back(made[5], make_frame("second", {world_x(3), 0.0f, -5.0f}), "");
    frame();
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE("column " + std::to_string(i));
        // Even columns are blue and odd ones green. Column 3 is green through the second link of
        // object 5, and column 5 through its first.
        expect_color(column_color(i), i % 2 == 0 && i != 3 ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0));
    }
}

// Objects after a clipping folder are clipped; new ones put before it, in the middle or at the
// front of the collection, are drawn whole.
TEST_F(PresentAfterAChange, FoldersInsertedAmongSiblingsAreWalkedAtTheirPlace)
{
    const glm::ivec2 size = window_size();
    object({"clip", "a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    gfx::object_system()->insert_scissor_file(objects().find<com::Folder>("clip"),
                                              glm::uvec4(0, 0, size.x / 2, size.y));
    object({"last"}, unlit("blue", {0, 0, 1}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    const auto clipped_frame = [&] {
        Renderer::configure_scissor_test(true);
        frame();
        Renderer::configure_scissor_test(false);
    };
    clipped_frame();
    expect_color(right(), background);

    // A folder put before the clip and filled in the same frame.
    objects().insert_before<com::Folder>("clip", std::string("middle"));
    object({"middle", "m"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    clipped_frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {0, 1, 0});

    objects().erase("middle");
    // Goes to the very front this time, after "middle" is gone, so both kinds of insertion are
    // tried against the same tree.
    objects().push_front<com::Folder>(std::string("first"));
    object({"first", "f"}, unlit("white", {1, 1, 1}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    clipped_frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {1, 1, 1});

    objects().erase("first");
    clipped_frame();
    expect_color(right(), background);
}

// An object's own walked children come before or after its draw as they stand before or after
// its "frames"; its own scissor file comes before it.
TEST_F(PresentAfterAChange, AFolderBesideAnObjectsFramesClipsItOnlyFromBeforeThem)
{
    const glm::ivec2 size = window_size();
    const glm::uvec4 left_half(0, 0, size.x / 2, size.y);
    com::Folder* a = object({"all", "a"}, unlit("blue", {0, 0, 1}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    // The whole window again at the start of every walk.
    gfx::object_system()->insert_scissor_file(objects().find<com::Folder>("all"), glm::uvec4(0, 0, size.x, size.y));
    const auto clipped_frame = [&] {
        Renderer::configure_scissor_test(true);
        frame();
        Renderer::configure_scissor_test(false);
    };
    clipped_frame();
    expect_color(right(), {0, 0, 1});

    // The rectangle is set while the walk is still ahead of the object's draw, so the quad on the
    // right is cut away.
    gfx::object_system()->insert_scissor_file(a->insert_before<com::Folder>("frames", std::string("before")),
                                              left_half);
    clipped_frame();
    expect_color(right(), background);

    a->erase("before");
    // Behind "frames" the same rectangle comes after the object has been drawn and changes nothing
    // for it.
    gfx::object_system()->insert_scissor_file(a->push_back<com::Folder>(std::string("after")), left_half);
    clipped_frame();
    expect_color(right(), {0, 0, 1});

    gfx::object_system()->insert_scissor_file(a, left_half);
    clipped_frame();
    expect_color(right(), background);

    // "after" is still in place here, so this also shows again that a later rectangle does not
    // reach back.
    a->erase(gfx::ObjectSystem::get_scissor_file(a));
    clipped_frame();
    expect_color(right(), {0, 0, 1});
}

TEST_F(PresentAfterAChange, ChangesUndoneWithinOneFrameLeaveTheDrawingAsItWas)
{
    object({"a"}, unlit("red", {1, 0, 0}), quad(0.5f), {{-2.0f, 0.0f, -5.0f}});
    com::Folder* b = object({"b"}, unlit("green", {0, 1, 0}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    frame();

    // In and out again, and moved away and back.
    object({"c"}, unlit("blue", {0, 0, 1}), quad(0.5f), {{2.0f, 0.0f, -5.0f}});
    objects().erase("c");
    // Ends where it began: "b" was the last child and is the last child again.
    objects().move_front(b);
    objects().move_back(b);
    frame();
    expect_color(left(), {1, 0, 0});
    expect_color(right(), {0, 1, 0});

    // Moved twice, it is drawn once: erased, nothing of it is left.
    objects().erase(b);
    frame();
    expect_color(right(), background);
}
