#pragma once

// A small predicted item: its state is a VEC3 position, its input a VEC3 step that
// "gather_input" takes from `command` and "simulate" adds to the position. Each function can be
// left out, and every call is counted, so that tests see what prediction called and in which
// order.

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "com/file.hpp"
#include "com/reflection/bind.hpp"

namespace net::testing {

struct Walker : com::File {
    struct Offers {
        bool gather_input = true, simulate = true, get_state = true, set_state = true, owner = true;
    };

    explicit Walker(std::string name = "walker") : com::File(std::move(name)) {}
    Walker(std::string name, Offers offers) : com::File(std::move(name)), offers(offers) {}

    void register_functions() override
    {
        using namespace com::Reflection;
        com::File::register_functions();
        const auto add = [this](const char* name, std::vector<Type> signature, auto body) {
            Function function;
            function.name = name;
            function.signature = std::move(signature);
            function.call = [this, name, body](Arguments& arguments) {
                calls.emplace_back(name);
                body(arguments);
            };
            register_function(function);
        };
        if (offers.gather_input)
            add("gather_input", {Type::VEC3}, [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = command; });
        if (offers.simulate)
            add("simulate", {Type::VEC3}, [this](Arguments& a) {
                position += slot_value<ValueVEC3>(a, 0);
                ++simulations;
                if (on_simulate)
                    on_simulate();
            });
        if (offers.get_state)
            add("get_state", {Type::VEC3}, [this](Arguments& a) { slot_value<ValueVEC3>(a, 0) = position; });
        if (offers.set_state)
            add("set_state", {Type::VEC3}, [this](Arguments& a) {
                position = slot_value<ValueVEC3>(a, 0);
                set_states.push_back(position);
            });
        if (offers.owner)
            register_function(bind("owner", [this]() { return owner_id; }));
    }
    com::ContextItem* clone() override { return nullptr; }

    // Calls since the last look, then forgets them.
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

    Offers offers;
    glm::vec3 position{0.0f};
    glm::vec3 command{0.0f};
    std::uint32_t owner_id = 1;
    int simulations = 0;
    std::vector<glm::vec3> set_states;
    std::vector<std::string> calls;
    // Runs after each simulation (for items that change the tree from their own step).
    std::function<void()> on_simulate;
};

} // namespace net::testing
