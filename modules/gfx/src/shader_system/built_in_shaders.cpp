// The built-in shaders: made on first request below "built-in-shaders" and cached by weak
// reference, so that an erased one is made again instead of handed out freed.

#include <utility>

#include "gfx/shader.hpp"
#include "gfx/shader_system.hpp"
#include "gfx/text_shader.hpp"
#include "shader_system/deferred_texts.hpp"

namespace gfx {

template <typename T, typename Make> T* ShaderSystem::built_in(BuiltIn which, Make&& make)
{
    if (auto* cached = static_cast<T*>(built_ins[which].get()))
        return cached;
    T* made = make();
    built_ins[which] = made->ref();
    return made;
}

TextShader* ShaderSystem::built_in_text_shader(BuiltIn which, const std::string& name, TextSource vertex_text,
                                               TextSource fragment_text)
{
    // The texts are generated only when the shader is made.
    return built_in<TextShader>(which, [&] {
        return insert_shader<TextShader>({built_in_folder_name}, name, Shader::DEFERRED, vertex_text(),
                                         fragment_text());
    });
}

TextShader* ShaderSystem::deferred_lighting_shader()
{
    return built_in_text_shader(DEFERRED_LIGHTING, "deferred-lighting-shader", detail::fullscreen_triangle_vertex_source,
                                detail::deferred_phong_fragment_source);
}

TextShader* ShaderSystem::deferred_lighting_shader_PBR()
{
    return built_in_text_shader(DEFERRED_LIGHTING_PBR, "deferred-lighting-shader-PBR",
                                detail::fullscreen_triangle_vertex_source, detail::deferred_pbr_fragment_source);
}

TextShader* ShaderSystem::light_volumes_shader()
{
    return built_in_text_shader(LIGHT_VOLUMES, "light-volumes-shader", detail::light_volume_vertex_source,
                                detail::light_volume_phong_fragment_source);
}

TextShader* ShaderSystem::light_volumes_shader_PBR()
{
    return built_in_text_shader(LIGHT_VOLUMES_PBR, "light-volumes-shader-PBR", detail::light_volume_vertex_source,
                                detail::light_volume_pbr_fragment_source);
}

} // namespace gfx
