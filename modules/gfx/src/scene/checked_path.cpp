#include "scene/checked_path.hpp"

#include <optional>

#include "com/folder.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

// The names below `base` that the path ends at, with "." and ".." resolved; none for a path
// with "/" or an empty name, or one that climbs above `base`.
std::optional<std::vector<std::string>> resolved_names(const std::vector<std::string>& path)
{
    std::vector<std::string> names;
    names.reserve(path.size());
    for (const std::string& name : path) {
        if (name.empty() || name == "/")
            return std::nullopt;
        if (name == ".")
            continue;
        if (name == "..") {
            if (names.empty())
                return std::nullopt;
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return names;
}

// Every existing item along the names must be a folder; the first missing name ends the test,
// since everything below it will be new.
bool existing_items_are_folders(const com::Folder& base, const std::vector<std::string>& names)
{
    const com::Folder* current = &base;
    for (const std::string& name : names) {
        const com::ContextItem* child = current->find(name);
        if (child == nullptr)
            return true;
        current = dynamic_cast<const com::Folder*>(child);
        if (current == nullptr)
            return false;
    }
    return true;
}

} // namespace

com::Folder* path_folder_or_null(com::Folder& base, const std::vector<std::string>& path, bool base_allowed,
                                 bool new_first)
{
    const std::optional<std::vector<std::string>> names = resolved_names(path);
    if (!names || (!base_allowed && names->empty()) || !existing_items_are_folders(base, *names))
        return nullptr;
    com::Folder* folder = new_first ? base.push_front_folders(*names) : base.push_back_folders(*names);
    INVARIANT(folder != nullptr && (folder == &base || folder->is_under(&base)));
    return folder;
}

com::Folder* checked_path_folder(com::Folder& base, const std::vector<std::string>& path, bool base_allowed)
{
    com::Folder* folder = path_folder_or_null(base, path, base_allowed, false);
    ASSUMPTION(folder != nullptr);
    return folder;
}

} // namespace gfx::detail
