#pragma once

// What every benchmark scene offers the presenter, and what the presenter hands it at start.

#include <cstdint>
#include <string>

namespace com {
class Folder;
}

namespace gam {

struct SceneContext {
    // The folder of the presenter's directional light: what the object system links into the
    // render objects that should be lit by it. Null when there is none.
    com::Folder* light = nullptr;
    bool visual = false;
    std::int32_t variant = 0;
    std::string solver = "sampled"; // the crowd benchmarks' velocity solver, by name
};

class Scene {
public:
    virtual ~Scene() = default;
    // Keeps a copy of the context and begins the benchmark.
    virtual void start(const SceneContext& context) = 0;
    // Removes everything the scene made, without a report.
    virtual void stop() = 0;
    // One step, once per round, after the round's drawing.
    virtual void update() = 0;
};

} // namespace gam
