#pragma once

// Base of a module's service objects (renderer, loader, systems); mostly named "<what>.lib".

#include <string>

#include "com/file.hpp"

namespace com {

class Library : public File {
public:
    explicit Library(std::string name);
    ~Library() noexcept(false) override;
};

} // namespace com
