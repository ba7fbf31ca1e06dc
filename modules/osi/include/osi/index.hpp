#pragma once

// The osi module: its boot and shutdown, its index of items and the accessors through which
// the other modules see the run.

namespace com {
class Folder;
}

namespace osi {

class Window;
class Timer;
class Termination;
class Data;
class InputSystem;
struct Config;

struct Index {
    com::Folder* runners = nullptr;
    com::Folder* updaters = nullptr;
    com::Folder* presenters = nullptr;
    Window* window = nullptr;
    Timer* timer = nullptr;
    Termination* termination = nullptr;
    Data* data = nullptr;
    InputSystem* input_system = nullptr;
};

// Registers the input constructors, creates "osi" with the runner folders, the items and the
// input system, and hands the run loop's input events to the SDL handler; throws std::logic_error when the data
// root is not a directory (the items stay in the tree).
Index* boot(com::Folder* root, const Config& config);
void shutdown(com::Folder* root);

// Built from the tree on first use after a boot; each osi boot builds it anew and the osi
// shutdown clears it, so that one process can run more than once. It is also rebuilt when the
// current root changes, so that two trees in one process (two peers) each see their own.
Index* index();

com::Folder* get_updaters();
com::Folder* get_presenters();
Window* get_window();
Timer* get_timer();
Termination* termination();
Data* get_data();

namespace detail {
// Drops the index without touching the tree (the run loop calls it when the tree goes away).
void forget_index() noexcept;
} // namespace detail

} // namespace osi
