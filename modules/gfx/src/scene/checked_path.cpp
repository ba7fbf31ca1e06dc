#include "scene/checked_path.hpp"

#include "com/folder.hpp"
#include "utils/assumptions.hpp"

namespace gfx::detail {

namespace {

// The names below `base` that the path ends at, with "." and ".." resolved.
std::vector<std::string> resolved_names(const std::vector<std::string>& path)
{
    std::vector<std::string> names;
    names.reserve(path.size());
    for (const std::string& name : path) {
        ASSUMPTION(!name.empty() && name != "/");
        if (name == ".")
            continue;
        if (name == "..") {
            ASSUMPTION(!names.empty());
            names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    return names;
}

// Every existing item along the names must be a folder; the first missing name ends the test,
// since everything below it will be new.
void check_existing_folders(const com::Folder& base, const std::vector<std::string>& names)
{
    const com::Folder* current = &base;
    for (const std::string& name : names) {
        const com::ContextItem* child = current->find(name);
        if (child == nullptr)
            return;
        current = dynamic_cast<const com::Folder*>(child);
        ASSUMPTION(current != nullptr);
    }
}

} // namespace

com::Folder* checked_path_folder(com::Folder& base, const std::vector<std::string>& path, bool base_allowed)
{
    const std::vector<std::string> names = resolved_names(path);
    ASSUMPTION(base_allowed || !names.empty());
    check_existing_folders(base, names);
    com::Folder* folder = base.push_back_folders(names);
    INVARIANT(folder != nullptr && (folder == &base || folder->is_under(&base)));
    return folder;
}

} // namespace gfx::detail
