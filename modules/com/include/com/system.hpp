#pragma once

// A library that owns a folder beside itself: entering the tree creates (or takes over) the
// folder at `path` below the folder that holds the system; leaving it erases that folder with
// everything in it.

#include <string>
#include <vector>

#include "com/library.hpp"

namespace com {

class Folder;

class System : public Library {
public:
    System(std::string name, std::vector<std::string> path);
    ~System() noexcept(false) override;

    // The system's own folder, null while the system is not in the tree. This hides
    // ContextItem::folder; the folder that holds the system is ContextItem::folder().
    // Null as well once that folder has been destroyed by someone else.
    Folder* folder() const noexcept { return folder_ref_ ? folder_ : nullptr; }
    const std::vector<std::string>& path() const noexcept { return path_; }

    // Creates the path (missing folders last in their parent); the result must lie strictly
    // below the holding folder (assumption check; the system then has no folder). A system
    // moved, or extracted and placed again, erases the folder it had at its old place.
    void initialize() override;
    // Erases the system's folder from its parent; it must still lie below the holding folder
    // (assumption check; nothing is erased then). Without a folder, or when someone else has
    // erased it already, there is nothing to do.
    void release() override;

private:
    std::vector<std::string> path_;
    Folder* folder_ = nullptr;
    ItemRef folder_ref_;
};

} // namespace com
