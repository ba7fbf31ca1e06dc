#pragma once

// The library that keeps and draws the user-interface scenes.

#include <string>

#include "com/library.hpp"

namespace gfx {

class UiSystem : public com::Library {
public:
    static std::string item_name() { return "ui_system.lib"; }

    UiSystem();
    ~UiSystem() noexcept(false) override;

    com::ContextItem* clone() override;
};

} // namespace gfx
