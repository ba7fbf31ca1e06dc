#include "com/system.hpp"

#include <utility>

#include "com/folder.hpp"
#include "utils/assumptions.hpp"

namespace com {

System::System(std::string name, std::vector<std::string> path) : Library(std::move(name)), path_(std::move(path)) {}

System::~System() noexcept(false) = default;

void System::initialize()
{
    Folder* holder = ContextItem::folder();
    // Moves and extractions do not release: a folder still held here was made at the place the
    // system left.
    Folder* previous = folder();
    Folder* candidate = holder ? holder->push_back_folders(path_) : nullptr;
    const bool below = candidate != nullptr && candidate->is_under(holder);
    folder_ = below ? candidate : nullptr;
    folder_ref_ = below ? candidate->ref() : ItemRef();
    // Within the same folder the path finds the same folder again, which stays. Otherwise the
    // old one goes, unless the system now lies inside it.
    if (previous != nullptr && previous != folder_ && !is_under(previous))
        if (Folder* parent = previous->ContextItem::folder())
            parent->erase(previous);
    ASSUMPTION(below);
}

void System::release()
{
    // A system whose initialize failed owns no folder; it can still leave the tree.
    if (folder_ == nullptr)
        return;
    Folder* holder = ContextItem::folder();
    Folder* own = folder();
    // Someone else erased the folder already, for example the holder, emptying itself from
    // the front, when the folder stood before the system.
    if (own == nullptr) {
        folder_ = nullptr;
        return;
    }
    ASSUMPTION(own->is_under(holder));
    // The system's own folder goes, even when the path has several names: folders on the way
    // to it may hold other items, so they stay.
    Folder* parent = own->ContextItem::folder();
    folder_ = nullptr;
    folder_ref_.reset();
    parent->erase(own);
}

} // namespace com
