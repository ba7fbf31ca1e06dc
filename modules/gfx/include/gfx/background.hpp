#pragma once

// The colour the renderer clears a forward frame to (the alpha of the clear is always 0).

#include <string>

#include <glm/vec3.hpp>

#include "com/file.hpp"

namespace gfx {

class Background : public com::File {
public:
    static inline const std::string default_name = "background";

    Background();
    ~Background() noexcept(false) override;

    const glm::vec3& get_color() const noexcept { return color_; }

    com::ContextItem* clone() override;

private:
    glm::vec3 color_{0.25f, 0.25f, 0.25f};
};

} // namespace gfx
