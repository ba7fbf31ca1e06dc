#include "anim/animation.hpp"

namespace anim {

IAnimation::~IAnimation() noexcept(false) = default;

Animation::Animation(std::string name) : IAnimation(std::move(name)) {}

Animation::~Animation() noexcept(false) = default;

void Animation::apply(AnimatedValues& out, com::Folder* root, float time) const
{
    // Straight over the children: the walk makes no list of its own, so a round allocates nothing.
    for (com::ContextItem* item : items())
        if (const auto* track = dynamic_cast<const IAnimationTrack*>(item))
            track->apply(out, time, root);
}

com::ContextItem* Animation::clone()
{
    auto* copy = new Animation(name());
    copy->start_ = start_;
    copy->end_ = end_;
    return copy;
}

} // namespace anim
