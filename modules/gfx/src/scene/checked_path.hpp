#pragma once

// The folder paths that scripts and callers hand the scene systems are checked as a whole before
// any folder is made: a refused path leaves the tree as it was.

#include <string>
#include <vector>

namespace com {
class Folder;
}

namespace gfx::detail {

// The folder at `path` below `base`, missing folders created last in their parents. "." stays
// and ".." climbs, both resolved before anything is made, so a path such as (a, .., b) makes b
// alone. Refused with an assumption failure, before any change: "/" or an empty name, a climb
// above `base`, a name taken by an item that is not a folder, and `base` itself unless
// `base_allowed`.
com::Folder* checked_path_folder(com::Folder& base, const std::vector<std::string>& path, bool base_allowed);

} // namespace gfx::detail
