/*
 * Checks the input settings through their reflected "get" and "set" functions, the way a script
 * uses them. Values travel as an object of named members, and the C++ getters on the same settings
 * confirm what was stored. A refused "set" must leave all values as they were. The last tests turn
 * to processors, which either read the settings at each use or carry a range of their own.
 */
#include <limits>

#include "input_fixture.hpp"
#include "osi/input/button_processors.hpp"
#include "osi/input/value_processors.hpp"
#include "utils/assumptions.hpp"

using namespace input_test;
using namespace com::Reflection;

namespace {

using Members = ValueOBJECT::payload_type;

ValuePtr object(Members members) { return std::make_shared<ValueOBJECT>(std::move(members)); }

struct Settings : InputTest {
    // The reference points into the value kept in the member below, so it is valid only until the
    // next call of this method.
    const Members& get()
    {
        got = call(settings, "get");
        return value_cast<ValueOBJECT>(got)->value;
    }
    ValuePtr got;
};

} // namespace

TEST_F(Settings, StartWithTheDefaults)
{
    const Members& members = get();
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(members.at("button_press_threshold"))->value, 0.5f);
    EXPECT_EQ(value_cast<ValueVEC2>(members.at("deadzone_range"))->value, glm::vec2(0.15f, 0.95f));
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(members.at("min_hold_time"))->value, 0.4f);
    EXPECT_FLOAT_EQ(value_cast<ValueFLOAT>(members.at("max_press_duration"))->value, 0.2f);
    EXPECT_EQ(value_cast<ValueINT>(members.at("multi_press_count"))->value, 2);
}

TEST_F(Settings, SetChangesOnlyThePresentMembers)
{
    // A name the settings do not know is ignored rather than refused. The integer type is spelled
    // out because the type of a member is checked too: a float for this count is an error.
    call(settings, "set", {object({{"multi_press_count", make_value(std::int32_t{3})}, {"other", make_value(1.0f)}})});
    EXPECT_EQ(settings->multi_press_count(), 3);
    EXPECT_FLOAT_EQ(settings->button_press_threshold(), 0.5f);
    EXPECT_EQ(settings->deadzone_range(), glm::vec2(0.15f, 0.95f));
    EXPECT_EQ(value_cast<ValueINT>(get().at("multi_press_count"))->value, 3);
}

TEST_F(Settings, SetRefusesBadMembersBeforeChangingAnything)
{
    const float inf = std::numeric_limits<float>::infinity();
    // The entries cover wrong types, negative numbers, infinity and NaN, a count of zero, and
    // ranges whose lower end equals or exceeds the upper one.
    const std::vector<std::pair<std::string, ValuePtr>> bad{
        {"button_press_threshold", make_value(std::int32_t{1})},
        {"button_press_threshold", make_value(-0.1f)},
        {"deadzone_range", make_value(glm::vec2(0.5f, 0.5f))},
        {"deadzone_range", make_value(glm::vec2(0.9f, 0.2f))},
        {"deadzone_range", make_value(glm::vec2(-0.1f, 0.5f))},
        {"deadzone_range", make_value(glm::vec2(0.1f, inf))},
        {"deadzone_range", make_value(0.5f)},
        {"min_hold_time", make_value(std::numeric_limits<float>::quiet_NaN())},
        {"max_press_duration", make_value(-1.0f)},
        {"multi_press_count", make_value(std::int32_t{0})},
        {"multi_press_count", make_value(2.0f)},
    };
    for (const auto& [name, value] : bad) {
        // A good member listed with the bad one must stay unapplied.
        Members members{{name, value}};
        // When the bad member is the hold time itself, its name is already taken, so no good one
        // can be added beside it.
        if (name != "min_hold_time")
            members.emplace("min_hold_time", make_value(1.0f));
        try {
            call(settings, "set", {object(members)});
            ADD_FAILURE() << name << " accepted";
        } catch (const TypeError& error) {
            // The error has to name the offending member.
            EXPECT_NE(std::string(error.what()).find(name), std::string::npos) << error.what();
        }
        // The hold time must still be 0.4. A value of 1 would mean that the good member was
        // applied before the bad one was found.
        EXPECT_FLOAT_EQ(settings->min_hold_time(), 0.4f) << name;
        EXPECT_EQ(settings->deadzone_range(), glm::vec2(0.15f, 0.95f)) << name;
    }
}

TEST_F(Settings, ProcessorsReadThemAtEveryUse)
{
    osi::ButtonProcessor button("b", osi::ButtonBehavior::Hold);
    // The same processor object is asked twice: 0.6 is above the threshold of 0.5 and below the
    // later 0.8, so a threshold copied at construction would fail the second check.
    EXPECT_TRUE(button.is_pressed(0.6f));
    call(settings, "set", {object({{"button_press_threshold", make_value(0.8f)}})});
    EXPECT_FALSE(button.is_pressed(0.6f));

    // Built without a range, this processor takes the one in the settings, even when that is set
    // after its construction.
    osi::DeadzoneProcessor<glm::vec2> deadzone;
    call(settings, "set", {object({{"deadzone_range", make_value(glm::vec2(0.2f, 0.6f))}})});
    EXPECT_EQ(deadzone.range(), glm::vec2(0.2f, 0.6f));
}

TEST_F(Settings, ADeadzoneOfItsOwnMustBeUsable)
{
    for (const glm::vec2 range : {glm::vec2(0.5f, 0.5f), glm::vec2(0.6f, 0.1f), glm::vec2(-0.2f, 0.4f)})
        EXPECT_THROW(osi::DeadzoneProcessor<glm::vec2>("d", range), assumption_failure) << range.x << "," << range.y;
    // A lower end of exactly zero is allowed; only negative ones are refused.
    EXPECT_NO_THROW(osi::DeadzoneProcessor<glm::vec3>("d", glm::vec2(0.0f, 0.5f)));
}
