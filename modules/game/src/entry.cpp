#include "game/entry.hpp"

#include <cctype>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "anim/index.hpp"
#include "audio/index.hpp"
#include "com/index.hpp"
#include "game/index.hpp"
#include "game/program_options.hpp"
#include "game/shell/quiet_sound_library.hpp"
#include "gfx/index.hpp"
#include "lfs/index.hpp"
#include "nav/index.hpp"
#include "net/index.hpp"
#include "osi/index.hpp"
#include "osi/platform.hpp"
#include "osi/run.hpp"
#include "phx/index.hpp"
#include "script/module.hpp"

namespace gam {

namespace {

// The words of an option error: the store's own account when it has one.
std::string option_error(const std::shared_ptr<program_options>& options, const std::exception& e)
{
    std::string text;
    for (const std::string& problem : options->problems())
        text += (text.empty() ? "" : " ") + problem;
    return text.empty() ? std::string(e.what()) : text;
}

// The words that the variant query turns into an int without surprise: an optional sign,
// decimal digits only, within the int range.
bool is_integer(const std::string& word)
{
    std::size_t i = (word.starts_with('-') || word.starts_with('+')) ? 1 : 0;
    if (i == word.size())
        return false;
    for (; i < word.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(word[i])))
            return false;
    try {
        (void)std::stoi(word, nullptr, 10);
    } catch (const std::out_of_range&) {
        return false;
    }
    return true;
}

} // namespace

std::unique_ptr<osi::Config> make_config(const std::filesystem::path& data_root)
{
    auto owned = std::make_unique<osi::Config>();
    osi::Config& config = *owned;
    config.data_root = data_root;
    config.name = "game";
    config.window_position = osi::window_position_centered();
    config.window_size = {1024u, 768u};
    config.resizable = true;
    config.windowed = true;
    config.vsync = false;
    config.icon = {"vorn", "icon", "vorn_icon.png"};
    config.max_dt = 0.1f;
    config.min_dt = 0.01f;
    config.cpu_yield_ms = 1;
    config.skipped_rounds = 10;
    // The osi boot reads the configuration, which lives on the heap and so stays where it is.
    const osi::Config* self = owned.get();
    config.engine_modules.push_back(osi::Module{[self](com::Folder* root) { osi::boot(root, *self); }, osi::shutdown});
    config.engine_modules.push_back(osi::Module{lfs::boot, lfs::shutdown});
    config.engine_modules.push_back(osi::Module{com::boot, com::shutdown});
    config.engine_modules.push_back(osi::Module{gfx::boot, gfx::shutdown});
    config.engine_modules.push_back(osi::Module{scr::boot, scr::shutdown});
    config.engine_modules.push_back(osi::Module{[](com::Folder* root) { phx::boot(root); }, phx::shutdown});
    config.engine_modules.push_back(osi::Module{anim::boot, anim::shutdown});
    config.engine_modules.push_back(osi::Module{net::boot, net::shutdown});
    config.engine_modules.push_back(osi::Module{audio::boot, audio::shutdown});
    config.app_modules.push_back(osi::Module{nav::boot, nav::shutdown});
    config.app_modules.push_back(osi::Module{gam::boot, gam::shutdown});
    return owned;
}

int run_program(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
                const std::function<void()>& before_run)
{
    std::shared_ptr<program_options> options;
    bool help = false, version = false;
    try {
        initialise_program_options(argc, argv);
        options = get_program_options();
        help = options->help();
        version = !help && options->version();
        const bool visual = !help && !version && options->visual();
        // Only a run reads the variant; help and version answer whatever it says.
        if (!help && !version && options->has("variant") && !is_integer(options->value("variant")))
            throw std::invalid_argument("Option '--variant' takes an integer, got '" + options->value("variant") +
                                        "'.");
        if (!help && !version && options->audio() != "auto" && options->audio() != "required")
            throw std::invalid_argument("Option '--audio' takes auto or required, got '" + options->audio() + "'.");
        if (!help && !version && !visual)
            osi::attach_parent_console();
    } catch (const std::exception& e) {
        err << "game: " << (options ? option_error(options, e) : std::string(e.what())) << "\n";
        if (options)
            err << options;
        return 2;
    }
    if (help) {
        out << options;
        return 0;
    }
    if (version) {
        out << version_string() << "\n";
        return 0;
    }
    // The option is kept for the command lines that pass it, but no scene is ever loaded from it.
    if (options->has("scene"))
        err << "Warning: Option '--scene' is not used by this program; it is ignored.\n";
    // The benchmarks need no sound: unless asked for, a machine without a device runs them silent.
    audio::set_playback_required(options->audio() == "required");
    quiet_sound_library();
    if (before_run)
        before_run();
    try {
        const std::unique_ptr<osi::Config> config = make_config(options->data_root());
        // A benchmark that could not run or lost its report asks for a failing end.
        return osi::run(*config);
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    } catch (...) {
        err << "Error: The run has FAILED with an unknown exception.\n";
        return 1;
    }
}

} // namespace gam
