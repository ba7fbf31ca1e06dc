// Windows, their GL contexts and the surfaces they take as icons.

#include "sdl/detail.hpp"

#include <map>
#include <mutex>
#include <string>

namespace sdl3 {

namespace {

// Puts SDL3's window, GL and surface calls on top of SDL2. A window is described by first filling
// a property set, which lives in properties_sets under a number and is guarded by
// properties_mutex; SDL_CreateWindowWithProperties then reads it to make the one SDL2 call.
// Windows and GL contexts are SDL2's own handles passed straight through, while a surface is a
// wrapper that owns an SDL2 surface and mirrors its size, pitch and pixel pointer.
struct Properties {
    std::map<std::string, std::string> strings;
    std::map<std::string, Sint64> numbers;
};

std::mutex properties_mutex;
std::map<SDL_PropertiesID, Properties> properties_sets;
SDL_PropertiesID next_properties_id = 1;

::SDL_GLattr native_attribute(SDL_GLAttr attribute)
{
    switch (attribute) {
    case SDL_GL_RED_SIZE:
        return ::SDL_GL_RED_SIZE;
    case SDL_GL_GREEN_SIZE:
        return ::SDL_GL_GREEN_SIZE;
    case SDL_GL_BLUE_SIZE:
        return ::SDL_GL_BLUE_SIZE;
    case SDL_GL_ALPHA_SIZE:
        return ::SDL_GL_ALPHA_SIZE;
    case SDL_GL_BUFFER_SIZE:
        return ::SDL_GL_BUFFER_SIZE;
    case SDL_GL_DOUBLEBUFFER:
        return ::SDL_GL_DOUBLEBUFFER;
    case SDL_GL_DEPTH_SIZE:
        return ::SDL_GL_DEPTH_SIZE;
    case SDL_GL_STENCIL_SIZE:
        return ::SDL_GL_STENCIL_SIZE;
    case SDL_GL_ACCELERATED_VISUAL:
        return ::SDL_GL_ACCELERATED_VISUAL;
    case SDL_GL_CONTEXT_MAJOR_VERSION:
        return ::SDL_GL_CONTEXT_MAJOR_VERSION;
    case SDL_GL_CONTEXT_MINOR_VERSION:
        return ::SDL_GL_CONTEXT_MINOR_VERSION;
    case SDL_GL_CONTEXT_FLAGS:
        return ::SDL_GL_CONTEXT_FLAGS;
    case SDL_GL_CONTEXT_PROFILE_MASK:
        return ::SDL_GL_CONTEXT_PROFILE_MASK;
    }
    return ::SDL_GL_RED_SIZE;
}

::SDL_Surface* native(SDL_Surface* surface) { return static_cast<::SDL_Surface*>(surface->native); }

// Copies the fields callers read directly. The pixel pointer is SDL2's own memory, not a copy, so
// it is valid only as long as the native surface keeps it.
void refresh(SDL_Surface* surface)
{
    ::SDL_Surface* s = native(surface);
    surface->w = s->w;
    surface->h = s->h;
    surface->pitch = s->pitch;
    surface->pixels = s->pixels;
}

} // namespace

bool SDL_GL_SetAttribute(SDL_GLAttr attribute, int value)
{
    return ::SDL_GL_SetAttribute(native_attribute(attribute), value) == 0;
}

SDL_PropertiesID SDL_CreateProperties()
{
    std::lock_guard lock(properties_mutex);
    // Ids start at 1 and count up; destroying a set does not free its id for the next one.
    SDL_PropertiesID id = next_properties_id++;
    // The lookup is made for its side effect: it inserts an empty set, without which the setters
    // would not find the id.
    properties_sets[id];
    return id;
}

bool SDL_SetStringProperty(SDL_PropertiesID properties, const char* name, const char* value)
{
    std::lock_guard lock(properties_mutex);
    auto it = properties_sets.find(properties);
    // An unknown set or a null name is refused with false, and no error text is set.
    if (it == properties_sets.end() || !name)
        return false;
    // A null value is stored as an empty string; it does not remove the property.
    it->second.strings[name] = value ? value : "";
    return true;
}

bool SDL_SetNumberProperty(SDL_PropertiesID properties, const char* name, Sint64 value)
{
    std::lock_guard lock(properties_mutex);
    auto it = properties_sets.find(properties);
    if (it == properties_sets.end() || !name)
        return false;
    it->second.numbers[name] = value;
    return true;
}

void SDL_DestroyProperties(SDL_PropertiesID properties)
{
    std::lock_guard lock(properties_mutex);
    // An id that is unknown or already destroyed is simply ignored.
    properties_sets.erase(properties);
}

SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID properties)
{
    Properties p;
    {
        std::lock_guard lock(properties_mutex);
        auto it = properties_sets.find(properties);
        if (it == properties_sets.end()) {
            ::SDL_SetError("Invalid properties");
            return nullptr;
        }
        // Working on a copy lets the lock go before SDL2 creates the window, and the caller may
        // change or destroy the set meanwhile.
        p = it->second;
    }
    auto number = [&](const char* name, Sint64 fallback) {
        // The fallback applies only to a name that was never set; a stored 0 is used as it is.
        auto it = p.numbers.find(name);
        return it == p.numbers.end() ? fallback : it->second;
    };
    auto title = p.strings.find(SDL_PROP_WINDOW_CREATE_TITLE_STRING);
    // The title points into the local copy, which lives until the call returns. Position, size and
    // flags are narrowed to 32 bits and handed over without translation, so the flags must be
    // SDL2's values.
    return ::SDL_CreateWindow(title == p.strings.end() ? "" : title->second.c_str(),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_UNDEFINED)),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_UNDEFINED)),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, 0)),
                              static_cast<int>(number(SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, 0)),
                              static_cast<Uint32>(number(SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, 0)));
}

void SDL_DestroyWindow(SDL_Window* window) { ::SDL_DestroyWindow(window); }
SDL_WindowID SDL_GetWindowID(SDL_Window* window) { return ::SDL_GetWindowID(window); }

float SDL_GetWindowDisplayScale(SDL_Window* window)
{
    int width = 0, height = 0, pixel_width = 0, pixel_height = 0;
    ::SDL_GetWindowSize(window, &width, &height);
    ::SDL_GL_GetDrawableSize(window, &pixel_width, &pixel_height);
    // Guards the division below. The sizes start at 0, so a size query that fills in nothing ends
    // here as well.
    if (width <= 0)
        return 0.0f;
    // Drawable pixels per window unit: 1600 pixels across a window 800 wide give 2.0.
    float density = static_cast<float>(pixel_width) / static_cast<float>(width);
    float dpi = 0.0f;
    int display = ::SDL_GetWindowDisplayIndex(window);
    // With a known DPI the density is scaled against a base of 96, so 2.0 at 144 DPI gives 3.0. If
    // the display or its DPI cannot be had, the plain density is the answer.
    if (display >= 0 && ::SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f)
        return density * dpi / 96.0f;
    return density;
}

bool SDL_SetWindowTitle(SDL_Window* window, const char* title)
{
    ::SDL_SetWindowTitle(window, title);
    // SDL2's call reports no result, so true says only that it was made.
    return true;
}

bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon)
{
    if (!window || !icon)
        return false;
    ::SDL_SetWindowIcon(window, native(icon));
    return true;
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) { return ::SDL_GL_CreateContext(window); }

bool SDL_GL_DestroyContext(SDL_GLContext context)
{
    ::SDL_GL_DeleteContext(context);
    return true;
}

SDL_FunctionPointer SDL_GL_GetProcAddress(const char* name)
{
    return reinterpret_cast<SDL_FunctionPointer>(::SDL_GL_GetProcAddress(name));
}

bool SDL_GL_SetSwapInterval(int interval) { return ::SDL_GL_SetSwapInterval(interval) == 0; }

bool SDL_GL_SwapWindow(SDL_Window* window)
{
    ::SDL_GL_SwapWindow(window);
    return true;
}

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format)
{
    ::SDL_Surface* s = ::SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format);
    if (!s)
        return nullptr;
    // The wrapper takes ownership of the native surface; SDL_DestroySurface releases both.
    auto* surface = new SDL_Surface;
    surface->format = format;
    surface->native = s;
    refresh(surface);
    return surface;
}

bool SDL_LockSurface(SDL_Surface* surface)
{
    if (::SDL_LockSurface(native(surface)) != 0)
        return false;
    // Locking may change where the pixels are, so callers must read the pixel pointer after this
    // call and not reuse one fetched earlier.
    refresh(surface);
    return true;
}

void SDL_UnlockSurface(SDL_Surface* surface) { ::SDL_UnlockSurface(native(surface)); }

void SDL_DestroySurface(SDL_Surface* surface)
{
    // Null is accepted and ignored. Otherwise the native surface has to go first, because the
    // wrapper holds the only pointer to it kept here.
    if (!surface)
        return;
    ::SDL_FreeSurface(native(surface));
    delete surface;
}

SDL_Window* SDL_GL_GetCurrentWindow() { return ::SDL_GL_GetCurrentWindow(); }

} // namespace sdl3
