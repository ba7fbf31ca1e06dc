#pragma once

// The run configuration: window, icon, time limits and the ordered module lists.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

namespace com {
class Folder;
}

namespace osi {

// A module's boot and shutdown over the root folder.
struct Module {
    std::function<void(com::Folder*)> boot;
    std::function<void(com::Folder*)> shutdown;
};

struct Config {
    std::filesystem::path data_root;
    std::string name;
    glm::uvec2 window_position{0u, 0u};
    glm::uvec2 window_size{1024u, 768u};
    bool resizable = true;
    bool windowed = true;
    bool vsync = false;
    std::vector<std::string> icon;
    float max_dt = 0.1f;
    float min_dt = 0.01f;
    std::uint32_t cpu_yield_ms = 1;
    std::uint8_t skipped_rounds = 10;
    std::vector<Module> engine_modules;
    std::vector<Module> app_modules;
};

glm::uvec2 window_position_centered();
glm::uvec2 window_position_undefined();

} // namespace osi
