#pragma once

// The folder that holds the fonts the user interface has loaded.

#include <string>

#include "com/folder.hpp"

namespace gfx {

class FontLoader : public com::Folder {
public:
    static std::string item_name() { return "font_loader"; }

    FontLoader();
    ~FontLoader() noexcept(false) override;

    com::ContextItem* clone() override;
};

} // namespace gfx
