#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "nav/crowd/pending_path.hpp"

namespace nav::detail {

// Hands `work` to something that runs it off the calling thread; throws what that throws.
// Tests replace the crowd's own workers with one of these.
using WorkerStarter = void (*)(std::function<void()> work);

// The path searches of one crowd, run by a fixed set of worker threads started with it and
// joined when it goes. Requests queue. Every search names what it reads (its pathfinder or
// volume): before that is rebuilt or freed, retire_searches drops the queued searches on it
// and waits for the running ones.
class SearchWorkers {
public:
    using Search = std::function<std::vector<glm::vec3>(const glm::vec3& goal)>;

    SearchWorkers();
    // Drops what is queued, lets the running searches finish and joins the workers.
    ~SearchWorkers();
    SearchWorkers(const SearchWorkers&) = delete;
    SearchWorkers& operator=(const SearchWorkers&) = delete;

    // Puts a new record for `goal` into `slot_record` (dropping the old one) and queues
    // `search`, which stores its result into the record. A dropped search stores no path. When
    // the search cannot be handed over the slot has no record afterwards and the error
    // propagates.
    void launch(std::shared_ptr<PendingPath>& slot_record, const glm::vec3& goal, const void* target, Search search);
    // Drops the queued search that fills `record` (a running one finishes).
    void drop(const std::shared_ptr<PendingPath>& record);

    // Searches queued or running.
    int outstanding() const;
    // Returns once no search is queued or running.
    void wait_all() const;

    static int worker_count();

    // Null: the crowd's workers.
    WorkerStarter starter = nullptr;
    // Called by retire_searches (main thread) once no search runs on the target: the crowd
    // forgets its pointers to it.
    void set_forget(std::function<void(const void* target)> forget);

    struct Job;
    struct State;

private:
    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

// Drops every queued search on `target`, in every crowd, and returns once none runs on it; a
// freed target is forgotten by the crowds too. Call before rebuilding or freeing a pathfinder
// or volume (main thread).
void retire_searches(const void* target, bool freed = false);

// True while the slot's record is set and its search has not finished.
inline bool in_flight(const std::shared_ptr<PendingPath>& record)
{
    return record && !record->ready.load(std::memory_order_acquire);
}

} // namespace nav::detail
