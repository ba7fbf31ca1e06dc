#pragma once

// The anim module's service: the folders of animations, players, skeletons and model instances,
// and the creation of animations and players.

#include <string>

#include "com/library.hpp"

namespace com {
class Folder;
}

namespace anim {

class Animation;
class IAnimation;
class BlendedPlayer;

class AnimationSystem : public com::Library {
public:
    static constexpr const char* default_name = "animation_system.lib";

    AnimationSystem();
    ~AnimationSystem() noexcept(false) override;

    // Creates "animations", "players", "skeletons" and "instances" beside the system.
    void initialize() override;
    // Erases them in reverse order.
    void release() override;
    // Services are not copied with a subtree.
    com::ContextItem* clone() override { return nullptr; }

    Animation* insert_animation(const std::string& name);
    Animation* find_animation(const std::string& name) const;
    BlendedPlayer* insert_player(const std::string& name, IAnimation* animation, com::Folder* root);

    com::Folder* animations() const noexcept { return animations_; }
    com::Folder* players() const noexcept { return players_; }
    com::Folder* skeletons() const noexcept { return skeletons_; }
    com::Folder* instances() const noexcept { return instances_; }

private:
    com::Folder* animations_ = nullptr;
    com::Folder* players_ = nullptr;
    com::Folder* skeletons_ = nullptr;
    com::Folder* instances_ = nullptr;
};

} // namespace anim
