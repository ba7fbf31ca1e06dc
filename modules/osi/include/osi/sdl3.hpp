#pragma once

// The SDL calls, event codes and structures that the engine uses, with the names and shapes
// of SDL3, over the SDL2 library that this platform provides. No other file includes SDL2;
// everything else speaks to SDL through this header.

#include <cstddef>
#include <cstdint>

struct SDL_Window;

namespace sdl3 {

using Uint8 = std::uint8_t;
using Uint32 = std::uint32_t;
using Sint32 = std::int32_t;
using Uint64 = std::uint64_t;
using Sint64 = std::int64_t;
using SDL_InitFlags = Uint32;
using SDL_WindowFlags = Uint64;
using SDL_WindowID = Uint32;
using SDL_PropertiesID = Uint32;
using SDL_PixelFormat = Uint32;
using SDL_GLContext = void*;
using SDL_FunctionPointer = void (*)();

inline constexpr SDL_InitFlags SDL_INIT_AUDIO = 0x00000010u;
inline constexpr SDL_InitFlags SDL_INIT_VIDEO = 0x00000020u;
inline constexpr SDL_InitFlags SDL_INIT_JOYSTICK = 0x00000200u;
inline constexpr SDL_InitFlags SDL_INIT_HAPTIC = 0x00001000u;
inline constexpr SDL_InitFlags SDL_INIT_GAMEPAD = 0x00002000u;
inline constexpr SDL_InitFlags SDL_INIT_EVENTS = 0x00004000u;
inline constexpr SDL_InitFlags SDL_INIT_SENSOR = 0x00008000u;

inline constexpr SDL_WindowFlags SDL_WINDOW_FULLSCREEN = 0x1u;
inline constexpr SDL_WindowFlags SDL_WINDOW_OPENGL = 0x2u;
inline constexpr SDL_WindowFlags SDL_WINDOW_BORDERLESS = 0x10u;
inline constexpr SDL_WindowFlags SDL_WINDOW_RESIZABLE = 0x20u;

inline constexpr Uint32 SDL_WINDOWPOS_UNDEFINED = 0x1FFF0000u;
inline constexpr Uint32 SDL_WINDOWPOS_CENTERED = 0x2FFF0000u;

inline constexpr SDL_PixelFormat SDL_PIXELFORMAT_ABGR8888 = 0x16762004u;

inline constexpr const char* SDL_PROP_WINDOW_CREATE_TITLE_STRING = "SDL.window.create.title";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_X_NUMBER = "SDL.window.create.x";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_Y_NUMBER = "SDL.window.create.y";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER = "SDL.window.create.width";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER = "SDL.window.create.height";
inline constexpr const char* SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER = "SDL.window.create.flags";

enum SDL_GLAttr {
    SDL_GL_RED_SIZE,
    SDL_GL_GREEN_SIZE,
    SDL_GL_BLUE_SIZE,
    SDL_GL_ALPHA_SIZE,
    SDL_GL_BUFFER_SIZE,
    SDL_GL_DOUBLEBUFFER,
    SDL_GL_DEPTH_SIZE,
    SDL_GL_STENCIL_SIZE,
    SDL_GL_ACCELERATED_VISUAL = 15,
    SDL_GL_CONTEXT_MAJOR_VERSION = 17,
    SDL_GL_CONTEXT_MINOR_VERSION = 18,
    SDL_GL_CONTEXT_FLAGS = 19,
    SDL_GL_CONTEXT_PROFILE_MASK = 20,
};

inline constexpr int SDL_GL_CONTEXT_PROFILE_CORE = 0x1;

// Event type codes.
enum SDL_EventType : Uint32 {
    SDL_EVENT_FIRST = 0,
    SDL_EVENT_QUIT = 0x100,
    SDL_EVENT_WINDOW_SHOWN = 0x202,
    SDL_EVENT_WINDOW_HIDDEN = 0x203,
    SDL_EVENT_WINDOW_EXPOSED = 0x204,
    SDL_EVENT_WINDOW_MOVED = 0x205,
    SDL_EVENT_WINDOW_RESIZED = 0x206,
    SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED = 0x207,
    SDL_EVENT_WINDOW_METAL_VIEW_RESIZED = 0x208,
    SDL_EVENT_WINDOW_MINIMIZED = 0x209,
    SDL_EVENT_WINDOW_MAXIMIZED = 0x20A,
    SDL_EVENT_WINDOW_RESTORED = 0x20B,
    SDL_EVENT_WINDOW_MOUSE_ENTER = 0x20C,
    SDL_EVENT_WINDOW_MOUSE_LEAVE = 0x20D,
    SDL_EVENT_WINDOW_FOCUS_GAINED = 0x20E,
    SDL_EVENT_WINDOW_FOCUS_LOST = 0x20F,
    SDL_EVENT_WINDOW_CLOSE_REQUESTED = 0x210,
    SDL_EVENT_WINDOW_HIT_TEST = 0x211,
    SDL_EVENT_WINDOW_ICCPROF_CHANGED = 0x212,
    SDL_EVENT_WINDOW_DISPLAY_CHANGED = 0x213,
    SDL_EVENT_KEY_DOWN = 0x300,
    SDL_EVENT_KEY_UP = 0x301,
    SDL_EVENT_MOUSE_MOTION = 0x400,
    SDL_EVENT_RENDER_TARGETS_RESET = 0x2000,
    SDL_EVENT_PRIVATE0 = 0x4000,
    SDL_EVENT_USER = 0x8000,
};

struct SDL_CommonEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
};

struct SDL_QuitEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
};

struct SDL_WindowEvent {
    Uint32 type;
    Uint32 reserved;
    Uint64 timestamp;
    SDL_WindowID windowID;
    Sint32 data1;
    Sint32 data2;
};

// The event as SDL3 shapes it. Kinds that have no SDL3 form here yet keep their codes, and
// the platform library's own record travels along for the input layer to read.
union SDL_Event {
    Uint32 type;
    SDL_CommonEvent common;
    SDL_QuitEvent quit;
    SDL_WindowEvent window;
    struct Native {
        Uint8 padding[64];
        alignas(8) Uint8 bytes[64];
    } native;
    Uint8 padding[128];
};
static_assert(sizeof(SDL_Event) == 128);

// A pixel surface; the fields are those of SDL3, refreshed by SDL_LockSurface.
struct SDL_Surface {
    Uint32 flags = 0;
    SDL_PixelFormat format = 0;
    int w = 0;
    int h = 0;
    int pitch = 0;
    void* pixels = nullptr;
    void* native = nullptr;
};

// An open file stream.
struct SDL_IOStream;

bool SDL_Init(SDL_InitFlags flags);
void SDL_Quit();
const char* SDL_GetError();

bool SDL_GL_SetAttribute(SDL_GLAttr attribute, int value);
SDL_PropertiesID SDL_CreateProperties();
bool SDL_SetStringProperty(SDL_PropertiesID properties, const char* name, const char* value);
bool SDL_SetNumberProperty(SDL_PropertiesID properties, const char* name, Sint64 value);
void SDL_DestroyProperties(SDL_PropertiesID properties);
SDL_Window* SDL_CreateWindowWithProperties(SDL_PropertiesID properties);
void SDL_DestroyWindow(SDL_Window* window);
SDL_WindowID SDL_GetWindowID(SDL_Window* window);
float SDL_GetWindowDisplayScale(SDL_Window* window);
bool SDL_SetWindowTitle(SDL_Window* window, const char* title);
bool SDL_SetWindowIcon(SDL_Window* window, SDL_Surface* icon);

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window);
bool SDL_GL_DestroyContext(SDL_GLContext context);
SDL_FunctionPointer SDL_GL_GetProcAddress(const char* name);
bool SDL_GL_SetSwapInterval(int interval);
bool SDL_GL_SwapWindow(SDL_Window* window);

bool SDL_PollEvent(SDL_Event* event);
// Quit and window events only.
bool SDL_PushEvent(SDL_Event* event);

SDL_Surface* SDL_CreateSurface(int width, int height, SDL_PixelFormat format);
bool SDL_LockSurface(SDL_Surface* surface);
void SDL_UnlockSurface(SDL_Surface* surface);
void SDL_DestroySurface(SDL_Surface* surface);

void SDL_Delay(Uint32 ms);
Uint64 SDL_GetTicks();

SDL_IOStream* SDL_IOFromFile(const char* file, const char* mode);
Sint64 SDL_GetIOSize(SDL_IOStream* stream);
std::size_t SDL_ReadIO(SDL_IOStream* stream, void* ptr, std::size_t size);
bool SDL_CloseIO(SDL_IOStream* stream);

} // namespace sdl3
