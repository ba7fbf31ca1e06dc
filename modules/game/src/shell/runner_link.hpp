#pragma once

// The game's runners stand in a group "game" of osi's runner folders, each through a link
// named after it.

#include "com/folder.hpp"
#include "com/runner.hpp"

namespace gam::detail {

enum class GroupPlace { first, last };

// Creates the group where it is missing, then appends the runner's link to it.
void link_runner(com::Folder* runners, com::Runner* runner, GroupPlace place);
// Erases the runner's link from the group; the group stays.
void unlink_runner(com::Folder* runners, const com::Runner* runner);

} // namespace gam::detail
