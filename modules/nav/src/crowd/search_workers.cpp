/*
 * Runs path searches away from the caller, on a crowd's own threads or through a starter function
 * if one is set. launch puts a job in the open list, and also in the queue when there is no
 * starter; run searches, publishes the path in the job's record and takes the job off the open
 * list. The flags and lists are guarded by the state's mutex, and waiting callers are woken as
 * jobs finish. A global registry of states lets retire_searches reach every live crowd before a
 * search target changes or goes away.
 */
#include "nav/crowd/search_workers.hpp"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace nav::detail {

struct SearchWorkers::Job {
    std::shared_ptr<PendingPath> record;
    const void* target = nullptr;
    Search search;
    bool dropped = false; // never searched: its record gets no path
    bool running = false;
};

// Everything the workers and handed-over searches share; it lives as long as any of them.
struct SearchWorkers::State {
    std::mutex mutex;
    std::condition_variable work;           // a job queued, or the workers are to stop
    std::condition_variable settled;        // a job finished
    std::deque<std::shared_ptr<Job>> queue; // waiting for one of the crowd's workers
    std::vector<std::shared_ptr<Job>> open; // every job not finished, whoever runs it
    std::atomic<int> count{0};              // open.size(), readable without the lock
    bool stopping = false;
    std::function<void(const void*)> forget; // main thread only

    // The caller must hold the mutex, because the open list and the running flags change under it.
    bool runs_on(const void* target) const
    {
        return std::any_of(open.begin(), open.end(),
                           [target](const auto& job) { return job->running && job->target == target; });
    }

    void finish(const std::shared_ptr<Job>& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Releases what the search captured before the job leaves the open list, so wait_all
            // cannot return while a job still holds it.
            job->search = nullptr;
            open.erase(std::find(open.begin(), open.end(), job));
            count.fetch_sub(1, std::memory_order_release);
        }
        // Wakes all waiters, since retire and wait_all wait here for different conditions.
        settled.notify_all();
    }

    void run(const std::shared_ptr<Job>& job)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Decided under the lock: drop and retire mark only jobs that are not running, so a
            // job is either dropped before this point or seen as running by them.
            job->running = !job->dropped;
        }
        std::vector<glm::vec3> path;
        if (job->running) {
            try {
                path = job->search(job->record->goal);
            } catch (const std::exception& e) {
                // A failed search is a search without result; the agent keeps its old path.
                std::fprintf(stderr, "[nav] path search failed: %s\n", e.what());
                path.clear();
            }
        }
        job->record->path = std::move(path);
        // Set after the path is written, so a reader that acquires the flag sees the whole path.
        // Dropped and failed searches become ready too, with an empty path.
        job->record->ready.store(true, std::memory_order_release);
        finish(job);
    }

    void serve()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock<std::mutex> lock(mutex);
                work.wait(lock, [this] { return stopping || !queue.empty(); });
                // Even when stopping, workers empty the queue first, so that each queued job still
                // passes through finish and leaves the open list.
                if (queue.empty())
                    return;
                job = std::move(queue.front());
                queue.pop_front();
            }
            run(job);
        }
    }

    // Jobs still waiting are only marked, as they will never call their search; the wait is for
    // those already running on the target. Calling this from a search on the same target would
    // wait for itself.
    void retire(const void* target)
    {
        std::unique_lock<std::mutex> lock(mutex);
        for (const auto& job : open)
            if (job->target == target && !job->running)
                job->dropped = true;
        settled.wait(lock, [&] { return !runs_on(target); });
    }
};

namespace {

// Every live crowd's workers, for retire_searches.
std::mutex registry_mutex;
std::vector<SearchWorkers::State*>& registry()
{
    static std::vector<SearchWorkers::State*> states;
    return states;
}

} // namespace

// Half the hardware threads, within 1..4: 6 give 3, 16 give 4, and an unknown count, reported as
// 0, gives 1.
int SearchWorkers::worker_count() { return std::clamp(int(std::thread::hardware_concurrency()) / 2, 1, 4); }

SearchWorkers::SearchWorkers() : state_(std::make_shared<State>())
{
    const int n = worker_count();
    threads_.reserve(std::size_t(n));
    // A plain pointer is enough here, because the destructor joins these threads before it
    // releases the state.
    for (int i = 0; i < n; ++i)
        threads_.emplace_back([state = state_.get()] { state->serve(); });
    std::lock_guard<std::mutex> lock(registry_mutex);
    registry().push_back(state_.get());
}

SearchWorkers::~SearchWorkers()
{
    {
        // Leaving the registry comes first; the lock also waits for a retire_searches call that
        // may still be using this state.
        std::lock_guard<std::mutex> lock(registry_mutex);
        auto& states = registry();
        states.erase(std::find(states.begin(), states.end(), state_.get()));
    }
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        for (const auto& job : state_->queue)
            job->dropped = true;
        state_->stopping = true;
    }
    state_->work.notify_all();
    for (std::thread& t : threads_)
        t.join();
    wait_all(); // searches handed to a replaced starter
}

void SearchWorkers::launch(std::shared_ptr<PendingPath>& slot_record, const glm::vec3& goal, const void* target,
                           Search search)
{
    // The slot stays empty until the search has been started, so a throwing starter leaves no
    // record that would never become ready.
    slot_record.reset();
    auto record = std::make_shared<PendingPath>();
    record->goal = goal;
    auto job = std::make_shared<Job>();
    job->record = record;
    job->target = target;
    job->search = std::move(search);
    {
        std::lock_guard<std::mutex> lock(state_->mutex);
        state_->open.push_back(job);
        state_->count.fetch_add(1, std::memory_order_relaxed);
        if (!starter)
            state_->queue.push_back(job);
    }
    if (!starter) {
        state_->work.notify_one();
    } else {
        try {
            // Shares ownership of the state because finish notifies after unlocking, when wait_all
            // may already have returned and the destructor finished.
            starter([state = state_, job] { state->run(job); });
        } catch (...) {
            // Takes the job off the open list, or wait_all would wait for it forever.
            state_->finish(job);
            throw;
        }
    }
    slot_record = std::move(record);
}

// A search already running is not interrupted; it still fills its record.
void SearchWorkers::drop(const std::shared_ptr<PendingPath>& record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& job : state_->open)
        if (job->record == record && !job->running)
            job->dropped = true;
}

int SearchWorkers::outstanding() const { return state_->count.load(std::memory_order_acquire); }

void SearchWorkers::wait_all() const
{
    std::unique_lock<std::mutex> lock(state_->mutex);
    state_->settled.wait(lock, [this] { return state_->open.empty(); });
}

void SearchWorkers::set_forget(std::function<void(const void* target)> forget) { state_->forget = std::move(forget); }

void retire_searches(const void* target, bool freed)
{
    if (!target)
        return;
    // Held throughout so that no state disappears during the loop; forget must therefore not
    // create or destroy a SearchWorkers.
    std::lock_guard<std::mutex> lock(registry_mutex);
    for (SearchWorkers::State* state : registry()) {
        state->retire(target);
        if (freed && state->forget)
            state->forget(target);
    }
}

} // namespace nav::detail
