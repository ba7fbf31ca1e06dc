#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/crowd/pending_path.hpp"

namespace nav::detail {

// Starts `work` off the calling thread; throws what thread creation throws.
using WorkerStarter = void (*)(std::function<void()> work);
void start_detached_thread(std::function<void()> work);

// The path searches a crowd has started. Workers are counted apart from the slots, so that
// waiting covers searches of removed agents and of reset slots too: a worker holds a plain
// pointer to what it searches, which must outlive it.
class SearchWorkers {
public:
    using Search = std::function<std::vector<glm::vec3>(const glm::vec3& goal)>;

    SearchWorkers();
    // Waits for every worker still running.
    ~SearchWorkers();
    SearchWorkers(const SearchWorkers&) = delete;
    SearchWorkers& operator=(const SearchWorkers&) = delete;

    // Puts a new record for `goal` into `slot_record` (dropping the old one) and runs `search`
    // on a worker, which stores its result into the record. When the worker cannot be started
    // the slot has no record afterwards and the error propagates.
    void launch(std::shared_ptr<PendingPath>& slot_record, const glm::vec3& goal, Search search);

    int outstanding() const { return count_->load(std::memory_order_acquire); }
    // Returns once no worker is running (yields between looks).
    void wait_all() const;

    WorkerStarter starter = &start_detached_thread;

private:
    std::shared_ptr<std::atomic<int>> count_;
};

// True while the slot's record is set and its search has not finished.
inline bool in_flight(const std::shared_ptr<PendingPath>& record) {
    return record && !record->ready.load(std::memory_order_acquire);
}

} // namespace nav::detail
