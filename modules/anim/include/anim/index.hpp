#pragma once

// The anim module: boot, shutdown and the index through which the animator and the importer
// reach the animation system.

namespace com {
class Folder;
}

namespace anim {

class AnimationSystem;

struct Index {
    // Finds "anim" below the root and its "animation_system.lib"; fails an assumption when the
    // system is missing or of another type (also before the boot and after the shutdown).
    Index();

    com::Folder* folder = nullptr;
    AnimationSystem* system = nullptr;
};

// Built on first use after a boot; each boot builds it anew and the shutdown clears it.
const Index& index();
AnimationSystem* animation_system();

// Registers "anim::Animator" and creates "anim" with the animator and the system.
void boot(com::Folder* root);
// Erases the system, then the animator, then "anim".
void shutdown(com::Folder* root);

} // namespace anim
