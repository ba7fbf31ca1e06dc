/*
 * Links runners into a named group of a runner folder and removes them again. Both directions
 * derive the link's name from the runner, so its name must not change in between.
 */
#include "shell/runner_link.hpp"

#include <string>

#include "com/link.hpp"

namespace gam::detail {

namespace {

const std::string group_name = "game";

std::string link_name(const com::Runner* runner) { return runner->name() + ".link"; }

} // namespace

void link_runner(com::Folder* runners, com::Runner* runner, GroupPlace place)
{
    com::Folder* group = runners->find<com::Folder>(group_name);
    // The place counts just for the runner that creates the group; later ones join it where it
    // stands.
    if (!group)
        group = place == GroupPlace::first ? runners->push_front<com::Folder>(group_name)
                                           : runners->push_back<com::Folder>(group_name);
    group->push_back<com::Link>(link_name(runner), static_cast<com::ContextItem*>(runner));
}

void unlink_runner(com::Folder* runners, const com::Runner* runner)
{
    if (!runners)
        return;
    if (auto* group = runners->find<com::Folder>(group_name))
        group->erase(link_name(runner));
}

} // namespace gam::detail
