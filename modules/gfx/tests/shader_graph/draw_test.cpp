// Generated programs on the real driver: every kind links, and unlit graphs draw what their inputs
// say.

#include <string>

#include <gtest/gtest.h>

#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"
#include "gl_testing/framebuffer.hpp"
#include "graph_testing.hpp"

namespace {

using namespace graph_testing;

// The name becomes both the graph's name and the gtest suffix, so it must be unique in the list
// and hold only letters, digits and underscores.
struct LinkCase {
    const char* name;
    gfx::Shader::lighting lighting;
    Graph::lighting_model model;
    Graph::transparency transparency;
};

class ShaderGraphLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ShaderGraphLinks, EveryMasterKindLinksUnderItsTransparencies)
{
    const LinkCase& c = GetParam();
    Graph graph(c.name, c.lighting, c.model, c.transparency);
    feed_master(graph);
    graph.build();
    // A fatal check, since the queries below need a program to ask about.
    ASSERT_NE(graph.get_program(), nullptr);
    // Starts as false so that a query that writes nothing fails the test.
    GLint linked = GL_FALSE;
    osi::gl_call(glGetProgramiv, program_name(graph), GLenum(GL_LINK_STATUS), &linked);
    EXPECT_EQ(linked, GL_TRUE);
    graph.activate();
    EXPECT_EQ(static_cast<GLuint>(gl_integer(GL_CURRENT_PROGRAM)), program_name(graph));
}

// The unlit rows carry PHONG only because the constructor takes a model; no light is computed for
// them. The deferred rows are opaque, as the constructor refuses a blended deferred graph.
INSTANTIATE_TEST_SUITE_P(Kinds, ShaderGraphLinks,
                         ::testing::Values(LinkCase{"unlit", Graph::UNLIT, Graph::PHONG, Graph::OPAQUE},
                                           LinkCase{"unlit_blended", Graph::UNLIT, Graph::PHONG, Graph::BLENDED},
                                           LinkCase{"unlit_cutoff", Graph::UNLIT, Graph::PHONG, Graph::ALPHA_CUTOFF},
                                           LinkCase{"phong", Graph::LIT, Graph::PHONG, Graph::OPAQUE},
                                           LinkCase{"phong_blended", Graph::LIT, Graph::PHONG, Graph::BLENDED},
                                           LinkCase{"phong_cutoff", Graph::LIT, Graph::PHONG, Graph::ALPHA_CUTOFF},
                                           LinkCase{"pbr", Graph::LIT, Graph::PBR, Graph::OPAQUE},
                                           LinkCase{"pbr_blended", Graph::LIT, Graph::PBR, Graph::BLENDED},
                                           LinkCase{"pbr_cutoff", Graph::LIT, Graph::PBR, Graph::ALPHA_CUTOFF},
                                           LinkCase{"deferred", Graph::DEFERRED, Graph::PHONG, Graph::OPAQUE},
                                           LinkCase{"deferred_pbr", Graph::DEFERRED, Graph::PBR, Graph::OPAQUE}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sets a uniform node's value in the fragment stage.
template <typename T>
void set(Graph& graph, const Graph::UniformNode* node, const T& value)
{
    // A uniform's GLSL name carries its stage, as in color_T_0_frag in the texts below, so the
    // stage named here must be the one whose code reads the node. Uniform values belong to a
    // linked program, which is why the tests call this after build_and_activate().
    graph.set_uniform(node->uniform_name(Graph::FRAGMENT), value);
}

TEST(ShaderGraphDraw, UnlitDrawsItsColorPlusEmission)
{
    Graph graph("unlit", gfx::Shader::UNLIT);
    const auto fed = feed_master(graph); // color, emission
    build_and_activate(graph);
    set(graph, fed[0], glm::vec3(0.2f, 0.4f, 0.0f));
    set(graph, fed[1], glm::vec3(0.0f, 0.2f, 0.6f));
    gl_testing::Framebuffer framebuffer(8, 8);
    // Cleared to alpha 0, so the expected alpha of 255 can only come from the draw.
    framebuffer.clear(glm::vec4(0.0f));
    Quad quad;
    quad.draw();
    // Red comes from the color alone, blue from the emission alone and green from both: 0.2, 0.4 +
    // 0.2 and 0.6, times 255, give 51, 153 and 153. Two opposite corners and a middle pixel show
    // that the quad covers the whole 8 by 8 target.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{4, 4}, std::pair{7, 7}})
        EXPECT_EQ(framebuffer.pixel(x, y), glm::u8vec4(51, 153, 153, 255)) << x << ", " << y;
}

// The threshold matters only to cutoff graphs, and written_alpha only when drawn is true; a
// discarded pixel keeps the clear value.
struct AlphaCase {
    const char* name;
    Graph::transparency transparency;
    float alpha;
    float threshold;
    bool drawn;
    std::uint8_t written_alpha;
};

class ShaderGraphAlpha : public ::testing::TestWithParam<AlphaCase> {};

TEST_P(ShaderGraphAlpha, CutoffDiscardsBelowTheThresholdAndBlendedWritesAlpha)
{
    const AlphaCase& c = GetParam();
    Graph graph(c.name, gfx::Shader::UNLIT, Graph::PHONG, c.transparency);
    const auto fed = feed_master(graph); // color, emission, alpha[, alpha threshold]
    build_and_activate(graph);
    set(graph, fed[0], glm::vec3(1.0f, 0.0f, 0.0f));
    set(graph, fed[1], glm::vec3(0.0f));
    set(graph, fed[2], c.alpha);
    // A blended graph feeds three inputs and has no threshold; a cutoff graph feeds four. Indexing
    // fed[3] without this check would run past the end for the blended case.
    if (fed.size() > 3)
        set(graph, fed[3], c.threshold);
    gl_testing::Framebuffer framebuffer(4, 4);
    // Blue with alpha 0 differs from the red quad in color and in alpha, so a discarded pixel
    // can't be mistaken for a drawn one.
    framebuffer.clear(glm::vec4(0.0f, 0.0f, 1.0f, 0.0f));
    Quad quad;
    quad.draw();
    // A drawn pixel is expected in full red even when its alpha is 0.2. That needs GL blending to
    // be off during the draw: with the usual source-alpha blending, red would be 51 and blue 204.
    // The test is about what the shader writes, not about how it is mixed.
    const glm::u8vec4 expected = c.drawn ? glm::u8vec4(255, 0, 0, c.written_alpha) : glm::u8vec4(0, 0, 255, 0);
    EXPECT_EQ(framebuffer.pixel(1, 2), expected);
}

// The shader discards on alpha < threshold, so equal values are drawn; 0.5 is exact in a float,
// which makes that edge reliable. Cutoff graphs write alpha 1, hence 255 for an input of 0.75 too,
// while the blended one writes its input: 0.2 * 255 = 51.
INSTANTIATE_TEST_SUITE_P(Transparency, ShaderGraphAlpha,
                         ::testing::Values(AlphaCase{"below", Graph::ALPHA_CUTOFF, 0.25f, 0.5f, false, 0},
                                           AlphaCase{"at", Graph::ALPHA_CUTOFF, 0.5f, 0.5f, true, 255},
                                           AlphaCase{"above", Graph::ALPHA_CUTOFF, 0.75f, 0.5f, true, 255},
                                           AlphaCase{"blended", Graph::BLENDED, 0.2f, 0.0f, true, 51}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ShaderGraphDraw, UnlitTextsAreTheirLayout)
{
    Graph graph("texts", gfx::Shader::UNLIT, Graph::PHONG, Graph::ALPHA_CUTOFF);
    feed_master(graph);
    // The texts come straight from the generator and the graph is never built, so a mismatch here
    // is one of text and not of the driver.
    Graph::StageCodes code;
    Graph::GeneratedNodes generated;
    // One call on the master fills both stages, although it is given VERTEX: the master sends each
    // of its inputs to the stage that input belongs to. Position goes to the vertex code and the
    // rest to the fragment code.
    graph.get_master_node()->generate_code(code, Graph::VERTEX, generated);
    EXPECT_EQ(normalised(Graph::assemble_stage(code[Graph::VERTEX], gfx::Shader::version_header())),
              "#version 420 core\n\n"
              "layout(location = 0) in vec3 vertex_position;\n"
              "uniform mat4 model;\nuniform mat4 view;\nuniform mat4 projection;\n\n"
              "void main()\n{\n"
              "    vec3 position_T_0 = vertex_position;\n"
              "    gl_Position = projection * view * model * vec4(position_T_0, 1.);\n"
              "}\n");
    // Declarations and assignments follow the order of the master's inputs. The discard stands
    // before the write to fragColor, and the alpha written is the constant 1., not alpha_T_0.
    EXPECT_EQ(normalised(Graph::assemble_stage(code[Graph::FRAGMENT], gfx::Shader::version_header())),
              "#version 420 core\n\n"
              "uniform vec3 color_T_0_frag;\nuniform vec3 emission_T_0_frag;\nuniform float alpha_T_0_frag;\n"
              "uniform float alpha_threshold_T_0_frag;\nout vec4 fragColor;\n\n"
              "void main()\n{\n"
              "    vec3 color_T_0 = color_T_0_frag;\n"
              "    vec3 emission_T_0 = emission_T_0_frag;\n"
              "    float alpha_T_0 = alpha_T_0_frag;\n"
              "    float alpha_threshold_T_0 = alpha_threshold_T_0_frag;\n"
              "    if (alpha_T_0 < alpha_threshold_T_0)\n        discard;\n"
              "    fragColor = vec4(color_T_0 + emission_T_0, 1.);\n"
              "}\n");
}

// The stage code of a graph whose master inputs read uniforms.
Graph::StageCodes fed_code(Graph& graph)
{
    // The inputs must be fed before generation, as the code is made by following what is connected
    // to the master at that moment.
    feed_master(graph);
    Graph::StageCodes code;
    Graph::GeneratedNodes generated;
    graph.get_master_node()->generate_code(code, Graph::VERTEX, generated);
    return code;
}

// The lines between the braces of main, shared by the deferred and Phong tests, so a change to the
// lit vertex stage shows in both. B is the cross product of N and T, which is why no third
// direction is read as an attribute. The world position is computed first because the fragment
// stage reads it as well; gl_Position then starts from it and leaves out the model matrix.
const char* const lit_vertex_main = "    vec3 position_T_0 = vertex_position;\n"
                                    "    vec3 normal_T_0 = vertex_normal;\n"
                                    "    vec3 tangent_T_0 = vertex_tangent;\n"
                                    "    vec3 N = normalize(mat3(normal_matrix) * normal_T_0);\n"
                                    "    vec3 T = normalize(mat3(normal_matrix) * tangent_T_0);\n"
                                    "    vec3 B = cross(N, T);\n"
                                    "    TBN = mat3(T, B, N);\n"
                                    "    position = vec3(model * vec4(position_T_0, 1.));\n"
                                    "    gl_Position = projection * view * vec4(position, 1.);\n";

TEST(ShaderGraphDraw, DeferredTextsAreTheirLayout)
{
    Graph graph("deferred texts", gfx::Shader::DEFERRED);
    Graph::StageCodes code = fed_code(graph);
    // The first literal is wrapped in std::string because lit_vertex_main is a plain pointer, and
    // two C strings can't be joined with a plus sign.
    EXPECT_EQ(normalised(Graph::assemble_stage(code[Graph::VERTEX], gfx::Shader::version_header())),
              std::string("#version 420 core\n\n"
                          "layout(location = 0) in vec3 vertex_position;\n"
                          "layout(location = 1) in vec3 vertex_normal;\n"
                          "layout(location = 2) in vec3 vertex_tangent;\n"
                          "uniform mat4 model;\nuniform mat4 view;\nuniform mat4 projection;\n"
                          "uniform mat4 normal_matrix;\nout vec3 position;\nout mat3 TBN;\n\n"
                          "void main()\n{\n") +
                  lit_vertex_main + "}\n");
    // A deferred graph computes no light; it stores its inputs in six targets. The normal arrives
    // in the range 0 to 1 and is spread to -1 to 1: (0.5, 0.5, 1) becomes (0, 0, 1), which TBN
    // turns into N. Its last component is 0 where the position has 1. The three light colors are
    // clamped, but the emission is not and may exceed 1.
    EXPECT_EQ(normalised(Graph::assemble_stage(code[Graph::FRAGMENT], gfx::Shader::version_header())),
              "#version 420 core\n\n"
              "uniform vec3 normal_T_0_frag;\nuniform vec3 ambient_color_T_0_frag;\n"
              "uniform vec3 diffuse_color_T_0_frag;\nuniform vec3 specular_color_T_0_frag;\n"
              "uniform vec3 emission_T_0_frag;\n"
              "in vec3 position;\nin mat3 TBN;\n"
              "layout (location = 0) out vec4 g_position;\nlayout (location = 1) out vec4 g_normal;\n"
              "layout (location = 2) out vec4 g_ambient;\nlayout (location = 3) out vec4 g_diffuse;\n"
              "layout (location = 4) out vec4 g_specular;\nlayout (location = 5) out vec4 g_emission;\n\n"
              "void main()\n{\n"
              "    vec3 normal_T_0 = normal_T_0_frag;\n"
              "    vec3 ambient_color_T_0 = ambient_color_T_0_frag;\n"
              "    vec3 diffuse_color_T_0 = diffuse_color_T_0_frag;\n"
              "    vec3 specular_color_T_0 = specular_color_T_0_frag;\n"
              "    vec3 emission_T_0 = emission_T_0_frag;\n"
              "    g_position = vec4(position, 1.);\n"
              "    g_normal = vec4(normalize(TBN * (normal_T_0 * 2. - 1.)), 0.);\n"
              "    g_ambient = vec4(clamp(ambient_color_T_0, vec3(0.), vec3(1.)), 1.);\n"
              "    g_diffuse = vec4(clamp(diffuse_color_T_0, vec3(0.), vec3(1.)), 1.);\n"
              "    g_specular = vec4(clamp(specular_color_T_0, vec3(0.), vec3(1.)), 1.);\n"
              "    g_emission = vec4(emission_T_0, 1.);\n"
              "}\n");
}

TEST(ShaderGraphDraw, PhongTextsAreTheirLayout)
{
    Graph graph("phong texts", gfx::Shader::LIT, Graph::PHONG, Graph::ALPHA_CUTOFF);
    Graph::StageCodes code = fed_code(graph);
    const std::string fragment =
        normalised(Graph::assemble_stage(code[Graph::FRAGMENT], gfx::Shader::version_header()));
    // The light structs and functions are taken from the light classes, so this text follows
    // changes made there. The array sizes 1, 1 and 20 are spelled out and must be edited by hand
    // when a limit changes.
    const std::string declarations = "in vec3 position;\nin mat3 TBN;\n" + gfx::AmbientLight::glsl_definition() +
        ";\n" + gfx::DirectionalLight::glsl_definition() + ";\n" + gfx::PointLight::glsl_definition() + ";\n" +
        "uniform vec3 camera_pos;\n"
        "out vec4 fragColor;\nuniform int nrAmbientLights;\nuniform AmbientLight ambientLights[1];\n"
        "uniform int nrDirectionalLights;\nuniform DirectionalLight directionalLights[1];\n"
        "uniform int nrPointLights;\nuniform PointLight pointLights[20];\n\n";
    // Order matters in this text: the colors are clamped before any light uses them, and the
    // discard comes before the loops, so a cut pixel costs no lighting. Each loop is bounded by
    // its count uniform and not by the array size. Point lights farther away than their radius are
    // skipped, and the emission is added last, unclamped.
    const std::string body =
        "    ambient_color_T_0 = clamp(ambient_color_T_0, vec3(0.), vec3(1.));\n"
        "    diffuse_color_T_0 = clamp(diffuse_color_T_0, vec3(0.), vec3(1.));\n"
        "    specular_color_T_0 = clamp(specular_color_T_0, vec3(0.), vec3(1.));\n"
        "    if (alpha_T_0 < alpha_threshold_T_0)\n        discard;\n"
        "    vec3 normal = normalize(TBN * (normal_T_0 * 2. - 1.));\n"
        "    vec3 viewDir = normalize(camera_pos - position);\n"
        "    vec3 result = vec3(0, 0, 0);\n"
        "    for (int i = 0; i < nrAmbientLights; i++)\n"
        "        result += calc_ambient_light(ambientLights[i], ambient_color_T_0);\n"
        "    for (int i = 0; i < nrDirectionalLights; i++)\n"
        "        result += calc_directional_light(directionalLights[i], diffuse_color_T_0, specular_color_T_0, "
        "normal, viewDir);\n"
        "    for (int i = 0; i < nrPointLights; i++)\n"
        "        if (length(pointLights[i].position - position) <= pointLights[i].radius)\n"
        "            result += calc_point_light(pointLights[i], diffuse_color_T_0, specular_color_T_0, normal, "
        "position, viewDir);\n"
        "    fragColor = vec4(result + emission_T_0, 1.);\n"
        "}\n";
    // The declarations are searched for because the input uniforms may stand around them, while
    // the body must be the very end of the text. The lines between the two, which copy the inputs
    // into locals, are not compared here.
    EXPECT_NE(fragment.find(declarations), std::string::npos) << fragment;
    EXPECT_TRUE(fragment.ends_with(body)) << fragment;
    EXPECT_NE(
        normalised(Graph::assemble_stage(code[Graph::VERTEX], gfx::Shader::version_header())).find(lit_vertex_main),
        std::string::npos);
}

TEST(ShaderGraphDraw, NamesFromOutsideCannotBreakTheProgram)
{
    Graph graph("outside names", gfx::Shader::UNLIT);
    Node* master = graph.get_master_node();
    // Pasted raw into GLSL, this name would end its declaration at the semicolon and comment out
    // the rest of the line, and its dot and non-ASCII letter are not allowed in an identifier.
    // Both nodes get the same name, so the generated names must differ too. The loop starts at 1
    // because the constructor has already connected input 0, the position. Keep a letter that is
    // not a hex digit after the second escape, or the compiler reads it as part of the escape.
    for (std::size_t i = 1; i < 3; ++i)
        graph.connect(master, i, graph.insert<Graph::UniformNode>("Mat\xc3\xa9riau.001;} //", DataType::VEC3), 0);
    graph.build();
    // A build that fails in GLSL leaves program name 0, so a nonzero name means the text compiled
    // and linked.
    EXPECT_NE(program_name(graph), 0u);
}

} // namespace
