#pragma once

// The program entry: options, help and version, then the run.

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>

#include "osi/config.hpp"

namespace gam {

// The run configuration of the program, with the modules that exist so far, reading its data
// below `data_root`.
std::unique_ptr<osi::Config> make_config(const std::filesystem::path& data_root = "./data");

// Parses the command line, answers help and version, otherwise runs. Failures are printed
// to `err`; the result is the process's exit code, non-zero also when the run ended as a
// failure. `before_run` is called once the options allow a run, right before it.
int run_program(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                const std::function<void()>& before_run = {});

} // namespace gam
