#pragma once

// The game's presenter: draws the ground grid and everything below the objects folder every
// round, then advances the benchmark scene.

#include <memory>
#include <string>

#include "com/runner.hpp"
#include "game/shell/scene.hpp"

namespace gam {

class Presenter : public com::Runner {
public:
    static std::string default_name() { return "presenter.run"; }

    Presenter();
    ~Presenter() override;

    // Links itself first into the presenters, builds grid and lights and starts the scene.
    void initialize() override;
    void next_round() override;
    // Stops the scene and removes the link and the lights; grid buffer and material stay.
    void release() override;

    Scene* scene() const noexcept { return scene_.get(); }

private:
    std::unique_ptr<Scene> scene_;
};

} // namespace gam
