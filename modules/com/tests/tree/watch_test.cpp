/*
 * Checks when item watches are told of a change, and when they are not. The tests build small
 * trees and register watchers that turn each event into one line of a shared log, so an expected
 * sequence is compared as plain strings. A hook on the watcher lets a test make or drop watches
 * from inside a notification. Tests drop their watches before the tree goes out of scope, because
 * destroying a watched item fails a check.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "com/watch.hpp"
#include "recorder.hpp"
#include "utils/assumptions.hpp"

namespace com::testing {
namespace {

const char* kind_name(WatchEvent::Kind kind)
{
    switch (kind) {
    case WatchEvent::INSERTED:
        return "inserted";
    case WatchEvent::ERASING:
        return "erasing";
    case WatchEvent::LEAVING:
        return "leaving";
    case WatchEvent::TARGET_CHANGED:
        return "target";
    case WatchEvent::CONTENT_CHANGED:
        return "content";
    }
    return "?";
}

// Logs "<kind> <watched> <item> #<tag>" and runs what a test asks of it while told.
class LogWatcher : public Watcher {
public:
    explicit LogWatcher(Log& log_) : log(log_) {}
    void on_watched(const WatchEvent& event, std::uintptr_t tag) override
    {
        // An event without an item is written with "-", as in "target link - #4".
        log.push_back(std::string(kind_name(event.kind)) + " " + event.watched->name() + " " +
                      (event.item ? event.item->name() : "-") + " #" + std::to_string(tag));
        // The line is already in the log here, so the hook can look at log.back() to see which
        // event it is in.
        if (when_told)
            when_told();
    }
    std::function<void()> when_told;

private:
    Log& log;
};

TEST(WatchTest, EachKindOfChangeIsToldWithTheWatchersTag)
{
    Log log;
    LogWatcher watcher(log);
    Tree tree;
    Folder* folder = tree.root->push_back<Folder>("f");
    File* target = tree.root->push_back<File>("t");
    WatchHandle on_folder = watch(*folder, watcher, 1);

    Folder* child = folder->push_back<Folder>("child");
    File* file = folder->push_back<File>("file");
    Link* link = folder->push_back<Link>("link", nullptr);
    WatchHandle on_child = watch(*child, watcher, 2);
    WatchHandle on_file = watch(*file, watcher, 3);
    WatchHandle on_link = watch(*link, watcher, 4);
    link->set_target(target);
    file->notify_content_changed();
    // Dropped before the erases below, so erasing "file" logs only the folder's "erasing" line and
    // no "leaving" line.
    unwatch(on_file);
    unwatch(on_link);
    // A watch of a leaving item lets go when told, as it must before the item is destroyed.
    watcher.when_told = [&] {
        // rfind from position 0 matches only a prefix, so the folder's earlier "erasing f child
        // #1" leaves the watch in place.
        if (log.back().rfind("leaving", 0) == 0)
            unwatch(on_child);
    };
    folder->erase("child");
    folder->erase("file");
    EXPECT_EQ(log,
              (Log{"inserted f child #1", "inserted f file #1", "inserted f link #1", "target link - #4",
                   "content file - #3", "erasing f child #1", "leaving child f #2", "erasing f file #1"}));
    EXPECT_FALSE(on_child.active());
    unwatch(on_folder);
    EXPECT_FALSE(on_folder.active());
}

// Watches dropped while the item tells are not told; watches made meanwhile wait for the next change.
TEST(WatchTest, WatchesDroppedOrMadeWhileTellingFollowTheSnapshotRule)
{
    Log log;
    LogWatcher first(log);
    LogWatcher second(log);
    Tree tree;
    Folder* folder = tree.root->push_back<Folder>("f");
    WatchHandle a = watch(*folder, first, 1);
    WatchHandle b = watch(*folder, second, 2);
    WatchHandle late;
    // Whichever is told first drops the other and adds a third.
    first.when_told = [&] {
        unwatch(b);
        if (!late.active())
            late = watch(*folder, first, 3);
    };
    second.when_told = [&] {
        unwatch(a);
        if (!late.active())
            late = watch(*folder, second, 3);
    };
    folder->push_back<File>("x");
    // One line only: the dropped watch and the late one both miss "x".
    ASSERT_EQ(log.size(), 1u);
    first.when_told = nullptr;
    second.when_told = nullptr;
    log.clear();
    folder->push_back<File>("y");
    ASSERT_EQ(log.size(), 2u) << "the one left and the late one";
    // The lines differ only in their tag, so after sorting the late watch's #3 is last, behind #1
    // or #2.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log.back().substr(log.back().size() - 2), "#3");
    unwatch(a);
    unwatch(b);
    unwatch(late);
    unwatch(late); // twice is harmless
}

TEST(WatchTest, AnItemDestroyedWhileWatchedFailsItsCheckAndLeavesNoWatchBehind)
{
    Log log;
    LogWatcher watcher(log);
    auto* file = new File("lone");
    WatchHandle handle = watch(*file, watcher, 7);
    EXPECT_THROW(delete file, invariant_failure);
    EXPECT_FALSE(handle.active());
    unwatch(handle);

    // The freed watch is reused by the next one, which is told alone.
    Tree tree;
    Folder* folder = tree.root->push_back<Folder>("f");
    WatchHandle again = watch(*folder, watcher, 8);
    folder->push_back<File>("x");
    // The log was not cleared since the deletion, so this also shows that tag 7 was never told
    // anything.
    EXPECT_EQ(log, (Log{"inserted f x #8"}));
    unwatch(again);
}

TEST(WatchTest, ManyWatchesOfOneItemAreAllTold)
{
    Log log;
    Tree tree;
    Folder* folder = tree.root->push_back<Folder>("f");
    // The copies share one log, and the vector never grows afterwards, so the watchers keep their
    // addresses while watched.
    std::vector<LogWatcher> watchers(20, LogWatcher(log));
    std::vector<WatchHandle> handles;
    for (std::size_t i = 0; i < watchers.size(); ++i)
        handles.push_back(watch(*folder, watchers[i], i));
    folder->push_back<File>("x");
    EXPECT_EQ(log.size(), watchers.size());
    for (WatchHandle& handle : handles)
        unwatch(handle);
    log.clear();
    folder->push_back<File>("y");
    EXPECT_TRUE(log.empty());
}

} // namespace
} // namespace com::testing
