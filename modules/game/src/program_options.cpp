/*
 * Adds the game's options to those of its base class and keeps one parsed set for the whole
 * process. Several accessors replace a missing option by a default, so their callers need no test
 * of their own. The set has to be initialised before it is fetched, and forgotten before it is
 * initialised again.
 */
#include "game/program_options.hpp"

#include <algorithm>
#include <string_view>

#include "utils/assumptions.hpp"

namespace gam {

namespace {
// Null before initialisation and after forgetting. Whoever still holds a copy of the pointer keeps
// the old options alive past the reset.
std::shared_ptr<program_options> process_options;
}

program_options::program_options(int argc, const char* const* argv) : program_options_base(argc, argv, "..")
{
    add_option("benchmark",
               "Benchmark to run: nav_terrain | nav_path_scale | air_rvo | terrain_rvo | nav_gen | phx_net", "1");
    add_option("visual", "Run in visual/render mode (shows debug visuals for one variant, no XML output).", "0");
    add_option("variant", "Variant index to display in visual mode (default 0).", "1");
    add_option("solver",
               "Velocity solver of the crowd benchmarks air_rvo and terrain_rvo: sampled | optimal (default sampled).",
               "1");
    add_option("net",
               "Network of the phx_net benchmark: enet (127.0.0.1) | loopback:LATENCY_MS:JITTER_MS:LOSS_PERCENT "
               "(default: every network of its table).",
               "1");
    add_option("audio",
               "Sound: auto (default; without a playback device the run goes on silent after one warning) | "
               "required (a missing device ends the start with an error).",
               "1");
    add_option("scene",
               "A directory of a scene to be loaded. A scene directory always contains a file 'hierarchy.json'. "
               "The scene is a relative path to the data root directory (see --data option).",
               "1");
    // Looks for the exact word among the raw arguments. Null words are skipped first, because a
    // string_view must not be built from a null pointer.
    data_given_ =
        std::any_of(argv, argv + argc, [](const char* word) { return word && std::string_view(word) == "--data"; });
}

bool program_options::help() { return has("help"); }
bool program_options::version() { return has("version"); }
bool program_options::visual() { return has("visual"); }
std::string program_options::benchmark() { return value("benchmark"); }
int program_options::variant() { return has("variant") ? value_as_int("variant") : 0; }
std::string program_options::audio() { return has("audio") ? value("audio") : std::string("auto"); }
// An empty string means that no network was chosen, which the help text describes as running the
// whole table.
std::string program_options::net() { return has("net") ? value("net") : std::string(); }
std::string program_options::solver() { return has("solver") ? value("solver") : std::string("sampled"); }
std::filesystem::path program_options::data_root()
{
    // Unless "--data" was a word of the command line, the root is "./data" and the base class is
    // not asked for a value.
    return data_given_ ? std::filesystem::path(value("data")) : "./data";
}

void initialise_program_options(int argc, const char* const* argv)
{
    // A second initialisation would swap the options under code that already read the first ones.
    ASSUMPTION(process_options == nullptr);
    process_options = std::make_shared<program_options>(argc, argv);
}

void forget_program_options() noexcept { process_options.reset(); }

std::shared_ptr<program_options> get_program_options()
{
    ASSUMPTION(process_options != nullptr);
    return process_options;
}

std::ostream& operator<<(std::ostream& out, const std::shared_ptr<program_options>& options)
{
    ASSUMPTION(options != nullptr);
    return options->print(out);
}

std::string version_string() { return "0.1"; }

} // namespace gam
