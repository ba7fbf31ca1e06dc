// Gamepads and sensors, with the virtual pads and sensors tests put in their place.

#include "sdl/detail.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace sdl3 {

// Finds and opens gamepads and sensors by instance id, although SDL2 opens them by device index.
// Each lookup walks the current device list, because an index can shift when devices come and go;
// an unknown id gives -1 here. Tests can install a sensor list that hides the real sensors
// entirely, and attach virtual pads that SDL2 then reports like real ones. Both kinds of test
// state are guarded by test_mutex.
int detail::joystick_device_index(SDL_JoystickID id)
{
    const int count = ::SDL_NumJoysticks();
    for (int i = 0; i < count; ++i)
        if (sdl3_id(::SDL_JoystickGetDeviceInstanceID(i)) == id)
            return i;
    return -1;
}

namespace {

std::mutex test_mutex;
std::vector<test::Sensor> test_sensors;
// Each entry is a joystick opened by attach_virtual_gamepad and still to be closed, either by
// detach_virtual_gamepad or by SDL's own shutdown.
std::map<SDL_JoystickID, ::SDL_Joystick*> virtual_pads;

// A test sensor's handle is its place in the list plus one, marked as not being a pointer.
constexpr std::uintptr_t test_sensor_mark = 1;
// Real sensor handles are pointers to aligned objects, so their lowest bit is 0 and the mark
// cannot be mistaken for part of one.
bool is_test_sensor(SDL_Sensor* sensor) { return (reinterpret_cast<std::uintptr_t>(sensor) & test_sensor_mark) != 0; }
// Undoes the packing in SDL_OpenSensor: the sensor at place 2 gets the handle (3 << 1) | 1 = 7,
// and 7 >> 1 = 3, minus 1, gives 2 again. Adding one before packing keeps the number above the
// bare mark.
std::size_t test_sensor_index(SDL_Sensor* sensor) { return (reinterpret_cast<std::uintptr_t>(sensor) >> 1) - 1; }

SDL_SensorType sensor_type_of(int native_type)
{
    switch (native_type) {
    case ::SDL_SENSOR_ACCEL:
        return SDL_SENSOR_ACCEL;
    case ::SDL_SENSOR_GYRO:
        return SDL_SENSOR_GYRO;
    case ::SDL_SENSOR_INVALID:
        return SDL_SENSOR_INVALID;
    // Sensor kinds other than a plain accelerometer or gyroscope are reported as unknown.
    default:
        return SDL_SENSOR_UNKNOWN;
    }
}

} // namespace

void detail::forget_virtual_pads()
{
    // SDL closes the joysticks it quits with.
    std::lock_guard lock(test_mutex);
    // The pointers are dropped without being closed, so this has to go together with SDL_Quit; on
    // its own it would leave the joysticks open.
    virtual_pads.clear();
}

SDL_SensorID* SDL_GetSensors(int* count)
{
    std::vector<SDL_SensorID> ids;
    {
        std::lock_guard lock(test_mutex);
        for (const test::Sensor& sensor : test_sensors)
            ids.push_back(sensor.id);
    }
    // Real sensors are listed only when no test sensor is installed; the two are never mixed.
    if (ids.empty()) {
        ::SDL_LockSensors();
        const int native_count = ::SDL_NumSensors();
        for (int i = 0; i < native_count; ++i)
            ids.push_back(detail::sdl3_id(::SDL_SensorGetDeviceInstanceID(i)));
        ::SDL_UnlockSensors();
    }
    // The extra entry holds the closing 0 and is not part of count: two sensors need three
    // entries. With no sensors the caller still gets a list, holding just that 0. The memory comes
    // from SDL_malloc, so the caller releases it with SDL_free.
    auto* list = static_cast<SDL_SensorID*>(::SDL_malloc((ids.size() + 1) * sizeof(SDL_SensorID)));
    if (!list)
        return nullptr;
    std::copy(ids.begin(), ids.end(), list);
    list[ids.size()] = 0;
    if (count)
        *count = static_cast<int>(ids.size());
    return list;
}

SDL_Sensor* SDL_OpenSensor(SDL_SensorID id)
{
    {
        std::lock_guard lock(test_mutex);
        for (std::size_t i = 0; i < test_sensors.size(); ++i)
            if (test_sensors[i].id == id)
                return reinterpret_cast<SDL_Sensor*>(((i + 1) << 1) | test_sensor_mark);
        // While test sensors are installed, an id that is not among them fails here instead of
        // reaching real hardware.
        if (!test_sensors.empty())
            return nullptr;
    }
    const int count = ::SDL_NumSensors();
    for (int i = 0; i < count; ++i)
        if (detail::sdl3_id(::SDL_SensorGetDeviceInstanceID(i)) == id)
            return reinterpret_cast<SDL_Sensor*>(::SDL_SensorOpen(i));
    return nullptr;
}

SDL_SensorType SDL_GetSensorType(SDL_Sensor* sensor)
{
    if (!sensor)
        return SDL_SENSOR_INVALID;
    if (is_test_sensor(sensor)) {
        std::lock_guard lock(test_mutex);
        const std::size_t index = test_sensor_index(sensor);
        // set_sensors may have installed a shorter list since the handle was made, so the place is
        // checked again.
        return index < test_sensors.size() ? test_sensors[index].type : SDL_SENSOR_INVALID;
    }
    return sensor_type_of(::SDL_SensorGetType(reinterpret_cast<::SDL_Sensor*>(sensor)));
}

void SDL_CloseSensor(SDL_Sensor* sensor)
{
    // A test handle is only a number and owns nothing; passing it to SDL2 would make it follow an
    // invalid pointer.
    if (sensor && !is_test_sensor(sensor))
        ::SDL_SensorClose(reinterpret_cast<::SDL_Sensor*>(sensor));
}

SDL_GUID SDL_GetGamepadGUIDForID(SDL_JoystickID id)
{
    SDL_GUID guid{};
    const int index = detail::joystick_device_index(id);
    // An unknown id yields the all-zero GUID rather than an error.
    if (index < 0)
        return guid;
    const ::SDL_JoystickGUID native = ::SDL_JoystickGetDeviceGUID(index);
    static_assert(sizeof(native.data) == sizeof(guid.data));
    std::memcpy(guid.data, native.data, sizeof(guid.data));
    return guid;
}

SDL_Gamepad* SDL_OpenGamepad(SDL_JoystickID id)
{
    const int index = detail::joystick_device_index(id);
    if (index < 0) {
        ::SDL_SetError("No gamepad with that id");
        return nullptr;
    }
    return reinterpret_cast<SDL_Gamepad*>(::SDL_GameControllerOpen(index));
}

void SDL_CloseGamepad(SDL_Gamepad* gamepad)
{
    if (gamepad)
        ::SDL_GameControllerClose(reinterpret_cast<::SDL_GameController*>(gamepad));
}

Sint16 SDL_GetGamepadAxis(SDL_Gamepad* gamepad, SDL_GamepadAxis axis)
{
    if (!gamepad)
        return 0;
    return ::SDL_GameControllerGetAxis(reinterpret_cast<::SDL_GameController*>(gamepad),
                                       static_cast<::SDL_GameControllerAxis>(axis));
}

namespace test {

SDL_JoystickID attach_virtual_gamepad()
{
    // SDL drops pad input while no window of the program has focus, and a headless window
    // never gets it.
    ::SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    // The pad gets 6 axes, 15 buttons and no hats. The setters below use SDL_GamepadAxis and
    // SDL_GamepadButton values as indexes into these, so a value beyond the counts is refused by
    // SDL2.
    const int index = ::SDL_JoystickAttachVirtual(::SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    if (index < 0)
        return 0;
    ::SDL_Joystick* joystick = ::SDL_JoystickOpen(index);
    // The pad must be open because SDL2 sets virtual axes and buttons through the joystick
    // pointer. If opening fails, the device is detached again so that no pad without an entry in
    // virtual_pads stays behind.
    if (!joystick) {
        ::SDL_JoystickDetachVirtual(index);
        return 0;
    }
    const SDL_JoystickID id = detail::sdl3_id(::SDL_JoystickInstanceID(joystick));
    std::lock_guard lock(test_mutex);
    virtual_pads[id] = joystick;
    return id;
}

bool detach_virtual_gamepad(SDL_JoystickID id)
{
    ::SDL_Joystick* joystick = nullptr;
    {
        std::lock_guard lock(test_mutex);
        const auto found = virtual_pads.find(id);
        if (found == virtual_pads.end())
            return false;
        joystick = found->second;
        // Removing the entry under the lock makes sure that only one caller gets to close the
        // joystick, and later setter calls for this id return false.
        virtual_pads.erase(found);
    }
    // SDL2 detaches by index, so the index is looked up now rather than remembered from the
    // attach.
    const int index = detail::joystick_device_index(id);
    ::SDL_JoystickClose(joystick);
    return index >= 0 && ::SDL_JoystickDetachVirtual(index) == 0;
}

namespace {
::SDL_Joystick* virtual_pad(SDL_JoystickID id)
{
    std::lock_guard lock(test_mutex);
    const auto found = virtual_pads.find(id);
    return found == virtual_pads.end() ? nullptr : found->second;
}
} // namespace

bool set_virtual_gamepad_axis(SDL_JoystickID id, SDL_GamepadAxis axis, Sint16 value)
{
    ::SDL_Joystick* joystick = virtual_pad(id);
    return joystick && ::SDL_JoystickSetVirtualAxis(joystick, static_cast<int>(axis), value) == 0;
}

bool set_virtual_gamepad_button(SDL_JoystickID id, SDL_GamepadButton button, bool down)
{
    ::SDL_Joystick* joystick = virtual_pad(id);
    return joystick &&
        ::SDL_JoystickSetVirtualButton(joystick, static_cast<int>(button), down ? SDL_PRESSED : SDL_RELEASED) == 0;
}

void set_sensors(std::vector<Sensor> sensors)
{
    std::lock_guard lock(test_mutex);
    // The new list replaces the old one, and an empty list brings the real sensors back. Handles
    // opened earlier stay tied to their place, so they now refer to whatever sensor stands there.
    test_sensors = std::move(sensors);
}

} // namespace test

} // namespace sdl3
