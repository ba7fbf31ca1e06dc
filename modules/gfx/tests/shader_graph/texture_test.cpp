// Texture nodes on the real driver: images loaded through the resource loader, sampled texel for
// texel, bound to their units; bad files and late arrivals leave GL as it was.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gfx/text_shader.hpp"
#include "gl_testing/environment.hpp"
#include "gl_testing/framebuffer.hpp"
#include "graph_testing.hpp"
#include "lfs/index.hpp"
#include "lfs/loader.hpp"
#include "lfs/resource_handle.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace graph_testing;

// 5 x 3 RGB texels, rows top first, every texel its own colour.
std::vector<std::uint8_t> five_by_three()
{
    // Red grows with x and green with y, so no two texels match. The last texel, x = 4 and y = 2,
    // is 170, 165, 40: blue is at its lowest there and nothing wraps around in the cast.
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            pixels.insert(pixels.end(),
                          {static_cast<std::uint8_t>(40 * x + 10), static_cast<std::uint8_t>(80 * y + 5),
                           static_cast<std::uint8_t>(200 - 30 * x - 20 * y)});
    return pixels;
}

// An unlit graph whose colour is a texture sampled at the vertex texture coordinates.
struct TexturedGraph {
    // The file name also names the graph. Master input 1 takes the sampled colour, and input 2,
    // the emission, gets a zero constant so that it adds nothing to the picture.
    explicit TexturedGraph(const std::string& file, DataType type = DataType::VEC3,
                           Graph::transparency transparency = Graph::OPAQUE)
        : graph(file, gfx::Shader::UNLIT, Graph::PHONG, transparency)
    {
        Node* master = graph.get_master_node();
        texture = sampler(file, type);
        graph.connect(master, 1, texture, 0);
        graph.connect(master, 2, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    }
    // Each call inserts a new texture node with a texture coordinate node of its own. The node is
    // not connected to the master; that is left to the caller.
    Graph::TextureNode* sampler(const std::string& file, DataType type)
    {
        auto* node = graph.insert<Graph::TextureNode>(std::vector<std::string>{file}, type);
        graph.connect(node, 0, graph.insert<Graph::VaryingTexcoordNode>(), 0);
        return node;
    }
    lfs::ResourceHandle& handle() const { return *texture->get_handle(); }
    // A failed ASSERT_TRUE returns from this method only and the calling test runs on, so tests
    // check the texture name themselves afterwards.
    void wait() const { ASSERT_TRUE(gl_testing::run_updaters_until_loaded(handle())); }

    Graph graph;
    Graph::TextureNode* texture = nullptr;
};

TEST(ShaderGraphTexture, AnImageIsReproducedTexelForTexelAndRepeats)
{
    write_png("five_by_three.png", 5, 3, 3, five_by_three());
    TexturedGraph textured("five_by_three.png");
    // Inserting the node only asks for the file. The GL name stays 0 until the updaters have
    // delivered the image.
    EXPECT_EQ(textured.texture->texture, 0u);
    textured.wait();
    ASSERT_NE(textured.texture->texture, 0u);
    // The graph drops its subscription once the file has arrived.
    EXPECT_TRUE(textured.handle().registered_on_content_changed().empty());
    build_and_activate(textured.graph);
    const std::vector<std::uint8_t> pixels = five_by_three();
    // Whole-number offsets must show the same picture, because the texture repeats. The negative
    // one checks wrapping below zero as well.
    for (const glm::vec2 offset : {glm::vec2(0.0f), glm::vec2(0.0f, 1.0f), glm::vec2(-1.0f, 2.0f)}) {
        // The framebuffer is as large as the image, so each pixel centre falls on a texel centre:
        // x = 2 samples u = 2.5 / 5 = 0.5, the middle of the third texel. Exact comparison is
        // possible for that reason.
        gl_testing::Framebuffer framebuffer(5, 3);
        framebuffer.clear(glm::vec4(0.0f));
        Quad(offset).draw();
        // The file's first row is sampled at v = 0, the bottom row of the framebuffer.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                // Three bytes per texel, five texels per row: x = 2, y = 1 starts at byte (5 + 2)
                // * 3 = 21.
                const std::uint8_t* texel = &pixels[static_cast<std::size_t>((y * 5 + x) * 3)];
                EXPECT_EQ(framebuffer.pixel(x, y), glm::u8vec4(texel[0], texel[1], texel[2], 255))
                    << x << ", " << y << " at offset " << offset.x << ", " << offset.y;
            }
    }
    // Between texel centres too: v = 1.25 samples what v = 0.25 does.
    const auto drawn = [](glm::vec2 offset) {
        gl_testing::Framebuffer framebuffer(5, 3);
        framebuffer.clear(glm::vec4(0.0f));
        Quad(offset).draw();
        return framebuffer.read_pixels();
    };
    EXPECT_EQ(drawn(glm::vec2(0.0f, 1.25f)), drawn(glm::vec2(0.0f, 0.25f)));
    // Keeps the check above from passing for nothing. With a quarter added, the bottom row samples
    // v = 1/6 + 1/4, which is 1.25 texel rows up and so inside the second row; the picture has to
    // differ from the one without an offset.
    EXPECT_NE(drawn(glm::vec2(0.0f, 0.25f)), drawn(glm::vec2(0.0f)));
}

// One image format and the pixel it must produce. A channel count of 6 is a marker for the 16-bit
// RGB file, for which the texel list stays empty because the test writes fixed samples.
struct ChannelCase {
    const char* name;
    int channels;
    std::vector<std::uint8_t> texel;
    glm::u8vec4 drawn; // colour from a vec3 sampler, alpha from a float one
};

class ShaderGraphChannels : public ::testing::TestWithParam<ChannelCase> {};

TEST_P(ShaderGraphChannels, ImagesKeepTheirChannels)
{
    const ChannelCase& c = GetParam();
    const std::string file = std::string(c.name) + ".png";
    if (c.channels == 6)
        write_png16(file, 2, 2, 0x8000, 0x4000, 0xFFFF);
    else {
        std::vector<std::uint8_t> pixels;
        // Four copies of the texel fill the 2 x 2 image, so it does not matter where in it the
        // pixel samples.
        for (int i = 0; i < 4; ++i)
            pixels.insert(pixels.end(), c.texel.begin(), c.texel.end());
        write_png(file, 2, 2, c.channels, pixels);
    }
    // The file is loaded before any node asks for it, so insertion makes the textures without
    // waiting and no subscription is left behind.
    lfs::get_loader()->load_now({file});
    // Both samplers of the loaded file make their textures at once.
    TexturedGraph textured(file, DataType::VEC3, Graph::BLENDED);
    auto* alpha = textured.sampler(file, DataType::FLOAT);
    // Input 3 of the blended master is its alpha. The float sampler feeds it the first channel,
    // which is why the rgba case expects alpha 90, its red, and not the 0 stored as alpha in the
    // file.
    textured.graph.connect(textured.graph.get_master_node(), 3, alpha, 0);
    EXPECT_NE(textured.texture->texture, 0u);
    EXPECT_NE(alpha->texture, 0u);
    EXPECT_TRUE(textured.handle().registered_on_content_changed().empty());
    build_and_activate(textured.graph);
    gl_testing::Framebuffer framebuffer(2, 2);
    framebuffer.clear(glm::vec4(0.0f));
    Quad().draw();
    const glm::u8vec4 pixel = framebuffer.pixel(1, 1);
    // One step of tolerance allows for rounding: 0x8000 of 0xFFFF is about 127.5 on the 0 to 255
    // scale and may come out as 127 or 128.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(pixel[i], c.drawn[i], 1) << "channel " << i;
}

// A grey image arrives in red alone, with green and blue 0; it is not spread over the three
// colours. The 16-bit samples come out scaled to 8 bits: 0x4000 is drawn as 64 and 0xFFFF as 255.
INSTANTIATE_TEST_SUITE_P(Channels, ShaderGraphChannels,
                         ::testing::Values(ChannelCase{"grey", 1, {200}, {200, 0, 0, 200}},
                                           ChannelCase{"rgb", 3, {10, 120, 250}, {10, 120, 250, 10}},
                                           ChannelCase{"rgba", 4, {90, 60, 30, 0}, {90, 60, 30, 90}},
                                           ChannelCase{"deep", 6, {}, {128, 64, 255, 128}}),
                         [](const auto& info) { return std::string(info.param.name); });

// GL state a texture upload must not change: the active unit's texture and the alignment.
class GlState {
public:
    // Leaves unit 3 active with a texture of its own bound. An upload that resets the unit to 0 or
    // the binding to none is noticed, which it would not be from GL's default state. Make this
    // object after the set-up that activates shaders and before the step under test.
    GlState()
    {
        osi::gl_call(glGenTextures, 1, &sentinel_);
        osi::gl_call(glActiveTexture, GLenum(GL_TEXTURE3));
        osi::gl_call(glBindTexture, GLenum(GL_TEXTURE_2D), sentinel_);
    }
    // Makes unit 0 active again for the tests that follow. Deleting the texture also ends its
    // binding to a unit of this context.
    ~GlState()
    {
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glDeleteTextures(1, &sentinel_);
    }
    GlState(const GlState&) = delete;
    GlState& operator=(const GlState&) = delete;

    // The error check comes first, as it also clears the flag. The texture binding is read for the
    // active unit, so it means unit 3 only if the check before it held.
    void expect_unchanged() const
    {
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(gl_integer(GL_ACTIVE_TEXTURE), GL_TEXTURE3);
        EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_TEXTURE_BINDING_2D)), sentinel_);
        // 4 is the value GL starts with. Packed rows such as 5 RGB texels, 15 bytes, need a
        // smaller alignment, so an upload that lowers it has to put 4 back.
        EXPECT_EQ(gl_integer(GL_UNPACK_ALIGNMENT), 4);
    }

private:
    GLuint sentinel_ = 0;
};

// One bad file and how its failure must look.
struct FaultCase {
    const char* name;
    // Null puts a folder in the file's place, which exists but cannot be opened as a file.
    std::vector<std::uint8_t> (*bytes)();
    const char* message; // null: an invariant failure
    // Whether the node holds a GL texture name after the failure.
    bool texture_named;
};

// Gets the encoded bytes by writing a scratch file and reading it back whole. The scratch name
// depends on the channel count alone, so a later call with the same count overwrites it; callers
// keep the returned copy.
std::vector<std::uint8_t> png_bytes(int width, int height, int channels)
{
    const std::string file = "scratch_" + std::to_string(channels) + ".png";
    write_png(file, width, height, channels, std::vector<std::uint8_t>(width * height * channels, 77));
    std::vector<std::uint8_t> bytes(std::filesystem::file_size(data_root() / file));
    std::FILE* in = std::fopen((data_root() / file).c_str(), "rb");
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), in), bytes.size());
    std::fclose(in);
    return bytes;
}

class ShaderGraphTextureFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(ShaderGraphTextureFaults, BadFilesFailAndLeaveGlAlone)
{
    const FaultCase& c = GetParam();
    const std::string file = std::string(c.name) + ".png";
    if (c.bytes)
        write_bytes(file, c.bytes());
    else
        std::filesystem::create_directories(data_root() / file);
    // Taken before the graph exists, so a change made at insertion is caught as well as one made
    // on arrival.
    const GlState state;
    TexturedGraph textured(file);
    // The failure comes out of the updaters, not out of the graph's construction. A case without a
    // message has to end in the first handler, one with a message in the second.
    try {
        gl_testing::run_updaters_until_loaded(textured.handle());
        ADD_FAILURE() << "the file arrived without a failure";
    } catch (const invariant_failure&) {
        EXPECT_EQ(c.message, nullptr);
    } catch (const std::runtime_error& error) {
        ASSERT_NE(c.message, nullptr);
        // Searching backwards from position 0 can match only at the start, so this compares the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(std::string(error.what()).rfind(c.message, 0), 0u) << error.what();
    }
    // A file that arrived but could not be used still leaves the node with a texture name; one
    // that could not be opened leaves it at 0.
    EXPECT_EQ(textured.texture->texture != 0, c.texture_named);
    state.expect_unchanged();
}

// The grey and alpha file is a well-formed PNG refused for its two channels, hence an invariant
// failure. The next two fail in decoding and the folder fails before any bytes arrive.
INSTANTIATE_TEST_SUITE_P(Faults, ShaderGraphTextureFaults,
                         ::testing::Values(FaultCase{"grey_alpha", [] { return png_bytes(3, 2, 2); }, nullptr, true},
                                           FaultCase{"not_an_image",
                                                     [] {
                                                         return std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a',
                                                                                          'n', ' ', 'i', 'm', 'g'};
                                                     },
                                                     "failed to load texture: ", true},
                                           FaultCase{"truncated",
                                                     [] {
                                                         std::vector<std::uint8_t> bytes = png_bytes(16, 16, 3);
                                                         // Half the file still begins with the PNG signature
                                                         // but stops before the end chunk.
                                                         bytes.resize(bytes.size() / 2);
                                                         return bytes;
                                                     },
                                                     "failed to load texture: ", true},
                                           FaultCase{"a_folder", nullptr,
                                                     "error loading file: Cannot open file: ", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderGraphTexture, ARefusedImageAtInsertionStaysInTheGraph)
{
    // Two channels, the format that is refused. Loading it beforehand makes the refusal happen
    // inside the insertion itself.
    write_bytes("refused.png", png_bytes(2, 2, 2));
    lfs::get_loader()->load_now({"refused.png"});
    Graph graph("refused", gfx::Shader::UNLIT);
    feed_master(graph);
    // Built first so that there is a program to lose: the insertion drops it even though it
    // throws.
    graph.build();
    EXPECT_THROW(graph.insert<Graph::TextureNode>(std::vector<std::string>{"refused.png"}, DataType::VEC4),
                 invariant_failure);
    // The node was entered in both lists before its image was looked at, and the exception does
    // not take it out again.
    ASSERT_EQ(graph.texture_nodes.size(), 1u);
    EXPECT_EQ(graph.nodes.back().get(), graph.texture_nodes[0]);
    EXPECT_EQ(graph.get_program(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(ShaderGraphTexture, UnitsGoToConnectedSamplersInInsertionOrder)
{
    write_png("unit.png", 1, 1, 3, {255, 255, 255});
    lfs::get_loader()->load_now({"unit.png"});
    TexturedGraph textured("unit.png");
    Graph& graph = textured.graph;
    // Inserted between the two samplers that get connected, so that a unit counted by position in
    // the graph would show up as 2 for the third.
    auto* idle = textured.sampler("unit.png", DataType::VEC3);
    auto* third = textured.sampler("unit.png", DataType::VEC3);
    Node* master = graph.get_master_node();
    // Input 2 still holds the zero constant; erasing that node frees the input for the third
    // sampler.
    graph.erase(master->inputs[2].node);
    graph.connect(master, 2, third, 0);
    // The idle node never fed the master, and now has no texture coordinates either.
    graph.disconnect(idle, 0);
    build_and_activate(graph);

    const GLuint program = program_name(graph);
    // Reads the unit back from the linked program. A location of -1 would mean the sampler is not
    // active there, and the unit then stays at -1.
    const auto unit_of = [program](const Graph::TextureNode* node) {
        GLint unit = -1;
        const GLint location = glGetUniformLocation(program, node->sampler_name().c_str());
        EXPECT_NE(location, -1);
        osi::gl_call(glGetUniformiv, program, location, &unit);
        return unit;
    };
    EXPECT_EQ(unit_of(textured.texture), 0);
    EXPECT_EQ(unit_of(third), 1);
    for (const auto& [unit, node] : {std::pair{0, textured.texture}, std::pair{1, third}}) {
        osi::gl_call(glActiveTexture, GLenum(GL_TEXTURE0 + unit));
        // Both nodes use one file but have separate GL textures, so this also tells apart two
        // bindings that were swapped.
        EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_TEXTURE_BINDING_2D)), node->texture);
    }
    // Being unconnected costs the node its unit, not its texture.
    EXPECT_NE(idle->texture, 0u);
    osi::gl_call(glActiveTexture, GLenum(GL_TEXTURE0));
}

TEST(ShaderGraphTexture, TheDriversUnitCountLimitsTextureNodes)
{
    write_png("many.png", 1, 1, 1, {9});
    lfs::get_loader()->load_now({"many.png"});
    const GLint limit = gl_integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
    Graph graph("many", gfx::Shader::UNLIT);
    feed_master(graph);
    // Unconnected nodes count too.
    for (GLint i = 0; i + 1 < limit; ++i)
        graph.insert<Graph::TextureNode>(std::vector<std::string>{"many.png"}, DataType::FLOAT);
    graph.build();
    EXPECT_NO_THROW(graph.activate());
    graph.insert<Graph::TextureNode>(std::vector<std::string>{"many.png"}, DataType::FLOAT);
    graph.build();
    try {
        graph.activate();
        ADD_FAILURE() << "activated with " << limit << " texture nodes";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(error.what(),
                  "Maximum texture count exceded. Max: " + std::to_string(limit) +
                      ", Current: " + std::to_string(limit));
    }
    // The rebuilt program is current although activate threw, so the count is checked after the
    // program is put in use.
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_CURRENT_PROGRAM)), program_name(graph));
}

TEST(ShaderGraphTexture, ALateTextureLeavesAnotherShadersDrawAlone)
{
    write_png("late.png", 1, 1, 3, {0, 255, 0});
    TexturedGraph textured("late.png");
    // Has a program but is not the one drawing when its file arrives. The arrival may make the
    // texture, but must not switch programs or touch the bindings.
    textured.graph.build();
    Graph other("drawing", gfx::Shader::UNLIT);
    feed_master(other);
    build_and_activate(other);
    const GlState state;
    textured.wait();
    EXPECT_NE(textured.texture->texture, 0u);
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_CURRENT_PROGRAM)), program_name(other));
    state.expect_unchanged();

    // The next activation binds it.
    build_and_activate(textured.graph);
    EXPECT_EQ(quad_pixel(0, 0), glm::u8vec4(0, 255, 0, 255));
}

TEST(ShaderGraphTexture, ALateTextureOfATextShaderLeavesTheDrawingShaderAlone)
{
    write_png("late_text.png", 1, 1, 3, {0, 0, 255});
    // The sampler name is written out in the source, so the node below is given the same name, s0.
    // The shader samples a fixed point, which makes the quad's texture coordinates irrelevant.
    gfx::TextShader text("late_text", gfx::Shader::UNLIT,
                         "#version 420 core\nlayout(location = 0) in vec3 position;\n"
                         "void main() { gl_Position = vec4(position, 1.0); }\n",
                         "#version 420 core\nuniform sampler2D s0;\nout vec4 colour;\n"
                         "void main() { colour = texture(s0, vec2(0.5)); }\n");
    auto* node = text.add_texture(
        std::make_unique<Graph::TextureNode>(std::vector<std::string>{"late_text.png"}, DataType::VEC4, "s0"));
    text.build();
    Graph other("drawing", gfx::Shader::UNLIT);
    feed_master(other);
    build_and_activate(other);
    // The reference picture is drawn before the sentinel is set up and compared again after the
    // late arrival.
    const glm::u8vec4 drawn = quad_pixel(0, 0);
    const GlState state;
    ASSERT_TRUE(gl_testing::run_updaters_until_loaded(*node->get_handle()));
    EXPECT_NE(node->texture, 0u);
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_CURRENT_PROGRAM)), program_name(other));
    state.expect_unchanged();
    // The drawing shader still draws its own picture.
    EXPECT_EQ(quad_pixel(0, 0), drawn);

    // The next activation binds it.
    text.activate();
    EXPECT_EQ(quad_pixel(0, 0), glm::u8vec4(0, 0, 255, 255));
}

TEST(ShaderGraphTexture, ALateTextureIsBoundAtOnceWhileItsGraphDraws)
{
    write_png("current.png", 1, 1, 3, {255, 0, 255});
    TexturedGraph textured("current.png");
    // Activated while the file is still on its way, so this program is current when the texture
    // arrives and no second activation follows.
    build_and_activate(textured.graph);
    textured.wait();
    // The only connected sampler has unit 0. The unit is selected here because the binding query
    // answers for the active unit.
    osi::gl_call(glActiveTexture, GLenum(GL_TEXTURE0));
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_TEXTURE_BINDING_2D)), textured.texture->texture);
    EXPECT_EQ(quad_pixel(1, 0), glm::u8vec4(255, 0, 255, 255));
}

TEST(ShaderGraphTexture, ALateTextureForAFailedProgramIsOnlyMade)
{
    write_png("failed.png", 1, 1, 3, {1, 2, 3});
    TexturedGraph textured("failed.png");
    // A bone varying in the fragment stage does not compile.
    Graph& graph = textured.graph;
    auto* shade = graph.insert<BoneShade>();
    graph.connect(shade, 0, graph.insert<Graph::VaryingBoneNode>(), 0);
    // Frees the emission input so that the broken branch reaches the master and its code goes into
    // the fragment stage.
    graph.erase(graph.get_master_node()->inputs[2].node);
    graph.connect(graph.get_master_node(), 2, shade, 0);
    // Leaves the graph without a usable program, so the arriving texture has no sampler to be
    // bound for.
    EXPECT_THROW(textured.graph.build(), std::logic_error);
    const GlState state;
    EXPECT_NO_THROW(textured.wait());
    EXPECT_NE(textured.texture->texture, 0u);
    state.expect_unchanged();
}

TEST(ShaderGraphTexture, TwoNodesWaitingForOneFileShareOneSubscription)
{
    write_png("shared.png", 1, 1, 3, {5, 6, 7});
    TexturedGraph textured("shared.png");
    auto* second = textured.sampler("shared.png", DataType::VEC3);
    EXPECT_EQ(second->get_handle(), &textured.handle());
    // The graph subscribes once per file handle, not once per node; one arrival then serves both
    // nodes, each with its own texture.
    EXPECT_EQ(textured.handle().registered_on_content_changed().size(), 1u);
    textured.wait();
    EXPECT_NE(textured.texture->texture, 0u);
    EXPECT_NE(second->texture, 0u);
    EXPECT_NE(second->texture, textured.texture->texture);
    EXPECT_TRUE(textured.handle().registered_on_content_changed().empty());
}

TEST(ShaderGraphTexture, NodesAndGraphsThatGoWhileTheirFileLoadsLetGoOfIt)
{
    write_png("gone.png", 1, 1, 3, {5, 6, 7});
    lfs::ResourceHandle* handle = nullptr;
    {
        TexturedGraph textured("gone.png");
        auto* second = textured.sampler("gone.png", DataType::VEC3);
        // Kept as a plain pointer because the handle is used after the graph is gone.
        handle = &textured.handle();
        // One of two waiting nodes goes: the graph still waits for the other.
        textured.graph.erase(second);
        EXPECT_EQ(handle->registered_on_content_changed().size(), 1u);
        // The texture member must not be used after this, nor handle(), which goes through it.
        textured.graph.erase(textured.texture);
        EXPECT_TRUE(handle->registered_on_content_changed().empty());
        // A node inserted after the last one left subscribes again. It is still waiting at the
        // closing brace, so the graph's destructor has to end the subscription.
        textured.sampler("gone.png", DataType::VEC3);
        EXPECT_EQ(handle->registered_on_content_changed().size(), 1u);
    }
    EXPECT_TRUE(handle->registered_on_content_changed().empty());
    // The load runs to its end with nobody waiting. A leftover subscription would call into a
    // destroyed graph here.
    ASSERT_TRUE(gl_testing::run_updaters_until_loaded(*handle));
    EXPECT_EQ(handle->state, lfs::ResourceHandle::LOADED);
}

TEST(ShaderGraphTexture, OnlyResourceHandlesAndTheirStatesAreHandled)
{
    write_png("states.png", 1, 1, 3, {5, 6, 7});
    TexturedGraph textured("states.png");
    com::File plain("plain");
    EXPECT_THROW(textured.graph.on_content_changed(&plain), assumption_failure);
    // A handle that no node of this graph waits for, passed in directly to walk through the
    // states.
    lfs::ResourceHandle stranger("stranger.png");
    stranger.state = lfs::ResourceHandle::DISCARDED;
    EXPECT_NO_THROW(textured.graph.on_content_changed(&stranger));
    // Discarded was ignored, but a loaded file nobody asked for breaks an assumption.
    stranger.state = lfs::ResourceHandle::LOADED;
    EXPECT_THROW(textured.graph.on_content_changed(&stranger), assumption_failure);
    stranger.state = lfs::ResourceHandle::ERROR;
    stranger.error_message = "gone";
    try {
        textured.graph.on_content_changed(&stranger);
        ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "error loading file: gone");
    }
    // A value outside the states handled above.
    stranger.state = static_cast<lfs::ResourceHandle::State>(7);
    EXPECT_THROW(textured.graph.on_content_changed(&stranger), invariant_failure);
    // The graph's own file still arrives normally after all the refused calls.
    textured.wait();
}

TEST(ShaderGraphTexture, TextureNodesSampleOnlyInTheFragmentStage)
{
    // The nodes here belong to no graph. A matrix is refused as a sampler's type already in the
    // constructor.
    EXPECT_THROW(Graph::TextureNode({"t.png"}, DataType::MAT3), assumption_failure);
    Graph::TextureNode node({"t.png"}, DataType::VEC2);
    Graph::StageCodes code;
    EXPECT_THROW(node.add_code(code, Graph::VERTEX), invariant_failure);
    // A negative unit is refused as a broken assumption, while the wrong stage above counts as an
    // invariant failure.
    EXPECT_THROW(node.activate(-1), assumption_failure);
}

} // namespace
