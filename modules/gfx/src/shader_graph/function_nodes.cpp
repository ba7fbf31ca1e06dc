/*
 * Turns nodes that compute a value into GLSL text. A constructor fixes the input and output slots,
 * and add_code later appends to the given stage: statements for the body of main, declarations for
 * what must stand before it. An entry leaves off its last semicolon, which is added when the stage
 * is put together. Uniforms and the noise library are shared by the nodes of a stage and go in
 * once, while a FunctionNode adds a function of its own.
 */
#include "gfx/shader_graph/function_nodes.hpp"

#include <algorithm>
#include <utility>

#include "gfx/shader.hpp"
#include "gfx/shader_graph/source_nodes.hpp"
#include "utils/assumptions.hpp"

namespace gfx {

namespace {

using DataType = ShaderGraph::Node::DataType;
using Slot = ShaderGraph::Node::SlotDefinition;

bool declares(const ShaderGraph::StageCode& code, const std::string& text)
{
    return std::find(code.declarations.begin(), code.declarations.end(), text) != code.declarations.end();
}

void declare_once(ShaderGraph::StageCode& code, const std::string& text)
{
    if (!declares(code, text))
        code.declarations.push_back(text);
}

// GLSL defines the ordering operators for scalars only, so vectors can be compared just with EQUAL
// and NOT_EQUAL; a value outside these constants is a failure.
const char* comparison_operator(std::int32_t comparison)
{
    switch (comparison) {
    case ShaderGraph::ConditionNode::EQUAL:
        return "==";
    case ShaderGraph::ConditionNode::NOT_EQUAL:
        return "!=";
    case ShaderGraph::ConditionNode::LESS_EQUAL:
        return "<=";
    case ShaderGraph::ConditionNode::GREATER_EQUAL:
        return ">=";
    case ShaderGraph::ConditionNode::LESS:
        return "<";
    case ShaderGraph::ConditionNode::GREATER:
        return ">";
    default:
        UNREACHABLE();
    }
}

// A GLSL comment that stands for the whole library in the search; the semicolon added after a
// declaration falls inside the comment.
const std::string noise_marker = "// PerlinNoise3DNode declarations";

} // namespace

ShaderGraph::SineNode::SineNode(DataType type)
    : Node("sine", "Sine of the value.", {{"value", "Angle in radians.", type}}, {{"result", "Its sine.", type}})
{
}

void ShaderGraph::SineNode::add_code(StageCodes& code, stage in_stage)
{
    code[in_stage].statements.push_back(declare_output(0, "sin(" + input_name(0) + ")"));
}

ShaderGraph::CosineNode::CosineNode(DataType type)
    : Node("cosine", "Cosine of the value.", {{"value", "Angle in radians.", type}}, {{"result", "Its cosine.", type}})
{
}

void ShaderGraph::CosineNode::add_code(StageCodes& code, stage in_stage)
{
    code[in_stage].statements.push_back(declare_output(0, "cos(" + input_name(0) + ")"));
}

ShaderGraph::StepNode::StepNode()
    : Node("step", "1 where the value exceeds the threshold, else 0.",
           {{"threshold", "The value must exceed it.", DataType::FLOAT},
            {"value", "The tested value.", DataType::FLOAT}},
           {{"result", "0 or 1.", DataType::FLOAT}})
{
}

void ShaderGraph::StepNode::add_code(StageCodes& code, stage in_stage)
{
    std::vector<std::string>& statements = code[in_stage].statements;
    // Starts at 0 and is raised to 1 only above the threshold. A value equal to the threshold
    // gives 0, whereas GLSL's own step() gives 1 there: 0.5 against 0.5 results in 0.
    statements.push_back(declare_output(0, "0.f"));
    statements.push_back("if (" + input_name(1) + " > " + input_name(0) + ")\n        " + variable_name(0) + " = 1.f");
}

ShaderGraph::ConditionNode::ConditionNode(std::int32_t comparison, DataType compared_type, DataType value_type)
    : Node("condition", "Chooses one of two values by a comparison.",
           {{"left", "Left side of the comparison.", compared_type},
            {"right", "Right side of the comparison.", compared_type},
            {"if_true", "The result when the comparison holds.", value_type},
            {"if_false", "The result otherwise.", value_type}},
           {{"result", "The chosen value.", value_type}}),
      comparison(comparison)
{
}

void ShaderGraph::ConditionNode::add_code(StageCodes& code, stage in_stage)
{
    const std::string op = comparison_operator(comparison);
    const std::string result = variable_name(0);
    // One entry holds the declaration and the whole branch. The result needs no initial value, as
    // both branches assign it. For LESS on floats, with inputs a, b, c, d and result r, it reads:
    // float r; if (a<b) r = c; else r = d.
    code[in_stage].statements.push_back(DataType::to_string(outputs[0].type) + " " + result + ";\n    if (" +
                                        input_name(0) + op + input_name(1) + ")\n        " + result + " = " +
                                        input_name(2) + ";\n    else\n        " + result + " = " + input_name(3));
}

ShaderGraph::TimeNode::TimeNode(float scale)
    : Node("time", "Milliseconds since the start, scaled.", {}, {{"time", "The scaled time.", DataType::FLOAT}}),
      scale(scale)
{
}

void ShaderGraph::TimeNode::add_code(StageCodes& code, stage in_stage)
{
    // The two stages read counters of different names; several time nodes in one stage share a
    // single declaration.
    const std::string& counter = in_stage == VERTEX ? uniform_names::time_vert : uniform_names::time_frag;
    StageCode& stage_code = code[in_stage];
    declare_once(stage_code, "uniform int " + counter);
    // The scale is written into the text as a number, so a change to it needs newly generated
    // code. With a scale of 0.001, 5000 milliseconds give 5.
    stage_code.statements.push_back(declare_output(0, counter + " * " + detail::glsl_fixed(scale)));
}

ShaderGraph::WorldPositionNode::WorldPositionNode()
    : Node("world position", "The vertex position in world space.", {},
           {{"position", "World-space position.", DataType::VEC3}})
{
}

void ShaderGraph::WorldPositionNode::add_code(StageCodes& code, stage in_stage)
{
    // vertex_position is read in the vertex stage only, so for the fragment stage the product is
    // computed there and passed on. The fourth component of 1 lets the matrix's translation apply.
    const std::string expression = "vec3(" + uniform_names::model + " * vec4(vertex_position, 1.))";
    if (in_stage == VERTEX)
        code[VERTEX].statements.push_back(declare_output(0, expression));
    else
        pass_to_fragment(code, 0, expression);
}

ShaderGraph::PerlinNoise3DNode::PerlinNoise3DNode()
    : Node("perlin noise", "Classic Perlin noise in three dimensions, mapped to about [0, 1].",
           {{"coordinate", "Two coordinates of the sample.", DataType::VEC2},
            {"offset", "Added to the coordinate.", DataType::VEC2},
            {"scale", "Scales coordinate plus offset.", DataType::FLOAT},
            {"z", "Third coordinate of the sample.", DataType::FLOAT}},
           {{"noise", "The noise value.", DataType::FLOAT}})
{
}

void ShaderGraph::PerlinNoise3DNode::add_code(StageCodes& code, stage in_stage)
{
    StageCode& stage_code = code[in_stage];
    // The stages are compiled separately, so one that uses noise needs its own copy of the
    // library. The short marker is looked up instead of the long text.
    if (!declares(stage_code, noise_marker)) {
        stage_code.declarations.push_back(noise_marker);
        stage_code.declarations.push_back(library());
    }
    // The scale applies to coordinate plus offset but not to z. Coordinate (1, 2), offset (0, 1),
    // scale 2 and z 3 sample (2, 6, 3); at whole coordinates the raw noise is 0, so the result is
    // 0.5.
    stage_code.statements.push_back(declare_output(0,
                                                   "PerlinNoise3DNode_cnoise(vec3((" + input_name(0) + " + " +
                                                       input_name(1) + ") * " + input_name(2) + ", " + input_name(3) +
                                                       ")) * 0.5 + 0.5"));
}

// The functions carry the node's name as a prefix, which keeps them clear of other generated
// names, and stand before their callers, as GLSL requires. The text is built on the first call and
// shared after that.
const std::string& ShaderGraph::PerlinNoise3DNode::library()
{
    // Each gradient comes from a hash of its cell corner: the corner's integer coordinates are
    // reduced modulo 289 and run through a permutation polynomial, and the hash picks a point
    // of an octahedron folded into the unit cube. The corners' contributions are blended with
    // the quintic fade curve, z first, then y, then x.
    static const std::string text = R"(vec3 PerlinNoise3DNode_mod289_3(vec3 x) {
    return x - floor(x * (1.0 / 289.0)) * 289.0;
}
vec4 PerlinNoise3DNode_mod289_4(vec4 x) {
    return x - floor(x * (1.0 / 289.0)) * 289.0;
}
vec4 PerlinNoise3DNode_permute(vec4 x) {
    return PerlinNoise3DNode_mod289_4(((x * 34.0) + 1.0) * x);
}
vec4 PerlinNoise3DNode_taylorInvSqrt(vec4 r) {
    return 1.79284291400159 - 0.85373472095314 * r;
}
vec3 PerlinNoise3DNode_fade(vec3 t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}
// The gradients of four corners, their components in gx, gy, gz (one corner per lane).
void PerlinNoise3DNode_gradients(vec4 hash, out vec4 gx, out vec4 gy, out vec4 gz) {
    gx = fract(hash / 7.0);
    gy = fract(floor(hash / 7.0) / 7.0) - 0.5;
    gz = 0.5 - abs(gx) - abs(gy);
    vec4 folded = step(gz, vec4(0.0));
    gx -= folded * (step(vec4(0.0), gx) - 0.5);
    gy -= folded * (step(vec4(0.0), gy) - 0.5);
    vec4 scale = PerlinNoise3DNode_taylorInvSqrt(gx * gx + gy * gy + gz * gz);
    gx *= scale;
    gy *= scale;
    gz *= scale;
}
float PerlinNoise3DNode_cnoise(vec3 P) {
    vec3 low_corner = PerlinNoise3DNode_mod289_3(floor(P));
    vec3 high_corner = PerlinNoise3DNode_mod289_3(floor(P) + vec3(1.0));
    vec3 from_low = fract(P);
    vec3 from_high = from_low - vec3(1.0);
    vec4 ix = vec4(low_corner.x, high_corner.x, low_corner.x, high_corner.x);
    vec4 iy = vec4(low_corner.y, low_corner.y, high_corner.y, high_corner.y);
    vec4 ixy = PerlinNoise3DNode_permute(PerlinNoise3DNode_permute(ix) + iy);
    vec4 gx0, gy0, gz0, gx1, gy1, gz1;
    PerlinNoise3DNode_gradients(PerlinNoise3DNode_permute(ixy + vec4(low_corner.z)), gx0, gy0, gz0);
    PerlinNoise3DNode_gradients(PerlinNoise3DNode_permute(ixy + vec4(high_corner.z)), gx1, gy1, gz1);
    // Lanes in the corner order 00, 10, 01, 11 of x and y; offsets from each corner per axis.
    vec4 dx = vec4(from_low.x, from_high.x, from_low.x, from_high.x);
    vec4 dy = vec4(from_low.y, from_low.y, from_high.y, from_high.y);
    vec4 near_z = gx0 * dx + gy0 * dy + gz0 * from_low.z;
    vec4 far_z = gx1 * dx + gy1 * dy + gz1 * from_high.z;
    vec3 fade = PerlinNoise3DNode_fade(from_low);
    vec4 along_z = mix(near_z, far_z, fade.z);
    vec2 along_y = mix(along_z.xy, along_z.zw, fade.y);
    return 2.2 * mix(along_y.x, along_y.y, fade.x);
})";
    return text;
}

// The slot names become the parameter names, so the body must use those names and return a value
// of output_type; its statements bring their own semicolons.
ShaderGraph::FunctionNode::FunctionNode(std::string name, const std::vector<SlotDefinition>& input_slots,
                                        DataType output_type, std::string body)
    : Node(std::move(name), "A function of the inputs.", input_slots,
           {{"result", "The function's value.", output_type}}),
      body(std::move(body))
{
}

void ShaderGraph::FunctionNode::add_code(StageCodes& code, stage in_stage)
{
    // Named after the output variable, so the functions of different nodes stay apart as long as
    // their variables do.
    const std::string function = variable_name(0) + "_func";
    std::string parameters;
    std::string arguments;
    // Parameters and arguments grow in step, which keeps their order matched. Inputs float a and
    // vec2 b, fed by x and y, give "float a, vec2 b" and "x, y"; without inputs both stay empty.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string separator = i == 0 ? "" : ", ";
        parameters += separator + DataType::to_string(inputs[i].type) + " " + inputs[i].name;
        arguments += separator + input_name(i);
    }
    StageCode& stage_code = code[in_stage];
    stage_code.declarations.push_back(DataType::to_string(outputs[0].type) + " " + function + "(" + parameters +
                                      ") {\n" + body + "\n}");
    stage_code.statements.push_back(declare_output(0, function + "(" + arguments + ")"));
}

} // namespace gfx
