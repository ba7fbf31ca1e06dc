#pragma once

// The SDL calls, event codes and structures that the engine uses, with the names and shapes
// of SDL3, over the SDL2 library that this platform provides. No other file includes SDL2;
// everything else speaks to SDL through this header.

#include <cstddef>
#include <cstdint>
#include <vector>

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
using Sint16 = std::int16_t;
using Uint16 = std::uint16_t;
using SDL_KeyboardID = Uint32;
using SDL_MouseID = Uint32;
using SDL_JoystickID = Uint32;
using SDL_SensorID = Uint32;
using SDL_PenID = Uint32;
using SDL_TouchID = Uint64;
using SDL_FingerID = Uint64;
using SDL_Keycode = Uint32;
using SDL_Keymod = Uint16;
using SDL_MouseButtonFlags = Uint32;
using SDL_PenInputFlags = Uint32;
using SDL_Scancode = int;

struct SDL_GUID {
    Uint8 data[16];
};

struct SDL_Gamepad;
struct SDL_Sensor;

enum SDL_SensorType : int {
    SDL_SENSOR_INVALID = -1,
    SDL_SENSOR_UNKNOWN = 0,
    SDL_SENSOR_ACCEL = 1,
    SDL_SENSOR_GYRO = 2,
};

enum SDL_GamepadAxis : int {
    SDL_GAMEPAD_AXIS_LEFTX = 0,
    SDL_GAMEPAD_AXIS_LEFTY,
    SDL_GAMEPAD_AXIS_RIGHTX,
    SDL_GAMEPAD_AXIS_RIGHTY,
    SDL_GAMEPAD_AXIS_LEFT_TRIGGER,
    SDL_GAMEPAD_AXIS_RIGHT_TRIGGER,
};

enum SDL_GamepadButton : int {
    SDL_GAMEPAD_BUTTON_SOUTH = 0,
    SDL_GAMEPAD_BUTTON_EAST,
    SDL_GAMEPAD_BUTTON_WEST,
    SDL_GAMEPAD_BUTTON_NORTH,
    SDL_GAMEPAD_BUTTON_BACK,
    SDL_GAMEPAD_BUTTON_GUIDE,
    SDL_GAMEPAD_BUTTON_START,
    SDL_GAMEPAD_BUTTON_LEFT_STICK,
    SDL_GAMEPAD_BUTTON_RIGHT_STICK,
    SDL_GAMEPAD_BUTTON_LEFT_SHOULDER,
    SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER,
    SDL_GAMEPAD_BUTTON_DPAD_UP,
    SDL_GAMEPAD_BUTTON_DPAD_DOWN,
    SDL_GAMEPAD_BUTTON_DPAD_LEFT,
    SDL_GAMEPAD_BUTTON_DPAD_RIGHT,
};

enum SDL_PenAxis : int {
    SDL_PEN_AXIS_PRESSURE = 0,
    SDL_PEN_AXIS_XTILT,
    SDL_PEN_AXIS_YTILT,
    SDL_PEN_AXIS_DISTANCE,
    SDL_PEN_AXIS_ROTATION,
    SDL_PEN_AXIS_SLIDER,
};

inline constexpr Uint8 SDL_BUTTON_LEFT = 1;
inline constexpr Uint8 SDL_BUTTON_MIDDLE = 2;
inline constexpr Uint8 SDL_BUTTON_RIGHT = 3;
inline constexpr Uint8 SDL_BUTTON_X1 = 4;
inline constexpr Uint8 SDL_BUTTON_X2 = 5;

// Scancodes the engine names; the others keep their SDL3 numbers.
inline constexpr SDL_Scancode SDL_SCANCODE_A = 4;
inline constexpr SDL_Scancode SDL_SCANCODE_D = 7;
inline constexpr SDL_Scancode SDL_SCANCODE_S = 22;
inline constexpr SDL_Scancode SDL_SCANCODE_W = 26;
inline constexpr SDL_Scancode SDL_SCANCODE_RETURN = 40;
inline constexpr SDL_Scancode SDL_SCANCODE_ESCAPE = 41;
inline constexpr SDL_Scancode SDL_SCANCODE_MUTE = 127;
inline constexpr SDL_Scancode SDL_SCANCODE_MEDIA_PLAY = 262;
inline constexpr SDL_Scancode SDL_SCANCODE_MEDIA_PLAY_PAUSE = 271;
inline constexpr SDL_Keycode SDLK_SCANCODE_MASK = 1u << 30;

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
    SDL_EVENT_TEXT_EDITING = 0x302,
    SDL_EVENT_TEXT_INPUT = 0x303,
    SDL_EVENT_KEYMAP_CHANGED = 0x304,
    SDL_EVENT_KEYBOARD_ADDED = 0x305,
    SDL_EVENT_KEYBOARD_REMOVED = 0x306,
    SDL_EVENT_MOUSE_MOTION = 0x400,
    SDL_EVENT_MOUSE_BUTTON_DOWN = 0x401,
    SDL_EVENT_MOUSE_BUTTON_UP = 0x402,
    SDL_EVENT_MOUSE_WHEEL = 0x403,
    SDL_EVENT_MOUSE_ADDED = 0x404,
    SDL_EVENT_MOUSE_REMOVED = 0x405,
    SDL_EVENT_GAMEPAD_AXIS_MOTION = 0x650,
    SDL_EVENT_GAMEPAD_BUTTON_DOWN = 0x651,
    SDL_EVENT_GAMEPAD_BUTTON_UP = 0x652,
    SDL_EVENT_GAMEPAD_ADDED = 0x653,
    SDL_EVENT_GAMEPAD_REMOVED = 0x654,
    SDL_EVENT_FINGER_DOWN = 0x700,
    SDL_EVENT_FINGER_UP = 0x701,
    SDL_EVENT_FINGER_MOTION = 0x702,
    SDL_EVENT_FINGER_CANCELED = 0x703,
    SDL_EVENT_SENSOR_UPDATE = 0x1200,
    SDL_EVENT_PEN_PROXIMITY_IN = 0x1300,
    SDL_EVENT_PEN_PROXIMITY_OUT = 0x1301,
    SDL_EVENT_PEN_DOWN = 0x1302,
    SDL_EVENT_PEN_UP = 0x1303,
    SDL_EVENT_PEN_BUTTON_DOWN = 0x1304,
    SDL_EVENT_PEN_BUTTON_UP = 0x1305,
    SDL_EVENT_PEN_MOTION = 0x1306,
    SDL_EVENT_PEN_AXIS = 0x1307,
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

#define VORN_SDL_EVENT_HEAD_                                                                                           \
    Uint32 type;                                                                                                       \
    Uint32 reserved;                                                                                                   \
    Uint64 timestamp

struct SDL_KeyboardEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_KeyboardID which;
    SDL_Scancode scancode;
    SDL_Keycode key;
    SDL_Keymod mod;
    Uint16 raw;
    bool down;
    bool repeat;
};

// The text stays valid until the next SDL_PollEvent.
struct SDL_TextInputEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    const char* text;
};

struct SDL_KeyboardDeviceEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_KeyboardID which;
};

struct SDL_MouseDeviceEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_MouseID which;
};

struct SDL_MouseMotionEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_MouseID which;
    SDL_MouseButtonFlags state;
    float x;
    float y;
    float xrel;
    float yrel;
};

struct SDL_MouseButtonEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_MouseID which;
    Uint8 button;
    bool down;
    Uint8 clicks;
    Uint8 padding;
    float x;
    float y;
};

enum SDL_MouseWheelDirection : int { SDL_MOUSEWHEEL_NORMAL = 0, SDL_MOUSEWHEEL_FLIPPED = 1 };

struct SDL_MouseWheelEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_MouseID which;
    float x;
    float y;
    SDL_MouseWheelDirection direction;
    float mouse_x;
    float mouse_y;
};

struct SDL_GamepadDeviceEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_JoystickID which;
};

struct SDL_GamepadAxisEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_JoystickID which;
    Uint8 axis;
    Uint8 padding1;
    Uint8 padding2;
    Uint8 padding3;
    Sint16 value;
    Uint16 padding4;
};

struct SDL_GamepadButtonEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_JoystickID which;
    Uint8 button;
    bool down;
    Uint8 padding1;
    Uint8 padding2;
};

struct SDL_TouchFingerEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_TouchID touchID;
    SDL_FingerID fingerID;
    float x;
    float y;
    float dx;
    float dy;
    float pressure;
    SDL_WindowID windowID;
};

struct SDL_SensorEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_SensorID which;
    float data[6];
    Uint64 sensor_timestamp;
};

struct SDL_PenProximityEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_PenID which;
};

struct SDL_PenTouchEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_PenID which;
    SDL_PenInputFlags pen_state;
    float x;
    float y;
    bool eraser;
    bool down;
};

struct SDL_PenMotionEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_PenID which;
    SDL_PenInputFlags pen_state;
    float x;
    float y;
};

struct SDL_PenButtonEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_PenID which;
    SDL_PenInputFlags pen_state;
    float x;
    float y;
    Uint8 button;
    bool down;
};

struct SDL_PenAxisEvent {
    VORN_SDL_EVENT_HEAD_;
    SDL_WindowID windowID;
    SDL_PenID which;
    SDL_PenInputFlags pen_state;
    float x;
    float y;
    SDL_PenAxis axis;
    float value;
};

#undef VORN_SDL_EVENT_HEAD_

// The event as SDL3 shapes it. Kinds that have no SDL3 form here keep their codes, and the
// platform library's own record travels along.
union SDL_Event {
    Uint32 type;
    SDL_CommonEvent common;
    SDL_QuitEvent quit;
    SDL_WindowEvent window;
    SDL_KeyboardEvent key;
    SDL_TextInputEvent text;
    SDL_KeyboardDeviceEvent kdevice;
    SDL_MouseDeviceEvent mdevice;
    SDL_MouseMotionEvent motion;
    SDL_MouseButtonEvent button;
    SDL_MouseWheelEvent wheel;
    SDL_GamepadDeviceEvent gdevice;
    SDL_GamepadAxisEvent gaxis;
    SDL_GamepadButtonEvent gbutton;
    SDL_TouchFingerEvent tfinger;
    SDL_SensorEvent sensor;
    SDL_PenProximityEvent pproximity;
    SDL_PenTouchEvent ptouch;
    SDL_PenMotionEvent pmotion;
    SDL_PenButtonEvent pbutton;
    SDL_PenAxisEvent paxis;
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

// SDL2's events arrive as SDL3 records: scancodes in SDL3 numbering, the gamepad-added event
// with the joystick instance id, and joystick and sensor ids counted from 1 as SDL3 does.
bool SDL_PollEvent(SDL_Event* event);
// Quit, window and input events. What SDL2 can carry goes as its own event; the rest (pens,
// keyboard and mouse hot-plug, canceled fingers, keys of a named keyboard, fractional mouse
// positions, texts too long for SDL2) travels as a user event carrying the record.
bool SDL_PushEvent(SDL_Event* event);

void SDL_free(void* memory);

// Ids of the sensors, freed with SDL_free; count may be null.
SDL_SensorID* SDL_GetSensors(int* count);
SDL_Sensor* SDL_OpenSensor(SDL_SensorID id);
SDL_SensorType SDL_GetSensorType(SDL_Sensor* sensor);
void SDL_CloseSensor(SDL_Sensor* sensor);

SDL_Window* SDL_GL_GetCurrentWindow();
bool SDL_StartTextInput(SDL_Window* window);
bool SDL_StopTextInput(SDL_Window* window);

// All zero for an id SDL does not know.
SDL_GUID SDL_GetGamepadGUIDForID(SDL_JoystickID id);
SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id);
void SDL_CloseGamepad(SDL_Gamepad* gamepad);
Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, SDL_GamepadAxis axis);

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

void SDL_QuitSubSystem(SDL_InitFlags flags);

// Audio. A device stream plays what its callback puts; a plain stream converts between two
// formats. The engine plays 32-bit float samples.
using SDL_AudioFormat = Uint32;
using SDL_AudioDeviceID = Uint32;
inline constexpr SDL_AudioFormat SDL_AUDIO_F32 = 0x8120u;
inline constexpr SDL_AudioDeviceID SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK = 0xFFFFFFFFu;

struct SDL_AudioSpec {
    SDL_AudioFormat format;
    int channels;
    int freq;
};

struct SDL_AudioStream;

// Runs on the audio thread. additional_amount is the byte count wanted now; whatever the
// callback does not put is played as silence.
using SDL_AudioStreamCallback = void (*)(void* userdata, SDL_AudioStream* stream, int additional_amount,
                                         int total_amount);

// Frames the device asks for in one callback; the platform asks for fixed blocks of this size.
inline constexpr int SDL_AUDIO_DEVICE_BUFFER_FRAMES = 512;

// The stream starts paused. Destroying it closes the device and waits for a running callback.
SDL_AudioStream* SDL_OpenAudioDeviceStream(SDL_AudioDeviceID device, const SDL_AudioSpec* spec,
                                           SDL_AudioStreamCallback callback, void* userdata);
SDL_AudioDeviceID SDL_GetAudioStreamDevice(SDL_AudioStream* stream);
bool SDL_PauseAudioDevice(SDL_AudioDeviceID device);
bool SDL_ResumeAudioDevice(SDL_AudioDeviceID device);
SDL_AudioStream* SDL_CreateAudioStream(const SDL_AudioSpec* source, const SDL_AudioSpec* destination);
// On a device stream: inside its callback the bytes go to the device's block, outside it they
// wait for the next callback.
bool SDL_PutAudioStreamData(SDL_AudioStream* stream, const void* buffer, int length);
int SDL_GetAudioStreamData(SDL_AudioStream* stream, void* buffer, int length);
int SDL_GetAudioStreamAvailable(SDL_AudioStream* stream);
bool SDL_FlushAudioStream(SDL_AudioStream* stream);
bool SDL_ClearAudioStream(SDL_AudioStream* stream);
void SDL_DestroyAudioStream(SDL_AudioStream* stream);

// A read-only stream over memory the caller keeps alive.
SDL_IOStream* SDL_IOFromConstMem(const void* memory, std::size_t size);
// Frees the buffer with SDL_free. With closeio the stream is closed, also on failure.
bool SDL_LoadWAV_IO(SDL_IOStream* source, bool closeio, SDL_AudioSpec* spec, Uint8** buffer, Uint32* length);

// Stand-ins for hardware that a test machine lacks.
namespace test {

// A virtual game controller with six axes and fifteen buttons, which SDL opens and reads like
// a real one, also without window focus; pads attached alike share one GUID. Returns its
// joystick instance id, 0 on failure.
SDL_JoystickID attach_virtual_gamepad();
bool detach_virtual_gamepad(SDL_JoystickID id);
bool set_virtual_gamepad_axis(SDL_JoystickID id, SDL_GamepadAxis axis, Sint16 value);
bool set_virtual_gamepad_button(SDL_JoystickID id, SDL_GamepadButton button, bool down);

struct Sensor {
    SDL_SensorID id;
    SDL_SensorType type;
};
// While a list is set, the sensor functions see exactly these sensors; an empty list goes
// back to the real ones.
void set_sensors(std::vector<Sensor> sensors);

// Takes the bytes put on a device stream outside its callback that no callback has played yet.
std::vector<Uint8> take_pending_audio(SDL_AudioStream* stream);
// Asks the device stream for one block on this thread, as the device's own thread does.
void fill_device_block(SDL_AudioStream* stream, Uint8* block, int length);

} // namespace test

} // namespace sdl3
