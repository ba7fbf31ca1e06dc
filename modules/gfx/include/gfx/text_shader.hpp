#pragma once

// A shader whose program comes from two GLSL texts given at construction, not from a graph.

#include <string>

#include "gfx/shader.hpp"

namespace gfx {

class TextShader : public Shader {
public:
    TextShader(std::string name, lighting lighting_mode, std::string vertex_text, std::string fragment_text);
    ~TextShader() noexcept(false) override;

    // Compiles and links the two texts unless there is a program already.
    void build() override;
    // Makes the program current; it must be built (assumption failure otherwise).
    void activate() override;

    const std::string& get_vertex_source() const noexcept { return vertex_source; }
    const std::string& get_fragment_source() const noexcept { return fragment_source; }

    // Text shaders are made by their owners, not copied with a subtree.
    com::ContextItem* clone() override { return nullptr; }

private:
    std::string vertex_source;
    std::string fragment_source;
};

} // namespace gfx
