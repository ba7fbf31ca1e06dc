// Imports data/models/robot.gltf (a skinned, animated model) and lets its animation play for 2 s
// of the run loop's time in a real window (offscreen without a display), then ends the run.
//
// The run loop boots the modules of the configuration in order (osi first, here lfs, com, gfx and
// anim), then runs rounds: updaters (the animator advances every player), drawing, presenters.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "anim/animation_player.hpp"
#include "anim/gltf/load_gltf.hpp"
#include "anim/index.hpp"
#include "com/folder.hpp"
#include "com/index.hpp"
#include "com/link.hpp"
#include "com/runner.hpp"
#include "gfx/index.hpp"
#include "lfs/index.hpp"
#include "osi/config.hpp"
#include "osi/index.hpp"
#include "osi/run.hpp"
#include "osi/termination.hpp"
#include "osi/timer.hpp"

namespace {

// What the run saw: the round time that passed and where the model's player stood then.
struct Seen {
    bool imported = false;
    float elapsed = 0.0f;
    float player_time = -1.0f;
};

// Ends the run once `seconds` of round time have passed.
class Stopwatch : public com::Runner {
public:
    Stopwatch(float seconds, Seen& seen) : com::Runner("stopwatch", false), seconds_(seconds), seen_(seen) {}
    void next_round() override
    {
        seen_.elapsed += osi::get_timer()->dt();
        if (seen_.elapsed < seconds_)
            return;
        if (auto* player =
                dynamic_cast<anim::AnimationPlayer*>(com::root()->locate({"anim", "players", "robot.player"})))
            seen_.player_time = player->time();
        osi::termination()->request();
    }

private:
    float seconds_;
    Seen& seen_;
};

std::vector<std::uint8_t> read_file(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main()
{
    osi::Config config;
    config.data_root = "data";
    config.name = "anim_robot";
    config.window_position = osi::window_position_centered();
    config.engine_modules.push_back(
        osi::Module{[&config](com::Folder* root) { osi::boot(root, config); }, osi::shutdown});
    config.engine_modules.push_back(osi::Module{lfs::boot, lfs::shutdown});
    config.engine_modules.push_back(osi::Module{com::boot, com::shutdown});
    config.engine_modules.push_back(osi::Module{gfx::boot, gfx::shutdown});
    config.engine_modules.push_back(osi::Module{anim::boot, anim::shutdown});

    Seen seen;
    config.app_modules.push_back(
        osi::Module{[&seen](com::Folder* root) {
                        const utils::GltfImport model = utils::load_gltf(read_file("data/models/robot.gltf"),
                                                                         "robot.gltf", "robot", nullptr, nullptr, {});
                        seen.imported = model.animation != nullptr;
                        auto* stopwatch = root->push_back<Stopwatch>(2.0f, seen);
                        osi::get_presenters()->push_back<com::Link>(std::string("stopwatch.link"),
                                                                    static_cast<com::ContextItem*>(stopwatch));
                    },
                    [](com::Folder* root) {
                        osi::get_presenters()->erase("stopwatch.link");
                        root->erase("stopwatch");
                    }});
    try {
        const int status = osi::run(config);
        if (status != 0)
            return status;
    } catch (const std::exception& e) {
        std::printf("anim: %s\n", e.what());
        return 1;
    }
    // The player loops, so its time stays within the animation's length.
    std::printf("anim: played the robot's animation for %.1f s of rounds (the player at %.2f s)\n",
                double(seen.elapsed), double(seen.player_time));
    return seen.imported && seen.player_time >= 0.0f ? 0 : 1;
}
