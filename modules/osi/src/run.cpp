// The run loop: start, timed rounds of updaters and presenters, and the end.

#include "osi/run.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "com/folder.hpp"
#include "com/item_ref.hpp"
#include "com/link.hpp"
#include "com/runner.hpp"
#include "osi/detail/image.hpp"
#include "osi/gl.hpp"
#include "osi/index.hpp"
#include "osi/input/input_system.hpp"
#include "osi/termination.hpp"
#include "osi/timer.hpp"
#include "osi/window.hpp"
#include "utils/assumptions.hpp"

namespace osi {

using namespace sdl3;

namespace {

// Starts SDL, a window with a GL context and the modules, runs timed rounds until termination is
// requested, then takes it all down again. The public entry calls init, then loop, then finish,
// and it calls finish as well when either of the first two throws. All three work on one shared
// record of what currently exists, which is how finish can clean up after a start that stopped
// halfway. Each pass of the loop hands pending events to handle_event, which updates the window
// and termination items or feeds the input sink, and then walks the updater and presenter folders
// with run_runners.
struct RunState {
    bool running = false;
    bool sdl_started = false;
    SDL_Window* window = nullptr;
    SDL_WindowID window_id = 0;
    SDL_GLContext context = nullptr;
    com::Folder* root = nullptr; // owned
    std::vector<Module> boot_stack;
    std::vector<std::string> shutdown_failures;
    // Read from the termination item before the tree goes away.
    bool failure_requested = false;
};

RunState state;
// The sink and the reader are kept apart from the run's state: finish does not reset them, so they
// can be set before a run and stay set for the next one.
InputEventSink input_sink;
FileReader file_reader;

// An exception_ptr does not show its type, so it is thrown again here to be sorted by the
// handlers. The pointer must not be empty.
std::string what_of(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Without an icon path or a file reader the window simply keeps its default icon. The path is a
// list of names: data root "data" with the names "ui" and "app.png" shows as data/ui/app.png in
// messages.
void set_icon(const Config& config)
{
    if (config.icon.empty() || !file_reader)
        return;
    // Named below the data root the run was given, so a wrong root shows in the message.
    std::filesystem::path shown = config.data_root;
    for (const std::string& name : config.icon)
        shown /= name;
    const std::string prefix = "osi::run: The window icon '" + shown.lexically_normal().string() + "' ";
    std::vector<std::uint8_t> bytes;
    try {
        // Only exceptions derived from std::exception get the icon's path put in front; others
        // pass through unchanged.
        bytes = file_reader(config.icon);
    } catch (const std::exception& e) {
        throw std::runtime_error(prefix + "cannot be read: " + e.what());
    }
    SDL_Surface* surface = nullptr;
    try {
        surface = png_bytes_to_sdl_surface(bytes);
    } catch (const std::runtime_error&) {
        throw std::runtime_error(prefix + "is not a decodable picture.");
    }
    SDL_SetWindowIcon(state.window, surface);
    // SDL keeps its own copy of the icon, so the surface can go at once.
    SDL_DestroySurface(surface);
}

bool any_runner(com::Runner*) { return true; }
// The filter for paused rounds: it lets through only runners that ask to go on during a pause.
bool runner_ignoring_pause(com::Runner* runner) { return runner->ignore_paused(); }

void loop(const Config& config)
{
    Index* osi = index();
    // The loop uses these pointers without further checks, so they must all be filled by the time
    // the start is over.
    INVARIANT(osi->timer && osi->window && osi->termination && osi->updaters && osi->presenters);
    Timer* timer = osi->timer;
    const std::function<bool(com::Runner*)> all(any_runner);
    const std::function<bool(com::Runner*)> unpaused(runner_ignoring_pause);

    auto last = std::chrono::steady_clock::now();
    unsigned skip = config.skipped_rounds;
    for (;;) {
        SDL_Event event;
        // The queue is emptied before the termination check, so a quit event ends the run before
        // another round starts.
        while (SDL_PollEvent(&event))
            handle_event(event);
        if (osi->termination->requested()) {
            state.failure_requested = osi->termination->failed();
            break;
        }
        // Skipped passes still handle events and termination. They leave the time mark alone, so
        // the time they took counts towards the first timed pass, up to max_dt.
        if (skip > 0) {
            --skip;
        } else {
            const auto now = std::chrono::steady_clock::now();
            const double elapsed = std::chrono::duration<double>(now - last).count();
            last = now;
            // Time is added to what the timer already holds, so passes too short for a round are
            // not lost. With min_dt 0.010, a first pass of 0.006 s runs nothing; a second one
            // brings dt to 0.012 and the round runs. The cap keeps a long stall from reaching the
            // runners as one huge step.
            timer->set_dt(std::min(timer->dt() + static_cast<float>(elapsed), config.max_dt));
            if (timer->dt() >= config.min_dt) {
                // A pause holds back updaters only; presenters run regardless, so the picture is
                // still drawn.
                run_runners(osi->updaters, timer->paused() ? unpaused : all);
                run_runners(osi->presenters, all);
                // The resize flag is lowered only after a full round, so updaters and presenters
                // both see it even if the event came in a pass that was too short to run one.
                osi->window->set_resized(false);
                timer->finish_round();
                SDL_GL_SwapWindow(state.window);
            }
        }
        // The wait applies to passes without a round too, which keeps the loop from spinning while
        // it waits for min_dt.
        SDL_Delay(config.cpu_yield_ms);
    }
}

} // namespace

glm::uvec2 window_position_centered() { return {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED}; }
glm::uvec2 window_position_undefined() { return {SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED}; }

// Null before init has created the folder and again after finish.
com::Folder* root() { return state.root; }

// Does nothing while there is no window, and the title is not remembered: init names a new window
// from the config.
void set_window_title(const std::string& title)
{
    if (state.window)
        SDL_SetWindowTitle(state.window, title.c_str());
}

void set_input_event_sink(InputEventSink sink) { input_sink = std::move(sink); }
void set_file_reader(FileReader reader) { file_reader = std::move(reader); }

int run(const Config& config)
{
    // Thrown outside the try block, so a nested call does not tear down the run that is already
    // going.
    if (state.running)
        throw std::logic_error("Error: Function 'osi::run' was called recursively.");
    state.running = true;
    state.failure_requested = false;
    try {
        init(config);
        if (SDL_Window* window = state.window) {
            const float scale = SDL_GetWindowDisplayScale(window);
            // SDL reports a failed scale query as zero, which must not be divided by. Otherwise 96
            // dots per inch at scale 1 is assumed: 0.0254 / 96 gives about 0.000265 m per pixel,
            // and scale 2 gives half of that.
            if (scale != 0.0f)
                if (Window* item = get_window()) {
                    const float p = 0.0254f / (scale * 96.0f);
                    item->set_pixel_size_in_meters(p, p);
                }
        }
        // Input is brought up to date before any other runner reads it.
        if (com::Folder* updaters = get_updaters(); updaters && get_input_system())
            updaters->push_front<InputSystem::Updater>();
        loop(config);
    } catch (...) {
        // Whatever stopped the run, what was booted and SDL are shut down before it passes on.
        const std::exception_ptr error = std::current_exception();
        finish();
        // The start's own error is the one to report.
        state.shutdown_failures.clear();
        // Cleared before the error passes on, so that a caller who catches it can start another
        // run.
        state.running = false;
        std::rethrow_exception(error);
    }
    finish();
    state.running = false;
    if (!state.shutdown_failures.empty()) {
        std::string text = "Error: Shutting down the modules has FAILED:";
        for (const std::string& failure : state.shutdown_failures)
            text += " " + failure;
        state.shutdown_failures.clear();
        throw std::runtime_error(text);
    }
    return state.failure_requested ? failure_status : 0;
}

// Cleans up nothing itself when it throws: what was created so far stays in the shared state, and
// the caller must call finish to release it.
void init(const Config& config)
{
    // dt is capped at max_dt, so with a larger min_dt no round would ever become due.
    if (config.min_dt > config.max_dt)
        throw std::runtime_error("Error: In Simulator::Config: min_dt > max_dt.");
    if (!SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC | SDL_INIT_GAMEPAD |
                  SDL_INIT_EVENTS | SDL_INIT_SENSOR))
        // SDL's own reason says what to mend (a driver name that does not exist, no display).
        throw std::runtime_error(std::string("Error: Initialisation of the SDL3 library has FAILED. ") +
                                 SDL_GetError());
    state.sdl_started = true;

    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_ACCELERATED_VISUAL, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

    const SDL_PropertiesID properties = SDL_CreateProperties();
    SDL_SetStringProperty(properties, SDL_PROP_WINDOW_CREATE_TITLE_STRING, config.name.c_str());
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_X_NUMBER, config.window_position.x);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_Y_NUMBER, config.window_position.y);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, config.window_size.x);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, config.window_size.y);
    // The resizable setting counts only in windowed mode: windowed and not resizable gives a
    // borderless window, and not windowed gives fullscreen whatever resizable says.
    const SDL_WindowFlags mode =
        config.windowed ? (config.resizable ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_BORDERLESS) : SDL_WINDOW_FULLSCREEN;
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER,
                          static_cast<Sint64>(mode | SDL_WINDOW_OPENGL));
    state.window = SDL_CreateWindowWithProperties(properties);
    SDL_DestroyProperties(properties);
    if (!state.window)
        throw std::runtime_error("Error: The call 'SDL_CreateWindow' function has FAILED.");
    state.window_id = SDL_GetWindowID(state.window);

    state.context = SDL_GL_CreateContext(state.window);
    if (!state.context)
        throw std::runtime_error("Error: The call 'SDL_GL_CreateContext' function has FAILED.");
    // The GL functions resolve through the loader library once a context is current; a
    // context that answers no version string is one that cannot be used.
    if (!gl_call(glGetString, GL_VERSION))
        throw std::runtime_error("Error: The call to 'gladLoadGLLoader' has FAILED.");
    SDL_GL_SetSwapInterval(config.vsync ? 1 : 0);

    state.root = new com::Folder("root");
    if (!state.root)
        throw std::runtime_error("Error: The construction of the root context folder has FAILED.");
    // Made known before the modules boot, so their boot code can already find the tree through
    // com::root().
    com::set_root(state.root);

    for (const auto* list : {&config.engine_modules, &config.app_modules})
        for (const Module& module : *list) {
            module.boot(state.root);
            // Recorded only once boot has returned, so a module whose boot throws is not shut
            // down. If the second of three modules fails, only the first one gets its shutdown
            // call.
            state.boot_stack.push_back(module);
        }

    // Comes after the boot, so a file reader installed by a module is already in place.
    set_icon(config);
}

// Each step checks that its resource exists and then forgets it, so this works after a partial
// start and a second call finds nothing to do. Modules go in reverse boot order, so each can still
// use those booted before it.
void finish()
{
    while (!state.boot_stack.empty()) {
        INVARIANT(state.root != nullptr);
        Module module = std::move(state.boot_stack.back());
        // Taken off the stack before its shutdown runs, so one that throws is noted and not called
        // again, and the remaining modules still get their turn.
        state.boot_stack.pop_back();
        try {
            if (module.shutdown)
                module.shutdown(state.root);
        } catch (...) {
            state.shutdown_failures.push_back(what_of(std::current_exception()));
        }
    }
    if (com::Folder* root = state.root) {
        try {
            // The items are destroyed while the root is still registered and the GL context still
            // exists, so their destructors can use both.
            root->clear();
        } catch (...) {
        }
        com::set_root(nullptr);
        state.root = nullptr;
        try {
            delete root;
        } catch (...) {
        }
    }
    // The index hands out pointers to the timer, the window item and the like, so it must not
    // outlive the tree.
    detail::forget_index();
    // The order matters: the context belongs to the window, and both must be gone before SDL
    // itself quits.
    if (state.context) {
        SDL_GL_DestroyContext(state.context);
        state.context = nullptr;
    }
    if (state.window) {
        SDL_DestroyWindow(state.window);
        state.window = nullptr;
        state.window_id = 0;
    }
    if (state.sdl_started) {
        SDL_Quit();
        state.sdl_started = false;
    }
}

void handle_event(const SDL_Event& event)
{
    Window* window = nullptr;
    Termination* quit = nullptr;
    // Without a tree there are no items to look up: window and quit events are then dropped, while
    // input events still reach the sink.
    if (com::root()) {
        window = get_window();
        quit = termination();
    }
    switch (event.type) {
    case SDL_EVENT_QUIT:
        if (quit)
            quit->request();
        return;
    case SDL_EVENT_WINDOW_RESIZED:
    case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        // The run's own window is matched by id, so a resize of some other window does not change
        // the recorded size.
        if (window && event.window.windowID == state.window_id) {
            window->set_size({static_cast<Uint32>(event.window.data1), static_cast<Uint32>(event.window.data2)});
            window->set_resized(true);
        }
        return;
    case SDL_EVENT_WINDOW_MINIMIZED:
        if (window)
            window->set_minimized(true);
        return;
    case SDL_EVENT_WINDOW_MAXIMIZED:
    case SDL_EVENT_WINDOW_RESTORED:
        if (window)
            window->set_minimized(false);
        return;
    case SDL_EVENT_WINDOW_MOUSE_ENTER:
        if (window)
            window->set_mouse_in_window(true);
        return;
    case SDL_EVENT_WINDOW_MOUSE_LEAVE:
        if (window)
            window->set_mouse_in_window(false);
        return;
    case SDL_EVENT_WINDOW_FOCUS_GAINED:
        if (window)
            window->set_keyboard_focus(true);
        return;
    case SDL_EVENT_WINDOW_FOCUS_LOST:
        if (window)
            window->set_keyboard_focus(false);
        return;
    default:
        if (is_input_event_type(event.type) && input_sink)
            input_sink(event);
        return;
    }
}

// Walks depth first in folder order. A subfolder's snapshot is taken when the walk reaches it, so
// an item added there earlier in the same walk still runs, while one added to a folder already
// being walked waits for the next call. The filter is asked about runners only, never about
// folders.
void run_runners(com::Folder* folder, const std::function<bool(com::Runner*)>& filter)
{
    // A runner may add or erase items of the folder it is walked in: walk a snapshot of
    // weak references and skip whatever died or left the folder meanwhile.
    std::vector<com::ItemRef> snapshot;
    snapshot.reserve(folder->size());
    for (com::ContextItem* item : folder->items())
        snapshot.push_back(item->ref());
    for (const com::ItemRef& ref : snapshot) {
        com::ContextItem* item = ref.get();
        if (!item || item->folder() != folder)
            continue;
        if (auto* subfolder = dynamic_cast<com::Folder*>(item)) {
            run_runners(subfolder, filter);
            continue;
        }
        // A link is followed one step and its target is not walked as a folder. A link without a
        // target is passed over, because casting null yields null. A runner that is both listed
        // and linked runs once for each.
        com::ContextItem* target = item;
        if (auto* link = dynamic_cast<com::Link*>(item))
            target = link->target();
        if (auto* runner = dynamic_cast<com::Runner*>(target); runner && filter(runner))
            runner->next_round();
    }
}

// The caller owns the returned surface and must destroy it, as set_icon does.
SDL_Surface* png_bytes_to_sdl_surface(const std::vector<std::uint8_t>& bytes)
{
    int width = 0, height = 0, channels = 0;
    std::uint8_t* pixels = nullptr;
    // The decoder takes its length as an int, so larger input is treated like empty input: nothing
    // is decoded and the error below is thrown.
    if (!bytes.empty() && bytes.size() <= static_cast<std::size_t>(INT_MAX))
        pixels =
            detail::load_image_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels);
    if (!pixels)
        throw std::runtime_error("osi::run: Decoding png image from bytes has failed.");
    if (channels != 4)
        detail::free_image(pixels);
    INVARIANT(channels == 4);
    SDL_Surface* surface = SDL_CreateSurface(width, height, SDL_PIXELFORMAT_ABGR8888);
    // Covers both a failed creation and a failed lock; destroying a null surface does nothing.
    if (!surface || !SDL_LockSurface(surface)) {
        SDL_DestroySurface(surface);
        detail::free_image(pixels);
        throw std::runtime_error("Allocation of SDL surface has failed.");
    }
    // Rows of the surface may be padded: copy row by row.
    const std::size_t row = static_cast<std::size_t>(width) * 4u;
    for (int y = 0; y < height; ++y)
        std::memcpy(static_cast<std::uint8_t*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch,
                    pixels + static_cast<std::size_t>(y) * row, row);
    SDL_UnlockSurface(surface);
    detail::free_image(pixels);
    return surface;
}

} // namespace osi
