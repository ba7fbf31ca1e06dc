// Boot and shutdown of the osi module, its index and accessors.

#include "osi/index.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>

#include "com/fixed_step_runner.hpp"
#include "com/folder.hpp"
#include "osi/config.hpp"
#include "osi/data.hpp"
#include "osi/input/input_constructors.hpp"
#include "osi/input/input_system.hpp"
#include "osi/input/sdl_input_handler.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"
#include "osi/timer.hpp"
#include "osi/window.hpp"

namespace osi {

namespace {

Index the_index;
bool index_built = false;
// The root the index was built from: another current root (a second tree in one process) makes
// it stale. A weak reference, so that a new root at a freed root's address is not taken for it.
com::ItemRef indexed_root;

void build_index()
{
    the_index = Index{};
    com::Folder* root = com::root();
    indexed_root = root ? root->ref() : com::ItemRef();
    com::Folder* osi = root ? root->find<com::Folder>("osi") : nullptr;
    if (osi) {
        the_index.runners = osi->find<com::Folder>("runners");
        if (the_index.runners) {
            the_index.updaters = the_index.runners->find<com::Folder>("updaters");
            the_index.presenters = the_index.runners->find<com::Folder>("presenters");
        }
        the_index.window = osi->find<Window>(Window::default_name);
        the_index.timer = osi->find<Timer>(Timer::default_name);
        the_index.termination = osi->find<Termination>(Termination::default_name);
        the_index.data = osi->find<Data>(Data::default_name);
        the_index.input_system = osi->find<InputSystem>(InputSystem::default_name);
    }
    index_built = true;
}

} // namespace

Index* index()
{
    if (!index_built || !indexed_root || indexed_root.get() != com::root())
        build_index();
    return &the_index;
}

Index* boot(com::Folder* root, const Config& config)
{
    index_built = false;
    register_input_constructors();
    auto* osi = root->push_back<com::Folder>(std::string("osi"));
    auto* runners = osi->push_back<com::Folder>(std::string("runners"));
    runners->push_back<com::Folder>(std::string("updaters"));
    runners->push_back<com::Folder>(std::string("presenters"));
    osi->push_back<Termination>();
    osi->push_back<Window>(config.window_size);
    osi->push_back<Timer>();
    auto* data = osi->push_back<Data>(config.data_root);
    if (!std::filesystem::is_directory(data->path()))
        throw std::logic_error("Error: The data root directory is not valid: " + data->path().string());
    // Last, so that everything it looks up while it builds "osi/input" is in place.
    osi->push_back<InputSystem>();
    index_built = false;
    set_input_event_sink([](const sdl3::SDL_Event& event) {
        if (SdlInputHandler* handler = SdlInputHandler::instance())
            handler->handle_sdl_input_event(event);
    });
    // Fixed-step runners read the round's dt straight from the timer.
    com::set_round_time_source([] {
        Timer* timer = get_timer();
        return timer ? timer->dt() : 0.0f;
    });
    return index();
}

void shutdown(com::Folder* root)
{
    com::set_round_time_source(nullptr);
    set_input_event_sink(nullptr);
    index_built = false;
    the_index = Index{};
    auto* osi = root->find<com::Folder>("osi");
    if (!osi)
        return;
    for (const char* name : {InputSystem::default_name, Data::default_name, Timer::default_name, Window::default_name,
                             Termination::default_name})
        osi->erase(name);
    osi->erase("runners");
    root->erase("osi");
    index_built = false;
    the_index = Index{};
}

namespace detail {
void forget_index() noexcept
{
    com::set_round_time_source(nullptr);
    index_built = false;
    the_index = Index{};
}
} // namespace detail

com::Folder* get_updaters() { return index()->updaters; }
com::Folder* get_presenters() { return index()->presenters; }
Window* get_window() { return index()->window; }
Timer* get_timer() { return index()->timer; }
Termination* termination() { return index()->termination; }
Data* get_data() { return index()->data; }

} // namespace osi
