#pragma once

// Base of the systems whose registrations are mirrored as `Record` files in a folder of their
// own (replication, lag compensation, interpolation, dead reckoning). It makes and removes the
// folder with the system, follows the item folders put into it, and tells the system of the
// records it did not place itself and of every record being erased.

#include <string>
#include <vector>

#include "com/folder.hpp"
#include "net/systems/mirror_folder.hpp"

namespace net::detail {

template <typename Base, typename Record>
class MirrorSystem : public Base {
public:
    MirrorSystem(std::string name, std::string mirror_name)
        : Base(std::move(name)), mirror_(*this, std::move(mirror_name))
    {
    }

    void initialize() override
    {
        Base::initialize();
        if (com::Folder* holder = this->folder())
            mirror_.create(*holder);
    }

    void release() override
    {
        mirror_.destroy();
        forget_registrations();
        Base::release();
    }

    void on_folder_inserted(com::Folder* parent, com::Folder* item) override
    {
        mirror_.on_folder_inserted(parent, item);
    }

    void on_file_inserted(com::Folder* item_folder, com::File* file) override
    {
        auto* record = dynamic_cast<Record*>(file);
        if (!record || !mirror_.owns(item_folder) || mirror_.take_own(file))
            return;
        record_inserted(*item_folder, *record);
    }

    void on_file_erase(com::Folder* item_folder, com::File* file) override
    {
        auto* record = dynamic_cast<Record*>(file);
        if (!record || !mirror_.owns(item_folder))
            return;
        mirror_.forget_own(file);
        // The file is still listed while its erase is told: an emptied folder goes at the next drop.
        records_changed_ = true;
        record_erased(*item_folder, *record);
    }

protected:
    // A record placed by someone else: the system registers what it asks for.
    virtual void record_inserted(com::Folder& item_folder, Record& record) = 0;
    // A record is being erased: the system forgets what it registered for it.
    virtual void record_erased(com::Folder& item_folder, Record& record) = 0;
    // At release, once the folder went.
    virtual void forget_registrations() {}

    // The item folders left without records go: those of destroyed items (`items_dropped`
    // tells whether any went) and those emptied since the last drop.
    void drop_orphan_records(bool items_dropped)
    {
        if (items_dropped || records_changed_)
            mirror_.drop_orphans(holds<Record>);
        records_changed_ = false;
    }

    // Erases the item's records that `picked` chooses, then its folder when no record is left.
    template <typename Pick>
    void erase_records(com::ContextItem& item, Pick picked)
    {
        com::Folder* item_folder = mirror_.find(item);
        if (!item_folder)
            return;
        for (com::File* file : std::vector<com::File*>(item_folder->files()))
            if (auto* record = dynamic_cast<Record*>(file); record && picked(*record))
                item_folder->erase(record);
        mirror_.clean_up(item_folder, holds<Record>);
    }

    MirrorFolder mirror_;

private:
    bool records_changed_ = false;
};

} // namespace net::detail
