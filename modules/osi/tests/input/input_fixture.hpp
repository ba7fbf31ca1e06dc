#pragma once

// A booted osi tree with input settings in place, a round driver and an event recorder.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "com/context_item.hpp"
#include "com/reflection/function.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/input/detail/subscription.hpp"
#include "osi/input/input_settings.hpp"
#include "osi/input/input_state.hpp"
#include "osi/timer.hpp"
#include "test_paths.hpp"

namespace input_test {

struct InputTest : ::testing::Test {
    com::Folder* root = nullptr;
    com::Folder* world = nullptr; // where tests put their states
    osi::InputSettings* settings = nullptr;

    void SetUp() override
    {
        root = new com::Folder("root");
        com::set_root(root);
        osi::Config config;
        config.data_root = std::filesystem::path(test_paths::source_dir()) / "data";
        osi::boot(root, config);
        settings = osi::get_input_settings();
        world = root->push_back<com::Folder>(std::string("world"));
    }
    void TearDown() override
    {
        osi::shutdown(root);
        root->clear();
        com::set_root(nullptr);
        delete root;
    }

    osi::Timer* timer() const { return osi::get_timer(); }

    // One round of length dt: the given updates run, then the round is counted.
    void round(float dt, const std::function<void()>& updates)
    {
        timer()->set_dt(dt);
        updates();
        timer()->finish_round();
    }
    template <typename S>
    void round(float dt, S* state)
    {
        round(dt, [state] { state->update(); });
    }
};

// Calls a reflected function by name; the result, or null.
inline com::Reflection::ValuePtr call(com::ContextItem* item, const std::string& name,
                                      com::Reflection::Arguments parameters = {})
{
    const auto& function = item->functions().at(name);
    auto arguments = com::Reflection::make_arguments(function, std::move(parameters));
    com::Reflection::invoke(function, arguments);
    return function.returns ? arguments[0] : nullptr;
}

// Records the phase events of a state as words, and counts the other two events.
template <typename T>
struct Recorder {
    std::vector<std::string> events;
    int actuated = 0;
    int phase_changes = 0;
    std::vector<osi::InputContext<T>> contexts; // as the phase events received them
    std::vector<osi::detail::Subscription> subscriptions;

    explicit Recorder(osi::InputState<T>* state)
    {
        const auto note = [this](const char* word) {
            return [this, word](const osi::InputContext<T>& context) {
                events.emplace_back(word);
                contexts.push_back(context);
            };
        };
        subscriptions.emplace_back(state->started(), note("started"));
        subscriptions.emplace_back(state->performed(), note("performed"));
        subscriptions.emplace_back(state->canceled(), note("canceled"));
        subscriptions.emplace_back(state->on_actuated(), [this](osi::InputContext<T>) { ++actuated; });
        subscriptions.emplace_back(state->on_phase_changed(), [this](osi::InputPhase) { ++phase_changes; });
    }
    // The events so far, which are then forgotten.
    std::vector<std::string> take()
    {
        auto out = std::move(events);
        events.clear();
        contexts.clear();
        return out;
    }
};

using Words = std::vector<std::string>;

} // namespace input_test

namespace input_test {

// A processor whose behaviour the test gives.
template <typename T>
struct Scripted : osi::InputProcessor<T> {
    explicit Scripted(std::string name, std::function<void(osi::InputContext<T>&)> act_ = {})
        : osi::InputProcessor<T>(std::move(name)), act(std::move(act_))
    {
    }
    bool controls_phase() const override { return true; }
    void process(osi::InputContext<T>& context) override
    {
        osi::InputProcessor<T>::process(context);
        ++calls;
        if (act)
            act(context);
    }
    std::function<void(osi::InputContext<T>&)> act;
    int calls = 0;
};

// A bare state whose default processor the test chooses.
template <typename T>
struct TestState : osi::InputState<T> {
    using osi::InputState<T>::InputState;
    osi::InputProcessor<T>* default_processor() override { return fallback; }
    osi::InputProcessor<T>* fallback = nullptr;
};

} // namespace input_test
