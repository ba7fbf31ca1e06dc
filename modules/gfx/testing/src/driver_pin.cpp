// Mesa unloads its GL driver when SDL quits; allocations it keeps for the process would then
// show up as leaks of an unknown module. Keeping the driver mapped lets the leak checker name
// it, so that its suppressions apply.

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>

#include "gl_testing/driver_pin.hpp"
#include "osi/sdl3.hpp"

namespace gl_testing {

namespace {

int keep_driver_mapped(dl_phdr_info* info, size_t, void*)
{
    const std::string name = info->dlpi_name ? info->dlpi_name : "";
    for (const char* part : {"_dri.so", "libEGL_mesa", "libGLX_mesa", "libgallium", "libLLVM"})
        if (name.find(part) != std::string::npos)
            dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

} // namespace

void pin_gl_driver()
{
    if (!std::getenv("DISPLAY"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    keep_gl_driver_mapped();
}

void keep_gl_driver_mapped()
{
    using namespace sdl3;
    if (!SDL_Init(SDL_INIT_VIDEO))
        return;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    const SDL_PropertiesID properties = SDL_CreateProperties();
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 16);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 16);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(SDL_WINDOW_OPENGL));
    SDL_Window* window = SDL_CreateWindowWithProperties(properties);
    SDL_DestroyProperties(properties);
    if (window) {
        if (SDL_GLContext context = SDL_GL_CreateContext(window)) {
            dl_iterate_phdr(keep_driver_mapped, nullptr);
            SDL_GL_DestroyContext(context);
        }
        SDL_DestroyWindow(window);
    }
    SDL_Quit();
}

} // namespace gl_testing
