// The one place that talks to SDL2: each call of the SDL3 surface maps to its SDL2 form.

#include "osi/sdl3.hpp"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include <SDL2/SDL.h>

namespace sdl3 {

namespace {

struct Properties {
    std::map<std::string, std::string> strings;
    std::map<std::string, Sint64> numbers;
};

std::mutex properties_mutex;
std::map<SDL_PropertiesID, Properties> properties_sets;
SDL_PropertiesID next_properties_id = 1;

static_assert(sizeof(::SDL_Event) <= sizeof(SDL_Event::Native::bytes));

Uint32 window_event_type(Uint8 event)
{
    switch (event) {
    case SDL_WINDOWEVENT_SHOWN: return SDL_EVENT_WINDOW_SHOWN;
    case SDL_WINDOWEVENT_HIDDEN: return SDL_EVENT_WINDOW_HIDDEN;
    case SDL_WINDOWEVENT_EXPOSED: return SDL_EVENT_WINDOW_EXPOSED;
    case SDL_WINDOWEVENT_MOVED: return SDL_EVENT_WINDOW_MOVED;
    case SDL_WINDOWEVENT_RESIZED: return SDL_EVENT_WINDOW_RESIZED;
    case SDL_WINDOWEVENT_SIZE_CHANGED: return SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED;
    case SDL_WINDOWEVENT_MINIMIZED: return SDL_EVENT_WINDOW_MINIMIZED;
    case SDL_WINDOWEVENT_MAXIMIZED: return SDL_EVENT_WINDOW_MAXIMIZED;
    case SDL_WINDOWEVENT_RESTORED: return SDL_EVENT_WINDOW_RESTORED;
    case SDL_WINDOWEVENT_ENTER: return SDL_EVENT_WINDOW_MOUSE_ENTER;
    case SDL_WINDOWEVENT_LEAVE: return SDL_EVENT_WINDOW_MOUSE_LEAVE;
    case SDL_WINDOWEVENT_FOCUS_GAINED: return SDL_EVENT_WINDOW_FOCUS_GAINED;
    case SDL_WINDOWEVENT_FOCUS_LOST: return SDL_EVENT_WINDOW_FOCUS_LOST;
    case SDL_WINDOWEVENT_CLOSE: return SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    case SDL_WINDOWEVENT_HIT_TEST: return SDL_EVENT_WINDOW_HIT_TEST;
    case SDL_WINDOWEVENT_ICCPROF_CHANGED: return SDL_EVENT_WINDOW_ICCPROF_CHANGED;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: return SDL_EVENT_WINDOW_DISPLAY_CHANGED;
    default: return SDL_EVENT_FIRST; // no SDL3 counterpart (take-focus): dropped
    }
}

int native_window_event(Uint32 type)
{
    for (int event = SDL_WINDOWEVENT_SHOWN; event <= SDL_WINDOWEVENT_DISPLAY_CHANGED; ++event)
        if (window_event_type(static_cast<Uint8>(event)) == type)
            return event;
    return -1;
}

::SDL_GLattr native_attribute(SDL_GLAttr attribute)
{
    switch (attribute) {
    case SDL_GL_RED_SIZE: return ::SDL_GL_RED_SIZE;
    case SDL_GL_GREEN_SIZE: return ::SDL_GL_GREEN_SIZE;
    case SDL_GL_BLUE_SIZE: return ::SDL_GL_BLUE_SIZE;
    case SDL_GL_ALPHA_SIZE: return ::SDL_GL_ALPHA_SIZE;
    case SDL_GL_BUFFER_SIZE: return ::SDL_GL_BUFFER_SIZE;
    case SDL_GL_DOUBLEBUFFER: return ::SDL_GL_DOUBLEBUFFER;
    case SDL_GL_DEPTH_SIZE: return ::SDL_GL_DEPTH_SIZE;
    case SDL_GL_STENCIL_SIZE: return ::SDL_GL_STENCIL_SIZE;
    case SDL_GL_ACCELERATED_VISUAL: return ::SDL_GL_ACCELERATED_VISUAL;
    case SDL_GL_CONTEXT_MAJOR_VERSION: return ::SDL_GL_CONTEXT_MAJOR_VERSION;
    case SDL_GL_CONTEXT_MINOR_VERSION: return ::SDL_GL_CONTEXT_MINOR_VERSION;
    case SDL_GL_CONTEXT_FLAGS: return ::SDL_GL_CONTEXT_FLAGS;
    case SDL_GL_CONTEXT_PROFILE_MASK: return ::SDL_GL_CONTEXT_PROFILE_MASK;
    }
    return ::SDL_GL_RED_SIZE;
}

::SDL_Surface* native(SDL_Surface* surface) { return static_cast<::SDL_Surface*>(surface->native); }

void refresh(SDL_Surface* surface)
{
    ::SDL_Surface* s = native(surface);
    surface->w = s->w;
    surface->h = s->h;
    surface->pitch = s->pitch;
    surface->pixels = s->pixels;
}

} // namespace

bool SDL_Init(SDL_InitFlags flags) { return ::SDL_Init(flags) == 0; }
void SDL_Quit() { ::SDL_Quit(); }
const char* SDL_GetError() { return ::SDL_GetError(); }

bool SDL_GL_SetAttribute(SDL_GLAttr attribute, int value)
{
    return ::SDL_GL_SetAttribute(native_attribute(attribute), value) == 0;
}

SDL_PropertiesID SDL_CreateProperties()
{
    std::lock_guard lock(properties_mutex);
    SDL_PropertiesID id = next_properties_id++;
    properties_sets[id];
    return id;
}

bool SDL_SetStringProperty(SDL_PropertiesID properties, const char* name, const char* value)
{
    std::lock_guard lock(properties_mutex);
    auto it = properties_sets.find(properties);
    if (it == properties_sets.end() || !name)
        return false;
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
        p = it->second;
    }
    auto number = [&](const char* name, Sint64 fallback) {
        auto it = p.numbers.find(name);
        return it == p.numbers.end() ? fallback : it->second;
    };
    auto title = p.strings.find(SDL_PROP_WINDOW_CREATE_TITLE_STRING);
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
    if (width <= 0)
        return 0.0f;
    float density = static_cast<float>(pixel_width) / static_cast<float>(width);
    float dpi = 0.0f;
    int display = ::SDL_GetWindowDisplayIndex(window);
    if (display >= 0 && ::SDL_GetDisplayDPI(display, &dpi, nullptr, nullptr) == 0 && dpi > 0.0f)
        return density * dpi / 96.0f;
    return density;
}

bool SDL_SetWindowTitle(SDL_Window* window, const char* title)
{
    ::SDL_SetWindowTitle(window, title);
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

bool SDL_PollEvent(SDL_Event* event)
{
    ::SDL_Event native_event;
    if (!::SDL_PollEvent(&native_event))
        return false;
    std::memset(event, 0, sizeof(SDL_Event));
    std::memcpy(event->native.bytes, &native_event, sizeof(native_event));
    event->common.timestamp = static_cast<Uint64>(native_event.common.timestamp) * 1000000u;
    if (native_event.type == ::SDL_WINDOWEVENT) {
        event->window.type = window_event_type(native_event.window.event);
        event->window.windowID = native_event.window.windowID;
        event->window.data1 = native_event.window.data1;
        event->window.data2 = native_event.window.data2;
    } else {
        event->type = native_event.type;
    }
    return true;
}

bool SDL_PushEvent(SDL_Event* event)
{
    ::SDL_Event native_event;
    std::memset(&native_event, 0, sizeof(native_event));
    if (event->type == SDL_EVENT_QUIT) {
        native_event.type = ::SDL_QUIT;
    } else if (int window_event = native_window_event(event->type); window_event >= 0) {
        native_event.type = ::SDL_WINDOWEVENT;
        native_event.window.event = static_cast<Uint8>(window_event);
        native_event.window.windowID = event->window.windowID;
        native_event.window.data1 = event->window.data1;
        native_event.window.data2 = event->window.data2;
    } else {
        ::SDL_SetError("Only quit and window events can be pushed");
        return false;
    }
    return ::SDL_PushEvent(&native_event) == 1;
}

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format)
{
    ::SDL_Surface* s = ::SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, format);
    if (!s)
        return nullptr;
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
    refresh(surface);
    return true;
}

void SDL_UnlockSurface(SDL_Surface* surface) { ::SDL_UnlockSurface(native(surface)); }

void SDL_DestroySurface(SDL_Surface* surface)
{
    if (!surface)
        return;
    ::SDL_FreeSurface(native(surface));
    delete surface;
}

void SDL_Delay(Uint32 ms) { ::SDL_Delay(ms); }
Uint64 SDL_GetTicks() { return ::SDL_GetTicks64(); }

SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode)
{
    return reinterpret_cast<SDL_IOStream*>(::SDL_RWFromFile(file, mode));
}

Sint64 SDL_GetIOSize(SDL_IOStream* stream) { return ::SDL_RWsize(reinterpret_cast<::SDL_RWops*>(stream)); }

std::size_t SDL_ReadIO(SDL_IOStream* stream, void* ptr, std::size_t size)
{
    return ::SDL_RWread(reinterpret_cast<::SDL_RWops*>(stream), ptr, 1, size);
}

bool SDL_CloseIO(SDL_IOStream* stream) { return ::SDL_RWclose(reinterpret_cast<::SDL_RWops*>(stream)) == 0; }

} // namespace sdl3
