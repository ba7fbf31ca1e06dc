#pragma once

// The options of the game program and the process-wide store that holds them.

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "utils/program_options.hpp"

namespace gam {

struct program_options : public program_options_base {
    program_options(int argc, const char* const* argv);

    bool help();
    bool version();
    bool visual();
    std::string benchmark();
    int variant();
    std::string solver();
    // The phx_net benchmark's network ("enet" or "loopback:L:J:P"); empty when not given.
    std::string net();
    // "auto" or "required" (checked by the program entry).
    std::string audio();
    // The directory given with "--data"; the program's own "./data" when the option is absent
    // (its stored default names the parent's data folder, which is no place this program runs).
    std::filesystem::path data_root();

private:
    bool data_given_ = false;
};

void initialise_program_options(int argc, const char* const* argv);
// Drops the store, so that a later run in the same process (a test runner's) reads its own
// command line.
void forget_program_options() noexcept;
std::shared_ptr<program_options> get_program_options();
std::ostream& operator<<(std::ostream& out, const std::shared_ptr<program_options>& options);

std::string version_string();

} // namespace gam
