#pragma once

// The run loop: the whole life of the program between the command line and the end.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "osi/config.hpp"
#include "osi/sdl3.hpp"

namespace com {
class Folder;
class Runner;
} // namespace com

namespace osi {

// Opens the window, boots the modules, runs rounds until termination and shuts down. A
// nested call throws std::logic_error. A failing start shuts down what was booted and SDL
// before the error passes on; a failing shutdown is reported after everything has been
// shut down, as std::runtime_error. The result is the run's exit status: 0, or
// `failure_status` when termination was requested as a failure.
inline constexpr int failure_status = 1;
int run(const Config& config);

// The root folder of the run in progress, or null.
com::Folder* root();
void set_window_title(const std::string& title);

// Calls next_round of every runner below the folder (depth first, following links to their
// targets) that the filter accepts. Items that leave the folder during the walk are skipped;
// items added during the walk run from the next walk on.
void run_runners(com::Folder* folder, const std::function<bool(com::Runner*)>& filter);

// Decodes PNG bytes into a new surface that the caller frees with SDL_DestroySurface.
sdl3::SDL_Surface* png_bytes_to_sdl_surface(const std::vector<std::uint8_t>& bytes);

void init(const Config& config);
void finish();

// Handles one event as a round does: quit, the window's events, and the rest to the input sink.
void handle_event(const sdl3::SDL_Event& event);

// Receives the events that the run loop hands on to input; none until input installs one.
using InputEventSink = std::function<void(const sdl3::SDL_Event&)>;
void set_input_event_sink(InputEventSink sink);

// Reads a whole file below the data root (folder names, then the file name) and waits for it;
// installed by the resource loading module at its boot. The run loop reads the icon with it.
// A file that cannot be read throws a runtime error whose text says why.
using FileReader = std::function<std::vector<std::uint8_t>(const std::vector<std::string>& path)>;
void set_file_reader(FileReader reader);

// Whether an event of this type goes on to input.
constexpr bool is_input_event_type(std::uint32_t type) noexcept { return (type & 0x1757u) != 0; }

} // namespace osi
