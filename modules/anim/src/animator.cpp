#include "anim/animator.hpp"

#include <exception>

#include "anim/animation_player.hpp"
#include "anim/animation_system.hpp"
#include "anim/index.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/tree_pin.hpp"
#include "osi/index.hpp"
#include "osi/timer.hpp"

namespace anim {

Animator::Animator() : com::Runner(default_name, false) {}

Animator::~Animator() noexcept(false) = default;

void Animator::initialize()
{
    com::Runner::initialize();
    if (com::Folder* updaters = osi::get_updaters())
        updaters->push_back<com::Link>(name() + ".link", this);
}

void Animator::release()
{
    if (com::Folder* updaters = osi::get_updaters())
        if (updaters->find(name() + ".link"))
            updaters->erase(name() + ".link");
    com::Runner::release();
}

void Animator::next_round()
{
    const osi::Timer* timer = osi::get_timer();
    advance(timer ? timer->dt() : 0.0f);
}

void Animator::advance(float dt)
{
    AnimationSystem* system = index().system;
    com::Folder* players = system->players();
    if (players == nullptr)
        return;
    // A setter that erases this runner or the system (whose release takes the players along) is
    // refused: the pass reads both on.
    const com::TreePin in_use{this, system};
    round_.clear();
    for (com::ContextItem* item : players->items())
        if (dynamic_cast<AnimationPlayer*>(item))
            round_.push_back(item->ref());
    for (const com::ItemRef& ref : round_) {
        auto* player = static_cast<AnimationPlayer*>(ref.get());
        // Erased or moved away by an earlier player's setter.
        if (player == nullptr || player->folder() != players)
            continue;
        // Nor may it erase the player or its folder while the player reads on.
        const com::TreePin player_in_use(*player);
        try {
            player->update(dt);
        } catch (const std::exception& e) {
            player->stop(e.what());
        }
    }
    round_.clear();
}

} // namespace anim
