#pragma once

// The user interface's per-round work: it hands the round's pointer presses, releases and
// moves (the actions of the input set "ui") and the round's typed text to the UI system. While
// it is in the tree a link to it stands first among the osi updaters (the input system's own
// updater is put before it); it does not run while the timer is paused.

#include <string>

#include <glm/vec2.hpp>

#include "com/runner.hpp"

namespace osi {
class InputActionSet;
template <typename T>
class InputAction;
} // namespace osi

namespace gfx {

class UiUpdater : public com::Runner {
public:
    static std::string item_name() { return "ui_updater.run"; }
    // The name of the link in the osi updaters folder.
    static std::string link_name() { return "gfx_" + item_name() + ".link"; }
    static inline const std::string action_set_name = "ui";

    UiUpdater();
    ~UiUpdater() noexcept(false) override;

    void initialize() override;
    void release() override;
    void next_round() override;

    com::ContextItem* clone() override;

    osi::InputActionSet* get_input_context() const noexcept { return input_context; }

private:
    // A set left by an earlier boot is taken up again with its actions.
    void build_input_context();

    osi::InputActionSet* input_context = nullptr;
    osi::InputAction<float>* press_action = nullptr;
    osi::InputAction<float>* release_action = nullptr;
    osi::InputAction<glm::vec2>* move_action = nullptr;
};

} // namespace gfx
