#pragma once

// The library that builds the meshes of user-interface elements.

#include <string>

#include "com/library.hpp"

namespace gfx {

class UiGenerators : public com::Library {
public:
    static std::string item_name() { return "ui_generators.lib"; }

    UiGenerators();
    ~UiGenerators() noexcept(false) override;

    com::ContextItem* clone() override;
};

} // namespace gfx
