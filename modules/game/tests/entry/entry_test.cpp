#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "com/folder.hpp"
#include "game/entry.hpp"
#include "game/program_options.hpp"
#include "osi/sdl3.hpp"
#include "utils/assumptions.hpp"
#include "test_paths.hpp"

namespace fs = std::filesystem;

namespace {

const std::string help_text =
    "Positional options:\n"
    "Options:\n"
    "  audio  1  Sound: auto (default; without a playback device the run goes on silent after one warning) | "
    "required (a missing device ends the start with an error).\n"
    "  benchmark  1  Benchmark to run: nav_terrain | nav_path_scale | air_rvo | terrain_rvo | nav_gen | phx_net\n"
    "  data  1  A root directory under which program's data are stored.\n"
    "  help  0  Produces this help message.\n"
    "  net  1  Network of the phx_net benchmark: enet (127.0.0.1) | loopback:LATENCY_MS:JITTER_MS:LOSS_PERCENT "
    "(default: every network of its table).\n"
    "  scene  1  A directory of a scene to be loaded. A scene directory always contains a file 'hierarchy.json'. "
    "The scene is a relative path to the data root directory (see --data option).\n"
    "  solver  1  Velocity solver of the crowd benchmarks air_rvo and terrain_rvo: sampled | optimal (default "
    "sampled).\n"
    "  variant  1  Variant index to display in visual mode (default 0).\n"
    "  version  0  Prints the version string.\n"
    "  visual  0  Run in visual/render mode (shows debug visuals for one variant, no XML output).\n";

struct Outcome {
    int code = -1;
    std::string out, err;
};

std::string slurp(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the program in `directory` with a shell command line after the program path.
Outcome run_game(const std::string& arguments, const fs::path& directory = test_paths::source_dir(),
                 const std::string& environment = "")
{
    // Test cases run in parallel processes: files of their own.
    static int calls = 0;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(++calls);
    const fs::path out = fs::temp_directory_path() / ("vorn_game_out_" + tag + ".txt");
    const fs::path err = fs::temp_directory_path() / ("vorn_game_err_" + tag + ".txt");
    const std::string command = "cd '" + directory.string() + "' && " + environment + " '" +
        test_paths::game_program() + "' " + arguments + " >'" + out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    Outcome outcome;
    outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = slurp(out);
    outcome.err = slurp(err);
    fs::remove(out);
    fs::remove(err);
    return outcome;
}

// Headless unless a display is there, as the test scripts do; no leak check of the graphics
// drivers in the child.
std::string headless()
{
    std::string environment = "ASAN_OPTIONS=detect_leaks=0";
    if (!std::getenv("DISPLAY") && !std::getenv("SDL_VIDEODRIVER"))
        environment += " SDL_VIDEODRIVER=offscreen";
    if (!std::getenv("SDL_AUDIODRIVER"))
        environment += " SDL_AUDIODRIVER=dummy";
    return environment;
}

} // namespace

TEST(GameEntry, HelpAndVersion)
{
    const Outcome help = run_game("--help");
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.out, help_text);
    EXPECT_EQ(help.err, "");
    const Outcome version = run_game("--version");
    EXPECT_EQ(version.code, 0);
    EXPECT_EQ(version.out, "0.1\n");
    // help wins over version, and neither reads the variant.
    EXPECT_EQ(run_game("--version --help").out, help_text);
    const Outcome help_with_variant = run_game("--help --variant x");
    EXPECT_EQ(help_with_variant.code, 0);
    EXPECT_EQ(help_with_variant.out, help_text);
    EXPECT_EQ(run_game("--version --variant x").out, "0.1\n");
}

TEST(GameEntry, CommandLineErrorsAreReportedNotFatal)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"--bogus", "game: Unknown option '--bogus'.\n"},
        {"--help 3", "game: Option '--help' takes 0 value(s); '3' is one too many.\n"},
        {"--benchmark a b", "game: Option '--benchmark' takes 1 value(s); 'b' is one too many.\n"},
        {"--", "game: A bare '--' names no option.\n"},
        {"--variant x", "game: Option '--variant' takes an integer, got 'x'.\n"},
        {"--variant 1x", "game: Option '--variant' takes an integer, got '1x'.\n"},
        {"--variant 99999999999", "game: Option '--variant' takes an integer, got '99999999999'.\n"},
        {"--data", "game: Option '--data' takes 1 value(s) but got 0.\n"},
        {"--audio loud", "game: Option '--audio' takes auto or required, got 'loud'.\n"},
        {"stray", "game: Unexpected word 'stray' before the first option.\n"},
    };
    for (const auto& [arguments, message] : cases) {
        const Outcome outcome = run_game(arguments);
        EXPECT_EQ(outcome.code, 2) << arguments;
        EXPECT_EQ(outcome.out, "") << arguments;
        EXPECT_EQ(outcome.err, message + help_text) << arguments;
    }
}

TEST(GameEntry, StartFailureIsPrinted)
{
    const fs::path empty = fs::temp_directory_path() / ("vorn_game_no_data_" + std::to_string(::getpid()));
    fs::create_directories(empty);
    const Outcome outcome = run_game("--benchmark air_rvo", empty, headless());
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "Error: The data root directory is not valid: ./data\n");
    fs::remove_all(empty);
}

TEST(GameEntry, AnUnusedSceneIsSaidBeforeTheRun)
{
    const fs::path empty = fs::temp_directory_path() / ("vorn_game_scene_" + std::to_string(::getpid()));
    fs::create_directories(empty);
    const Outcome outcome = run_game("--scene levels/one --benchmark air_rvo", empty, headless());
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err.rfind("Warning: Option '--scene' is not used by this program; it is ignored.\n", 0), 0u)
        << outcome.err;
    fs::remove_all(empty);
}

// SDL's ALSA driver on a machine without a sound card: the driver starts, no device opens.
TEST(GameEntry, WithoutAPlaybackDeviceABenchmarkRunsSilentUnlessSoundIsRequired)
{
    const fs::path folder = fs::temp_directory_path() / ("vorn_game_no_sound_" + std::to_string(::getpid()));
    fs::create_directories(folder / "data");
    // The icon only: the benchmark starts, then ends at once for want of its point list.
    fs::create_directory_symlink(fs::path(test_paths::source_dir()) / "data" / "vorn", folder / "data" / "vorn");
    const std::string no_device = headless() + " SDL_AUDIODRIVER=alsa";
    const Outcome silent = run_game("--benchmark nav_terrain", folder, no_device);
    if (silent.err.find("Warning: No audio playback device could be opened: ") == std::string::npos &&
        silent.out.find("[nav_terrain] ") != std::string::npos)
        GTEST_SKIP() << "this machine has a playback device";
    EXPECT_EQ(silent.code, 1) << silent.err;
    EXPECT_NE(silent.err.find("Warning: No audio playback device could be opened: "), std::string::npos) << silent.err;
    EXPECT_NE(silent.err.find("; running without sound.\n"), std::string::npos) << silent.err;
    // ALSA's library says nothing of its own: the warning above is the one account.
    EXPECT_EQ(silent.err.find("ALSA lib "), std::string::npos) << silent.err;
    EXPECT_NE(silent.out.find("[nav_terrain] data/navmesh_points.txt not found"), std::string::npos) << silent.out;

    const Outcome required = run_game("--benchmark nav_terrain --audio required", folder, no_device);
    EXPECT_EQ(required.code, 1);
    EXPECT_NE(required.err.find("Error: No audio playback device could be opened: "), std::string::npos)
        << required.err;
    EXPECT_EQ(required.out.find("[nav_terrain] "), std::string::npos) << required.out;
    fs::remove_all(folder);
}

// The data root given with --data is the one the run uses: from the source directory, whose
// ./data is sound, a run pointed at an empty directory fails on that directory.
TEST(GameEntry, TheDataOptionSetsTheDataRoot)
{
    const fs::path empty = fs::temp_directory_path() / ("vorn_game_other_data_" + std::to_string(::getpid()));
    fs::create_directories(empty / "data");
    const fs::path missing = empty / "missing";
    const Outcome outcome =
        run_game("--benchmark air_rvo --data '" + missing.string() + "'", test_paths::source_dir(), headless());
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "Error: The data root directory is not valid: " + missing.string() + "\n");
    fs::remove_all(empty);
}

// Every benchmark reads below the folder --data names, not ./data: run from the source directory,
// whose ./data holds every input, with a data folder that holds none, each says which file of that
// folder it lacks.
TEST(GameEntry, EveryBenchmarkReadsBelowTheDataOption)
{
    const fs::path empty = fs::temp_directory_path() / ("vorn_game_empty_data_" + std::to_string(::getpid()));
    fs::create_directories(empty);
    const std::string icon = "osi::run: The window icon '" + (empty / "vorn/icon/vorn_icon.png").string() +
        "' cannot be read: it does not exist.\n";
    const struct {
        const char* benchmark;
        std::string line; // on standard output, before the start fails on the icon
    } cases[] = {
        {"nav_gen", "[nav_gen_bench] parse_glb failed: '" + (empty / "meshes/nav_test.glb").string() + "'"},
        {"nav_terrain", "[nav_terrain] " + (empty / "navmesh_points.txt").string() + " not found"},
        {"nav_path_scale", ""},
        {"air_rvo", ""},
        {"terrain_rvo", ""},
        {"phx_net", ""},
    };
    for (const auto& c : cases) {
        const Outcome outcome = run_game(std::string("--benchmark ") + c.benchmark + " --data '" + empty.string() + "'",
                                         test_paths::source_dir(), headless());
        EXPECT_EQ(outcome.code, 1) << c.benchmark;
        EXPECT_NE(outcome.err.find(icon), std::string::npos) << c.benchmark << ": " << outcome.err;
        EXPECT_NE(outcome.out.find(c.line), std::string::npos) << c.benchmark << ": " << outcome.out;
    }
    fs::remove_all(empty);
}

TEST(GameEntry, RunEndsOnAQuitRequest)
{
    // SDL turns the termination signal into a quit event: the run ends and shuts down cleanly.
    // The signal goes out only once SDL has taken it over (SIGTERM, bit 15, caught in the
    // process status), so a slow start on a loaded machine cannot make it fatal. With the leak
    // checker on and no suppressions given (a sanitizer build as a user runs it) the end is as sound.
    const std::string leak_checked =
        headless().replace(0, std::string("ASAN_OPTIONS=detect_leaks=0").size(), "ASAN_OPTIONS=detect_leaks=1") +
        " LSAN_OPTIONS=";
    for (const std::string& environment : {headless(), leak_checked}) {
        SCOPED_TRACE(environment);
        const fs::path err = fs::temp_directory_path() / ("vorn_game_quit_err_" + std::to_string(::getpid()) + ".txt");
        const std::string command = "cd '" + test_paths::source_dir() + "' && { " + environment + " exec '" +
            test_paths::game_program() + "' --benchmark air_rvo 2>'" + err.string() +
            "' & pid=$!; i=0; while [ $i -lt 1200 ]; do"
            " caught=$(sed -n 's/^SigCgt:[[:space:]]*//p' /proc/$pid/status 2>/dev/null);"
            " [ -n \"$caught\" ] && [ $(( 0x$caught & 0x4000 )) -ne 0 ] && break;"
            " i=$((i + 1)); sleep 0.05; done; kill -TERM $pid;"
            // A run that ignored the request is killed after a minute, which fails the test.
            " i=0; while kill -0 $pid 2>/dev/null && [ $i -lt 1200 ]; do i=$((i + 1)); sleep 0.05; done;"
            " kill -KILL $pid 2>/dev/null; wait $pid; }";
        const int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(err);
        EXPECT_EQ(slurp(err), "");
        fs::remove(err);
    }
}

TEST(GameOptions, QueriesAndTheProcessWideStore)
{
    const char* argv[] = {"game", "--benchmark", "nav_gen", "--variant", "3", "--visual"};
    EXPECT_THROW(gam::get_program_options(), assumption_failure);
    gam::initialise_program_options(6, argv);
    EXPECT_THROW(gam::initialise_program_options(6, argv), assumption_failure);
    auto options = gam::get_program_options();
    EXPECT_EQ(options->benchmark(), "nav_gen");
    EXPECT_EQ(options->variant(), 3);
    EXPECT_EQ(options->solver(), "sampled"); // not given
    EXPECT_TRUE(options->visual());
    EXPECT_FALSE(options->help());
    EXPECT_EQ(options->value("data"), "../data/");
    // Without the option the program's own data root, not the stored default.
    EXPECT_EQ(options->data_root(), fs::path("./data"));
    const char* with_data[] = {"game", "--data", "elsewhere/data"};
    EXPECT_EQ(gam::program_options(3, with_data).data_root(), fs::path("elsewhere/data"));
    std::ostringstream out;
    out << options;
    EXPECT_EQ(out.str(), help_text);
    EXPECT_THROW(out << std::shared_ptr<gam::program_options>(), assumption_failure);
    EXPECT_EQ(gam::version_string(), "0.1");
}

TEST(GameConfig, TheProgramsRunConfiguration)
{
    const auto config = gam::make_config();
    EXPECT_EQ(config->data_root, fs::path("./data"));
    EXPECT_EQ(gam::make_config("elsewhere/data")->data_root, fs::path("elsewhere/data"));
    EXPECT_EQ(config->name, "game");
    EXPECT_EQ(config->window_size, glm::uvec2(1024u, 768u));
    EXPECT_EQ(config->window_position, osi::window_position_centered());
    EXPECT_TRUE(config->resizable && config->windowed && !config->vsync);
    EXPECT_EQ(config->icon, (std::vector<std::string>{"vorn", "icon", "vorn_icon.png"}));
    EXPECT_FLOAT_EQ(config->max_dt, 0.1f);
    EXPECT_FLOAT_EQ(config->min_dt, 0.01f);
    EXPECT_EQ(config->cpu_yield_ms, 1u);
    EXPECT_EQ(config->skipped_rounds, 10u);
    EXPECT_EQ(config->engine_modules.size(), 9u); // osi, lfs, com, gfx, scr, phx, anim, net, audio
    ASSERT_EQ(config->app_modules.size(), 2u);    // nav, game
    // The modules that boot without a running engine make their folder and take it at shutdown;
    // net needs osi's updaters and the game a running engine (both are run with the shell).
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    ASSERT_TRUE(sdl3::SDL_Init(sdl3::SDL_INIT_AUDIO));
    const struct {
        const osi::Module& module;
        const char* folder;
    } headless[] = {{config->engine_modules[5], "phx"},
                    {config->engine_modules[6], "anim"},
                    {config->engine_modules[8], "audio"},
                    {config->app_modules[0], "nav"}};
    for (const auto& [module, folder] : headless) {
        com::Folder root("root");
        com::set_root(&root);
        module.boot(&root);
        EXPECT_NE(root.find(folder), nullptr) << folder;
        module.shutdown(&root);
        EXPECT_TRUE(root.empty()) << folder;
        com::set_root(nullptr);
    }
    sdl3::SDL_QuitSubSystem(sdl3::SDL_INIT_AUDIO);
}
