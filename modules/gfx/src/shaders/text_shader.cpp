#include "gfx/text_shader.hpp"

#include <utility>

#include "utils/assumptions.hpp"

namespace gfx {

TextShader::TextShader(std::string name, lighting lighting_mode, std::string vertex_text, std::string fragment_text)
    : Shader(std::move(name), lighting_mode), vertex_source(std::move(vertex_text)),
      fragment_source(std::move(fragment_text))
{
}

TextShader::~TextShader() noexcept(false) = default;

void TextShader::build()
{
    if (get_program() == nullptr)
        build_program(vertex_source, fragment_source);
}

void TextShader::activate()
{
    ASSUMPTION(get_program() != nullptr);
    get_program()->activate();
}

} // namespace gfx
