// Function nodes: their texts, and their values drawn into a float pixel.

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "gfx/shader_graph/function_nodes.hpp"
#include "gfx/shader_graph/master_nodes.hpp"
#include "gfx/shader_graph/operator_nodes.hpp"
#include "nodes_testing.hpp"
#include "utils/assumptions.hpp"

namespace {

using namespace nodes_testing;

// An unlit graph whose colour is a float computed by the test's nodes, spread over rgb.
class FloatGraph {
public:
    // Master input 1 takes the colour and input 2 a constant zero, while input 0 is left as the
    // graph set it up. The compose node's own inputs stay open until show() or the test connects
    // them.
    FloatGraph() : graph("float_graph", gfx::Shader::UNLIT)
    {
        color = graph.insert<Graph::ComposeVectorNode>(DataType::VEC3);
        graph.connect(graph.get_master_node(), 1, color, 0);
        graph.connect(graph.get_master_node(), 2, graph.insert<Graph::ConstantNode>(glm::vec3(0.0f)), 0);
    }

    Graph::UniformNode* uniform(const char* name, DataType type = DataType::FLOAT)
    {
        return graph.insert<Graph::UniformNode>(name, type);
    }
    // Feeds output 0 to red, green and blue alike, which is why draw() can return red alone. A
    // node with several outputs shows just its first.
    void show(Node* value)
    {
        for (std::size_t i = 0; i < 3; ++i)
            graph.connect(color, i, value, 0);
    }
    template <typename T>
    void set(const Graph::UniformNode* node, const T& value)
    {
        graph.set_uniform(node->uniform_name(Graph::FRAGMENT), value);
    }
    // Builds once; `before_draw` sets the uniforms.
    template <typename Set>
    float draw(Set&& before_draw)
    {
        // The pixel comes first because its constructor binds the framebuffer that the draw goes
        // to. It is new and cleared on each call, so no case sees the value of the one before.
        FloatPixel pixel;
        graph.build();
        graph.activate();
        // Runs while the program is built and active, ahead of the draw that uses the values.
        // draw_fullscreen calls build() again, so the values must outlast a second build of an
        // unchanged graph.
        before_draw();
        draw_fullscreen(graph);
        return pixel.read().r;
    }

    Graph graph;
    Node* color = nullptr;
};

TEST(FunctionNodes, StepIsZeroUnlessTheValueExceedsTheThreshold)
{
    FloatGraph g;
    auto* threshold = g.uniform("threshold");
    auto* value = g.uniform("value");
    auto* step = g.graph.insert<Graph::StepNode>();
    g.graph.connect(step, 0, threshold, 0);
    g.graph.connect(step, 1, value, 0);
    // The list also holds what the two uniforms emit, so the node is checked by the last two
    // entries: the default 0, then the if that raises it to 1.
    const std::vector<std::string> statements = generated(*step, Graph::FRAGMENT).at(Graph::FRAGMENT).statements;
    EXPECT_EQ(std::vector<std::string>(statements.end() - 2, statements.end()),
              (std::vector<std::string>{"float " + step->variable_name(0) + " = 0.f",
                                        "if (" + value->variable_name(0) + " > " + threshold->variable_name(0) +
                                            ")\n        " + step->variable_name(0) + " = 1.f"}));
    g.show(step);
    struct Case {
        float threshold, value, expected;
    };
    // The comparison is strict: 0.5 against 0.5 stays 0, 0.6 gives 1 and 0.4 gives 0. Both results
    // are exact floats, so no tolerance is needed.
    for (const Case& c : {Case{0.5f, 0.5f, 0.0f}, Case{0.5f, 0.6f, 1.0f}, Case{0.5f, 0.4f, 0.0f}})
        EXPECT_EQ(g.draw([&] {
            g.set(threshold, c.threshold);
            g.set(value, c.value);
        }),
                  c.expected)
            << c.threshold << " " << c.value;
}

TEST(FunctionNodes, ConditionWritesItsOperatorWithoutBlanksAndChooses)
{
    FloatGraph g;
    auto* left = g.uniform("left");
    auto* right = g.uniform("right");
    auto* yes = g.graph.insert<Graph::ConstantNode>(0.25f);
    auto* no = g.graph.insert<Graph::ConstantNode>(0.75f);
    auto* condition =
        g.graph.insert<Graph::ConditionNode>(Graph::ConditionNode::LESS, DataType::FLOAT, DataType::FLOAT);
    for (const auto& [input, source] : {std::pair<std::size_t, Node*>{0, left}, {1, right}, {2, yes}, {3, no}})
        g.graph.connect(condition, input, source, 0);
    const std::string r = condition->variable_name(0);
    // The whole if/else is one entry: the variable is declared without a value and each branch
    // assigns it. The text ends without a semicolon, as the other expected statements do.
    EXPECT_EQ(generated(*condition, Graph::FRAGMENT).at(Graph::FRAGMENT).statements.back(),
              "float " + r + ";\n    if (" + left->variable_name(0) + "<" + right->variable_name(0) + ")\n        " +
                  r + " = " + yes->variable_name(0) + ";\n    else\n        " + r + " = " + no->variable_name(0));
    g.show(condition);
    EXPECT_EQ(g.draw([&] {
        g.set(left, 1.0f);
        g.set(right, 2.0f);
    }),
              0.25f);
    // Equal inputs take the else branch, since 2 < 2 is false; this tells LESS from a
    // less-or-equal.
    EXPECT_EQ(g.draw([&] {
        g.set(left, 2.0f);
        g.set(right, 2.0f);
    }),
              0.75f);
}

TEST(FunctionNodes, ConditionCodesOutsideTheTableFailTheBuild)
{
    FloatGraph g;
    auto* value = g.graph.insert<Graph::ConstantNode>(1.0f);
    // Inserting a node with code 6 passes; the failure is expected from build(). All four inputs
    // are connected and the node is shown, so the build reaches it and an open input can't be what
    // throws.
    auto* condition = g.graph.insert<Graph::ConditionNode>(6, DataType::FLOAT, DataType::FLOAT);
    for (std::size_t i = 0; i < 4; ++i)
        g.graph.connect(condition, i, value, 0);
    g.show(condition);
    EXPECT_THROW(g.graph.build(), invariant_failure);
}

TEST(FunctionNodes, TimeIsDeclaredOncePerStageAndSetThroughSetTime)
{
    FloatGraph g;
    auto* first = g.graph.insert<Graph::TimeNode>(0.001f);
    auto* second = g.graph.insert<Graph::TimeNode>(0.0001f);
    // Both nodes write into the same StageCodes, so a second declaration of the time uniform would
    // show in the exact lists compared below.
    Graph::StageCodes code;
    for (Node* node : {static_cast<Node*>(first), static_cast<Node*>(second)})
        for (const Graph::stage stage : {Graph::VERTEX, Graph::FRAGMENT})
            node->add_code(code, stage);
    EXPECT_EQ(code[Graph::VERTEX].declarations, std::vector<std::string>{"uniform int time_vert"});
    EXPECT_EQ(code[Graph::FRAGMENT].declarations, std::vector<std::string>{"uniform int time_frag"});
    EXPECT_EQ(code[Graph::FRAGMENT].statements.front(), "float " + first->variable_name(0) + " = time_frag * 0.001000");

    auto* sum = g.graph.insert<Graph::AddNode>(DataType::FLOAT);
    g.graph.connect(sum, 0, first, 0);
    g.graph.connect(sum, 1, second, 0);
    g.show(sum);
    // 250 * 0.001 + 250 * 0.0001 = 0.25 + 0.025 = 0.275. Both nodes read the one time uniform, so
    // a single set_time() drives both terms.
    EXPECT_NEAR(g.draw([&] { g.graph.set_time(250); }), 0.275f, 1e-6f);
}

TEST(FunctionNodes, WorldPositionIsPassedToTheFragmentStage)
{
    FloatGraph g;
    auto* world = g.graph.insert<Graph::WorldPositionNode>();
    // Asking for the fragment stage also fills the vertex stage: the position is computed there,
    // stored under the _inter name and copied by the fragment code into the node's variable.
    const Graph::StageCodes code = generated(*world, Graph::FRAGMENT);
    const std::string carried = world->variable_name(0) + "_inter";
    EXPECT_EQ(code.at(Graph::VERTEX).statements,
              std::vector<std::string>{carried + " = vec3(model * vec4(vertex_position, 1.))"});
    EXPECT_EQ(code.at(Graph::FRAGMENT).statements,
              std::vector<std::string>{"vec3 " + world->variable_name(0) + " = " + carried});

    auto* split = g.graph.insert<Graph::DecomposeVectorNode>(DataType::VEC3);
    g.graph.connect(split, 0, world, 0);
    for (std::size_t i = 0; i < 3; ++i)
        g.graph.connect(g.color, i, split, i);
    FloatPixel pixel;
    g.graph.build();
    // A translation along z leaves the view covered.
    draw_fullscreen(g.graph, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.25f)));
    // The centre of the single pixel is at (0, 0) of the view. The triangle lies in z = 0 and the
    // camera matrices are identities, so the world position there is (0, 0, 0.25).
    const glm::vec4 drawn = pixel.read();
    EXPECT_NEAR(drawn.x, 0.0f, 1e-5f);
    EXPECT_NEAR(drawn.y, 0.0f, 1e-5f);
    EXPECT_NEAR(drawn.z, 0.25f, 1e-5f);
}

TEST(FunctionNodes, FunctionNodeDeclaresItsFunctionAndCallsIt)
{
    FloatGraph g;
    auto* a = g.uniform("a", DataType::VEC3);
    auto* b = g.uniform("b", DataType::VEC3);
    auto* function = g.graph.insert<Graph::FunctionNode>(
        "mix_up", std::vector<Node::SlotDefinition>{{"a", "", DataType::VEC3}, {"b", "", DataType::VEC3}},
        DataType::VEC3, "    return a * b + vec3(0.25);");
    g.graph.connect(function, 0, a, 0);
    g.graph.connect(function, 1, b, 0);
    const Graph::StageCodes code = generated(*function, Graph::FRAGMENT);
    // The function's name derives from the node's variable, so two function nodes don't clash as
    // long as their variables differ.
    const std::string f = function->variable_name(0) + "_func";
    EXPECT_EQ(code.at(Graph::FRAGMENT).declarations.back(),
              "vec3 " + f + "(vec3 a, vec3 b) {\n    return a * b + vec3(0.25);\n}");
    EXPECT_EQ(code.at(Graph::FRAGMENT).statements.back(),
              "vec3 " + function->variable_name(0) + " = " + f + "(" + a->variable_name(0) + ", " +
                  b->variable_name(0) + ")");
    auto* split = g.graph.insert<Graph::DecomposeVectorNode>(DataType::VEC3);
    g.graph.connect(split, 0, function, 0);
    g.show(split);
    // 0.5 * 0.25 + 0.25 = 0.375 in each component; the pixel shows x, the first output of the
    // decompose node.
    EXPECT_FLOAT_EQ(g.draw([&] {
        g.set(a, glm::vec3(0.5f));
        g.set(b, glm::vec3(0.25f));
    }),
                    0.375f);
}

TEST(FunctionNodes, SineAndCosine)
{
    FloatGraph g;
    auto* angle = g.uniform("angle");
    auto* sine = g.graph.insert<Graph::SineNode>(DataType::FLOAT);
    auto* cosine = g.graph.insert<Graph::CosineNode>(DataType::FLOAT);
    g.graph.connect(sine, 0, angle, 0);
    g.graph.connect(cosine, 0, angle, 0);
    auto* sum = g.graph.insert<Graph::AddNode>(DataType::FLOAT);
    g.graph.connect(sum, 0, sine, 0);
    g.graph.connect(sum, 1, cosine, 0);
    g.show(sum);
    // The sum is about 0.2955 + 0.9553 = 1.2509, above 1, which the float pixel holds without
    // clamping. The tolerance allows for the driver's own sine and cosine.
    EXPECT_NEAR(g.draw([&] { g.set(angle, 0.3f); }), std::sin(0.3f) + std::cos(0.3f), 1e-5f);
}

// Classic Perlin noise on the CPU, step by step as the node's algorithm reads.
namespace noise {

// Wraps lattice coordinates into the range 0 to 289: 290 becomes 1 and -1 becomes 288. The pattern
// thus repeats every 289 cells, on the negative side too.
glm::vec3 mod289(glm::vec3 x) { return x - glm::floor(x * (1.0f / 289.0f)) * 289.0f; }
glm::vec4 mod289(glm::vec4 x) { return x - glm::floor(x * (1.0f / 289.0f)) * 289.0f; }
// An input is at most about 288 + 288 = 576, so the largest product, 19585 * 576 = 11280960, stays
// below 2^24 and whole numbers remain exact in a float.
glm::vec4 permute(glm::vec4 x) { return mod289((x * 34.0f + 1.0f) * x); }
// A straight line that touches 1/sqrt(r) at r = 0.7, where both give about 1.195; further away the
// two part.
glm::vec4 taylor_inv_sqrt(glm::vec4 r) { return 1.79284291400159f - 0.85373472095314f * r; }
// Rises from 0 to 1 with slope and curvature 0 at both ends, so neighbouring cells join smoothly;
// fade(0.5) is 0.5.
glm::vec3 fade(glm::vec3 t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

// The four corner gradients of one z layer, one per component.
std::array<glm::vec3, 4> gradients(glm::vec4 h)
{
    std::array<glm::vec3, 4> g;
    for (int i = 0; i < 4; ++i) {
        float gx = glm::fract(h[i] / 7.0f);
        float gy = glm::fract(std::floor(h[i] / 7.0f) / 7.0f) - 0.5f;
        const float gz = 0.5f - std::abs(gx) - std::abs(gy);
        // Points on or outside the diamond |gx| + |gy| = 0.5 are folded over, while gz keeps its
        // value. For h = 10, (0.429, -0.357, -0.286) becomes (-0.071, 0.143, -0.286).
        if (gz <= 0.0f) {
            gx += gx >= 0.0f ? -0.5f : 0.5f;
            gy += gy >= 0.0f ? -0.5f : 0.5f;
        }
        const glm::vec3 gradient(gx, gy, gz);
        // An exact normalize() would give other values here, since the dot product can lie far
        // from 0.7: for h = 10 it is 0.107 and the factor is 1.70, not 3.06.
        g[i] = gradient * taylor_inv_sqrt(glm::vec4(glm::dot(gradient, gradient))).x;
    }
    return g;
}

float cnoise(glm::vec3 p)
{
    const glm::vec3 pi0 = mod289(glm::floor(p));
    const glm::vec3 pi1 = mod289(glm::floor(p) + 1.0f);
    const glm::vec3 pf0 = glm::fract(p);
    const glm::vec3 pf1 = pf0 - 1.0f;
    // Corner i takes its x from bit 0 of i and its y from bit 1. The loop below picks dx and dy by
    // the same rule, so the two orders must change together.
    const glm::vec4 ix(pi0.x, pi1.x, pi0.x, pi1.x);
    const glm::vec4 iy(pi0.y, pi0.y, pi1.y, pi1.y);
    const glm::vec4 ixy = permute(permute(ix) + iy);
    const std::array<glm::vec3, 4> near = gradients(permute(ixy + pi0.z));
    const std::array<glm::vec3, 4> far = gradients(permute(ixy + pi1.z));
    // Corners 000, 100, 010, 110 and the same with z 1.
    float n[2][4];
    for (int corner = 0; corner < 4; ++corner) {
        const float dx = corner % 2 == 0 ? pf0.x : pf1.x;
        const float dy = corner / 2 == 0 ? pf0.y : pf1.y;
        n[0][corner] = glm::dot(near[corner], glm::vec3(dx, dy, pf0.z));
        n[1][corner] = glm::dot(far[corner], glm::vec3(dx, dy, pf1.z));
    }
    const glm::vec3 f = fade(pf0);
    float along_z[4];
    for (int corner = 0; corner < 4; ++corner)
        along_z[corner] = glm::mix(n[0][corner], n[1][corner], f.z);
    // Entries 0 and 2 differ just in y, as do 1 and 3, so y is blended here and x last.
    const float y0 = glm::mix(along_z[0], along_z[2], f.y);
    const float y1 = glm::mix(along_z[1], along_z[3], f.y);
    return 2.2f * glm::mix(y0, y1, f.x);
}

} // namespace noise

TEST(FunctionNodes, NoiseMatchesTheAlgorithmAtSamplePoints)
{
    FloatGraph g;
    auto* coordinate = g.uniform("coordinate", DataType::VEC2);
    auto* offset = g.uniform("offset", DataType::VEC2);
    auto* scale = g.uniform("scale");
    auto* z = g.uniform("z");
    auto* first = g.graph.insert<Graph::PerlinNoise3DNode>();
    auto* second = g.graph.insert<Graph::PerlinNoise3DNode>();
    for (Graph::PerlinNoise3DNode* node : {first, second})
        for (const auto& [input, source] :
             {std::pair<std::size_t, Node*>{0, coordinate}, {1, offset}, {2, scale}, {3, z}})
            g.graph.connect(node, input, source, 0);
    // The sum is not drawn; it gives one node that reads both noise nodes, so the library text
    // would appear twice if each of them declared it.
    auto* average = g.graph.insert<Graph::AddNode>(DataType::FLOAT);
    g.graph.connect(average, 0, first, 0);
    g.graph.connect(average, 1, second, 0);
    const std::vector<std::string> declarations = generated(*average, Graph::FRAGMENT).at(Graph::FRAGMENT).declarations;
    EXPECT_EQ(std::count(declarations.begin(), declarations.end(), "// PerlinNoise3DNode declarations"), 1);
    EXPECT_EQ(std::count(declarations.begin(), declarations.end(), Graph::PerlinNoise3DNode::library()), 1);
    g.show(first);

    struct Sample {
        glm::vec2 coordinate, offset;
        float scale, z;
    };
    for (const Sample& s :
         {Sample{{0.3f, 0.7f}, {0.0f, 0.0f}, 1.0f, 0.5f}, Sample{{1.25f, -2.5f}, {0.5f, 0.1f}, 2.0f, 3.75f},
          Sample{{-7.3f, 4.1f}, {1.0f, -1.0f}, 0.5f, -1.2f}, Sample{{12.6f, 0.0f}, {0.0f, 0.3f}, 3.0f, 0.0f},
          Sample{{100.2f, 55.5f}, {0.0f, 0.0f}, 1.0f, 8.8f}, Sample{{2.0f, 3.0f}, {0.0f, 0.0f}, 1.0f, 4.0f}}) {
        // The node's output is the noise halved and moved up by 0.5. The last sample, (2, 3, 4),
        // is a lattice corner: its offsets and fades are 0, so the noise is 0 and 0.5 is expected.
        const float expected = noise::cnoise(glm::vec3((s.coordinate + s.offset) * s.scale, s.z)) * 0.5f + 0.5f;
        const float drawn = g.draw([&] {
            g.set(coordinate, s.coordinate);
            g.set(offset, s.offset);
            g.set(scale, s.scale);
            g.set(z, s.z);
        });
        EXPECT_NEAR(drawn, expected, 1e-4f) << s.coordinate.x << ", " << s.coordinate.y;
    }
}

} // namespace
