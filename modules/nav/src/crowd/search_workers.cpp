#include "nav/crowd/search_workers.hpp"

#include <cstdio>
#include <exception>
#include <thread>
#include <utility>

namespace nav::detail {

void start_detached_thread(std::function<void()> work) { std::thread(std::move(work)).detach(); }

SearchWorkers::SearchWorkers() : count_(std::make_shared<std::atomic<int>>(0)) {}

SearchWorkers::~SearchWorkers() { wait_all(); }

void SearchWorkers::launch(std::shared_ptr<PendingPath>& slot_record, const glm::vec3& goal, Search search) {
    slot_record.reset();
    auto record = std::make_shared<PendingPath>();
    record->goal = goal;
    slot_record = record;
    count_->fetch_add(1, std::memory_order_relaxed);
    try {
        starter([count = count_, record, search = std::move(search)]() {
            std::vector<glm::vec3> path;
            try {
                path = search(record->goal);
            } catch (const std::exception& e) {
                // A failed search is a search without result; the agent keeps its old path.
                std::fprintf(stderr, "[nav] path search failed: %s\n", e.what());
                path.clear();
            }
            record->path = std::move(path);
            record->ready.store(true, std::memory_order_release);
            count->fetch_sub(1, std::memory_order_release);
        });
    } catch (...) {
        slot_record.reset();
        count_->fetch_sub(1, std::memory_order_relaxed);
        throw;
    }
}

void SearchWorkers::wait_all() const {
    while (count_->load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

} // namespace nav::detail
