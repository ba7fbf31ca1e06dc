/*
 * Checks the three kinds of light apart from any scene: their stored values, the radius of point
 * lights, and the GLSL text they supply for shaders. The text is compared literally, because
 * shader sources and uniform lookups are pasted together from these pieces. One test hands the
 * joined definitions to the driver and needs a current GL context; another builds the lights by
 * type name, as scripts do.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "com/reflection/constructor.hpp"
#include "gfx/ambient_light.hpp"
#include "gfx/directional_light.hpp"
#include "gfx/point_light.hpp"
#include "gfx/shader.hpp"
#include "utils/assumptions.hpp"

namespace {

using com::Reflection::make_value;

TEST(Lights, KindsAndColour)
{
    // Red lies above 1, so a constructor that clamped its colour would be caught by the comparison
    // below.
    const glm::vec3 colour(2.0f, 0.5f, 0.25f);
    gfx::AmbientLight ambient(colour);
    gfx::DirectionalLight directional(colour);
    gfx::PointLight point(colour, 1, 0.09f, 0.032f);
    EXPECT_EQ(ambient.get_type(), 0);
    EXPECT_EQ(directional.get_type(), 1);
    EXPECT_EQ(point.get_type(), 2);
    for (const gfx::Light* light :
         {static_cast<const gfx::Light*>(&ambient), static_cast<const gfx::Light*>(&directional),
          static_cast<const gfx::Light*>(&point)}) {
        EXPECT_EQ(light->name(), "light");
        EXPECT_EQ(light->get_color(), colour) << "stored unclamped";
    }
    EXPECT_EQ(point.get_atten_const(), 1.0f);
    EXPECT_EQ(point.get_atten_lin(), 0.09f);
    EXPECT_EQ(point.get_atten_quad(), 0.032f);
}

// A point light and the radius it must report. An expected value of the largest float stands for a
// light that never fades below the threshold, and 0 for one that is below it from the start.
struct RadiusCase {
    const char* name;
    glm::vec3 color;
    float atten_const, atten_lin, atten_quad;
    float expected;
};

class PointLightRadius : public ::testing::TestWithParam<RadiusCase> {};

TEST_P(PointLightRadius, IsFiniteOrTheLargestFloatAndNeverNaN)
{
    const RadiusCase& c = GetParam();
    gfx::PointLight light(c.color, c.atten_const, c.atten_lin, c.atten_quad);
    const float radius = light.get_radius();
    ASSERT_FALSE(std::isnan(radius));
    // The largest float must be met exactly. Ordinary radii are rounded results, so they get a
    // tolerance.
    if (c.expected == std::numeric_limits<float>::max())
        EXPECT_EQ(radius, c.expected);
    else
        EXPECT_NEAR(radius, c.expected, 1e-3f);
    // Where the radius is an ordinary distance, the brightest channel times the attenuation is
    // 1/25.6 there.
    if (radius > 0 && radius < std::numeric_limits<float>::max()) {
        // Puts the radius back into the attenuation formula, which tests the solution
        // independently of the expected number. Zero and the largest float are left out because
        // the equation has no such solution there.
        const float brightest = std::max({c.color.r, c.color.g, c.color.b});
        const float attenuation = c.atten_const + c.atten_lin * radius + c.atten_quad * radius * radius;
        EXPECT_NEAR(brightest / attenuation, 1.0f / 25.6f, 1e-5f);
    }
}

// Named once so that the table reads easily; it equals the value the test compares with.
constexpr float largest = std::numeric_limits<float>::max();
// The radius is where brightest / attenuation falls to 1/25.6. With only a linear term, 1 + 0.5 r
// = 25.6 gives 49.2. With a constant term alone the light never fades: brightness 1 stays above
// 1/25.6, about 0.039, at any distance and gives the largest float, while 0.01 is below it
// everywhere and gives 0. The black cases would invite a division of zero by zero or a negative
// root.
INSTANTIATE_TEST_SUITE_P(Cases, PointLightRadius,
                         ::testing::Values(RadiusCase{"quadratic", {1, 1, 1}, 1, 0.09f, 0.032f, 26.3557f},
                                           RadiusCase{
                                               "brightest_channel_counts", {0.2f, 1, 0.5f}, 1, 0.09f, 0.032f, 26.3557f},
                                           RadiusCase{"linear_only", {1, 1, 1}, 1, 0.5f, 0, 49.2f},
                                           RadiusCase{"constant_only_bright", {1, 1, 1}, 1, 0, 0, largest},
                                           RadiusCase{"constant_only_dim", {0.01f, 0.01f, 0.01f}, 1, 0, 0, 0},
                                           RadiusCase{"black_quadratic", {0, 0, 0}, 1, 0, 0.032f, 0},
                                           RadiusCase{"black_linear", {0, 0, 0}, 1, 0.09f, 0, 0},
                                           RadiusCase{"black_without_attenuation", {0, 0, 0}, 0, 0, 0, 0},
                                           RadiusCase{"dim_everywhere", {0.01f, 0.01f, 0.01f}, 1, 0.5f, 0.5f, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Lights, GlslTextsAreFixed)
{
    EXPECT_EQ(gfx::AmbientLight::glsl_struct(), "\nstruct AmbientLight {\n    vec3 color;\n}");
    EXPECT_EQ(gfx::DirectionalLight::glsl_struct(), "\nstruct DirectionalLight {\n    vec3 color, direction;\n}");
    EXPECT_EQ(
        gfx::PointLight::glsl_struct(),
        "\nstruct PointLight {\n    vec3 color, position;\n    float atten_const, atten_lin, atten_quad, radius;\n}");
    EXPECT_EQ(gfx::AmbientLight::glsl_function(),
              "\nvec3 calc_ambient_light(AmbientLight _light, vec3 _m_ambient)\n{\n"
              "    return _light.color * _m_ambient * 0.2;\n}");
    // The continuation of a broken parameter list stands under the first parameter.
    const std::string directional = gfx::DirectionalLight::glsl_function();
    const auto open = directional.find('(');
    // The text opens with a newline at index 0, so the search starts at 1 to find the end of the
    // signature's first line.
    const auto second_line = directional.find('\n', 1) + 1;
    // That opening newline shifts indices by one, so the index of the parenthesis equals the
    // column of the first parameter. For the directional light this is 28, and the second line
    // must begin with 28 spaces.
    EXPECT_EQ(directional.find_first_not_of(' ', second_line) - second_line, open);
    EXPECT_EQ(directional.substr(0, second_line),
              "\nvec3 calc_directional_light(DirectionalLight _light, vec3 _m_diffuse,\n");
    const std::string point = gfx::PointLight::glsl_function();
    const auto point_second_line = point.find('\n', 1) + 1;
    EXPECT_EQ(point.find_first_not_of(' ', point_second_line) - point_second_line, point.find('('));
    EXPECT_EQ(point.substr(0, point_second_line),
              "\nvec3 calc_point_light(PointLight _light, vec3 _m_diffuse, vec3 _m_specular,\n");
    // The attenuation in the shader uses the same formula as the radius on the C++ side. Changing
    // one without the other would cut the light off at the wrong distance.
    EXPECT_NE(point.find("\n    float attenuation = 1.0 / (_light.atten_const + _light.atten_lin * distance + "
                         "_light.atten_quad * distance * distance);\n"),
              std::string::npos);
    const std::string last = "\n    return (diffuse + specular) * attenuation * _light.color;\n}";
    EXPECT_TRUE(point.ends_with(last));
    EXPECT_TRUE(directional.ends_with("\n    return (diffuse + specular) * _light.color;\n}"));
}

TEST(Lights, DefinitionsJoinStructAndFunctionWithOneSemicolon)
{
    const std::pair<std::string, std::string> kinds[] = {
        {gfx::AmbientLight::glsl_definition(), gfx::AmbientLight::glsl_struct() + gfx::AmbientLight::glsl_function()},
        {gfx::DirectionalLight::glsl_definition(),
         gfx::DirectionalLight::glsl_struct() + gfx::DirectionalLight::glsl_function()},
        {gfx::PointLight::glsl_definition(), gfx::PointLight::glsl_struct() + gfx::PointLight::glsl_function()},
    };
    for (const auto& [definition, parts] : kinds) {
        // The struct comes first, so the first closing brace is the one that ends it. The newline
        // after the semicolon is the one the function text opens with.
        const auto brace = definition.find('}');
        EXPECT_EQ(definition.substr(brace, 3), "};\n");
        std::string without = definition;
        // Taking out the single character after the brace must give back the two parts exactly,
        // which rules out any other separator.
        without.erase(brace + 1, 1);
        EXPECT_EQ(without, parts);
        // The definition ends right at the function's closing brace, so whoever appends to it
        // supplies the separator.
        EXPECT_NE(definition.back(), '\n');
    }
}

TEST(Lights, CallBuildersPasteTheirArguments)
{
    EXPECT_EQ(gfx::AmbientLight::glsl_call("a", "b"), "calc_ambient_light(a, b)");
    // An empty argument is pasted as it is. The builders do not check their input, so a mistake
    // shows up only when the shader is compiled.
    EXPECT_EQ(gfx::AmbientLight::glsl_call("", "b"), "calc_ambient_light(, b)");
    EXPECT_EQ(gfx::DirectionalLight::glsl_call("l", "d", "s", "n", "v"), "calc_directional_light(l, d, s, n, v)");
    EXPECT_EQ(gfx::PointLight::glsl_call("pointLights[i]", "d", "s", "n", "p", "v"),
              "calc_point_light(pointLights[i], d, s, n, p, v)");
}

TEST(Lights, NamesOfTheUniforms)
{
    // Joining the names lets one literal pin them all. The member names carry their leading dot,
    // so they can be appended directly to an array element such as "pointLights[0]".
    EXPECT_EQ(gfx::AmbientLight::struct_name() + gfx::AmbientLight::array_uniform_name() +
                  gfx::AmbientLight::count_uniform_name() + gfx::AmbientLight::color_member_name(),
              "AmbientLightambientLightsnrAmbientLights.color");
    EXPECT_EQ(gfx::DirectionalLight::struct_name() + gfx::DirectionalLight::array_uniform_name() +
                  gfx::DirectionalLight::count_uniform_name() + gfx::DirectionalLight::direction_member_name(),
              "DirectionalLightdirectionalLightsnrDirectionalLights.direction");
    EXPECT_EQ(gfx::PointLight::array_uniform_name() + gfx::PointLight::count_uniform_name() +
                  gfx::PointLight::position_member_name() + gfx::PointLight::radius_member_name() +
                  gfx::PointLight::atten_const_member_name() + gfx::PointLight::atten_lin_member_name() +
                  gfx::PointLight::atten_quad_member_name(),
              "pointLightsnrPointLights.position.radius.atten_const.atten_lin.atten_quad");
}

// The texts are pasted into real programs: the driver must accept all three definitions.
TEST(Lights, DefinitionsCompileTogether)
{
    // The version header has to lead the text, as GLSL allows nothing but comments and white space
    // before it. The main function calls all three light functions, so their signatures are
    // checked against the call builders as well.
    const std::string fragment = gfx::Shader::version_header() + gfx::AmbientLight::glsl_definition() + ";" +
        gfx::DirectionalLight::glsl_definition() + ";" + gfx::PointLight::glsl_definition() +
        ";\nuniform AmbientLight a;\nuniform DirectionalLight d;\nuniform PointLight p;\n"
        "out vec4 colour;\nvoid main()\n{\n    vec3 n = vec3(0.0, 0.0, 1.0);\n"
        "    colour = vec4(" +
        gfx::AmbientLight::glsl_call("a", "n") + " + " + gfx::DirectionalLight::glsl_call("d", "n", "n", "n", "n") +
        " + " + gfx::PointLight::glsl_call("p", "n", "n", "n", "n", "n") + ", 1.0);\n}\n";
    const std::uint32_t shader = gfx::detail::create_opengl_shader(GL_FRAGMENT_SHADER, fragment);
    EXPECT_NE(shader, 0u);
    // GL ignores the name 0 here, so the call is harmless even if the expectation above failed.
    glDeleteShader(shader);
}

TEST(Lights, ScriptsBuildThemByTypeName)
{
    using com::Reflection::make_value;
    // The values are passed in constructor order, and the radius below confirms that the
    // attenuation terms were not swapped.
    auto point = com::construct_item(
        "gfx::PointLight", {make_value(glm::vec3(1, 1, 1)), make_value(1.0f), make_value(0.09f), make_value(0.032f)});
    auto* typed = dynamic_cast<gfx::PointLight*>(point.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_NEAR(typed->get_radius(), 26.3557f, 1e-3f);
    auto ambient = com::construct_item("gfx::AmbientLight", {make_value(glm::vec3(0.5f))});
    EXPECT_EQ(dynamic_cast<gfx::AmbientLight*>(ambient.get())->get_color(), glm::vec3(0.5f));
    auto directional = com::construct_item("gfx::DirectionalLight", {make_value(glm::vec3(0.5f))});
    EXPECT_NE(dynamic_cast<gfx::DirectionalLight*>(directional.get()), nullptr);
    // Colour and constant attenuation alone match no constructor of the point light; the missing
    // terms are not filled in for scripts.
    EXPECT_THROW(com::construct_item("gfx::PointLight", {make_value(glm::vec3(1)), make_value(1.0f)}),
                 com::Reflection::TypeError);
}

} // namespace
