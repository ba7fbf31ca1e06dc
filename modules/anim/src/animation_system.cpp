/*
 * Keeps four sibling folders and creates animations and players in them. The folder pointers are
 * set by initialize and nulled by release, and the insert and find calls dereference them
 * unchecked, so call those only in between.
 */
#include "anim/animation_system.hpp"

#include "anim/animation.hpp"
#include "anim/animation_player.hpp"
#include "com/folder.hpp"
#include "utils/assumptions.hpp"

namespace anim {

AnimationSystem::AnimationSystem() : com::Library(default_name) {}

AnimationSystem::~AnimationSystem() noexcept(false) = default;

void AnimationSystem::initialize()
{
    com::Library::initialize();
    com::Folder* home = folder();
    ASSUMPTION(home != nullptr);
    animations_ = home->push_back<com::Folder>(std::string("animations"));
    players_ = home->push_back<com::Folder>(std::string("players"));
    skeletons_ = home->push_back<com::Folder>(std::string("skeletons"));
    instances_ = home->push_back<com::Folder>(std::string("instances"));
}

void AnimationSystem::release()
{
    if (com::Folder* home = folder())
        for (com::Folder** kept : {&instances_, &skeletons_, &players_, &animations_}) {
            // A folder since moved elsewhere is not erased, yet its member is still nulled through
            // the double pointer; Animator::advance returns early on a null players folder.
            if (*kept != nullptr && (*kept)->folder() == home)
                home->erase(*kept);
            *kept = nullptr;
        }
    com::Library::release();
}

Animation* AnimationSystem::insert_animation(const std::string& name)
{
    return animations_->push_back<Animation>(name);
}

Animation* AnimationSystem::find_animation(const std::string& name) const { return animations_->find<Animation>(name); }

// Animator::advance updates the direct children of this folder, so a new player joins from the
// next pass.
BlendedPlayer* AnimationSystem::insert_player(const std::string& name, IAnimation* animation, com::Folder* root)
{
    return players_->push_back<BlendedPlayer>(name, animation, root);
}

} // namespace anim
