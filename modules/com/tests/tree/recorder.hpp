/*
 * Turns callbacks into lines of text that tests compare with an expected list, which checks the
 * order of events as well as their content. Recorder covers subscriptions and its own life cycle,
 * RecordingFolder covers a folder's life cycle, and Tree supplies a root to put them in. The log
 * belongs to the test and is held by reference, so it must outlive the items writing to it:
 * declare it before the Tree, whose clearing can still log "release" lines.
 */
#pragma once

// Test items that write every notification they receive into a shared log.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"

namespace com::testing {

using Log = std::vector<std::string>;

// Listens to everything and logs "<what> <folder-or-item> <item>".
class Recorder : public File {
public:
    Recorder(std::string name, Log& log) : File(std::move(name)), log_(log) {}

    void initialize() override { log_.push_back("initialize " + name()); }
    void initialize_clone() override { log_.push_back("initialize_clone " + name()); }
    void release() override { log_.push_back("release " + name()); }
    void on_erase(ContextItem* item) override
    {
        log_.push_back("erase " + item->name());
        // Leaves the item while it still exists. The handler may have been subscribed to erasure
        // alone, which unwatch_item tolerates.
        unwatch_item(*item);
    }
    void on_clone_integrated(ContextItem* source) override
    {
        log_.push_back("integrated " + name() + " from " + source->name());
    }
    void on_folder_inserted(Folder* folder, Folder* item) override { add("inserted", folder, item); }
    void on_file_inserted(Folder* folder, File* item) override { add("inserted", folder, item); }
    void on_link_inserted(Folder* folder, Link* item) override { add("inserted", folder, item); }
    void on_folder_erase(Folder* folder, Folder* item) override { add("leaving", folder, item); }
    void on_file_erase(Folder* folder, File* item) override { add("leaving", folder, item); }
    void on_link_erase(Folder* folder, Link* item) override { add("leaving", folder, item); }
    void on_content_changed(File* file) override { log_.push_back("content " + file->name()); }
    void on_target_changed(Link* link) override
    {
        // The target is read at the moment of the call, so the line shows the link's state at that
        // point of the change.
        log_.push_back("target " + link->name() + " -> " + (link->target() ? link->target()->name() : "null"));
    }
    void on_linkage_changed(Link* link, ContextItem* item) override
    {
        // Names the notified item first, then the link with its current target. An item losing the
        // link may still be shown as that target, as in "linkage a l -> a".
        log_.push_back("linkage " + item->name() + " " + link->name() + " -> " +
                       (link->target() ? link->target()->name() : "null"));
    }
    // The copy writes into the same log but starts without the original's subscriptions.
    ContextItem* clone() override { return new Recorder(name(), log_); }

    // Subscribes to an item's erase and linkage changes; leaves both when the item is erased.
    void watch_item(ContextItem& item)
    {
        item.register_on_erase(this);
        item.register_on_linkage_changed(this);
    }
    void unwatch_item(ContextItem& item)
    {
        // Each kind is looked up first because unregistering an absent handler raises
        // assumption_failure; this makes the call harmless for an item watched partly or not at
        // all.
        for (int kind : {ContextItem::erase_kind, ContextItem::linkage_changed_kind}) {
            auto handlers = item.registered_handlers(kind);
            if (std::find(handlers.begin(), handlers.end(), this) == handlers.end())
                continue;
            kind == ContextItem::erase_kind ? item.unregister_on_erase(this) : item.unregister_on_linkage_changed(this);
        }
    }

    // Subscribes to all six kinds of a folder, and unsubscribes again.
    void watch(Folder& folder)
    {
        folder.register_on_folder_inserted(this);
        folder.register_on_file_inserted(this);
        folder.register_on_link_inserted(this);
        folder.register_on_folder_erase(this);
        folder.register_on_file_erase(this);
        folder.register_on_link_erase(this);
    }
    void unwatch(Folder& folder)
    {
        // Unlike unwatch_item, this does not check for presence, so it must be paired with one
        // earlier watch of the same folder.
        folder.unregister_on_folder_inserted(this);
        folder.unregister_on_file_inserted(this);
        folder.unregister_on_link_inserted(this);
        folder.unregister_on_folder_erase(this);
        folder.unregister_on_file_erase(this);
        folder.unregister_on_link_erase(this);
    }

private:
    void add(const char* what, Folder* folder, ContextItem* item)
    {
        // For example, a file "new" put into folder "f" gives "inserted f new"; whether the item
        // is a folder, file or link is not logged.
        log_.push_back(std::string(what) + " " + folder->name() + " " + item->name());
    }
    Log& log_;
};

// A folder that logs its own life cycle.
class RecordingFolder : public Folder {
public:
    RecordingFolder(std::string name, Log& log) : Folder(std::move(name)), log_(log) {}
    void initialize() override { log_.push_back("initialize " + name()); }
    void initialize_clone() override { log_.push_back("initialize_clone " + name()); }
    void release() override { log_.push_back("release " + name()); }
    ContextItem* clone() override { return new RecordingFolder(name(), log_); }

private:
    Log& log_;
};

// Names of a folder's children in order.
inline std::vector<std::string> names(const Folder& folder)
{
    std::vector<std::string> result;
    for (const ContextItem* item : folder.items())
        result.push_back(item->name());
    return result;
}

// A root folder that empties itself (and its subscriptions stay the test's business).
struct Tree {
    Tree() : root(std::make_unique<Folder>("root")) {}
    // Children go while the root is still whole. This destructor is implicitly noexcept, so a
    // failure thrown while clearing would end the program; native handlers therefore have to leave
    // before the Tree does.
    ~Tree() { root->clear(); }
    std::unique_ptr<Folder> root;
};

} // namespace com::testing
