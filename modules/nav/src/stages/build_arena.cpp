#include "nav/stages/build_arena.hpp"

#include <algorithm>
#include <atomic>

#include <sys/mman.h>

#include "utils/assumptions.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define NAV_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define NAV_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
// A gap after every block, so that the sanitizer sees a run past one block's end.
constexpr std::size_t red_zone = 64;
#else
#define NAV_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define NAV_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
constexpr std::size_t red_zone = 0;
#endif

namespace nav {

namespace {

constexpr std::size_t block_alignment = 64;
// Pages are made usable in steps of one large page, so that growing costs few system calls and
// each step can be backed by one.
constexpr std::size_t commit_step = std::size_t(2) << 20;
constexpr std::size_t min_range_bytes = std::size_t(1) << 28;

thread_local BuildArena* current_arena = nullptr;
std::atomic<std::size_t> block_limit{0};

std::size_t round_up(std::size_t v, std::size_t step) { return (v + step - 1) / step * step; }

} // namespace

bool BuildArena::commit_to(std::size_t end)
{
    if (end <= committed_)
        return true;
    const std::size_t target = std::min(size_, round_up(end, commit_step));
    // Committed pages count against the system's memory as the C heap's do, so that a build
    // too large for the machine fails here rather than when a page is first written.
    if (mprotect(base_ + committed_, target - committed_, PROT_READ | PROT_WRITE) != 0)
        return false;
    NAV_ARENA_POISON(base_ + committed_, target - committed_);
    committed_ = target;
    return true;
}

BuildArena::BuildArena(std::size_t range_bytes)
{
    range_bytes = round_up(std::max(range_bytes, 2 * commit_step), commit_step);
    // A process with a bound on its address space (or run under a tool that keeps some of it)
    // gets a smaller range; without any the arena passes every request to the C heap.
    const auto reserve = [](std::size_t bytes) {
        return mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    };
    void* p = reserve(range_bytes);
    while (p == MAP_FAILED && range_bytes / 2 >= min_range_bytes) {
        range_bytes = round_up(range_bytes / 2, commit_step);
        p = reserve(range_bytes);
    }
    if (p == MAP_FAILED)
        return;
    map_base_ = p;
    map_size_ = range_bytes;
    // The range starts on a large page and asks to be backed by them: a build whose arena is new
    // (build_navmesh's) then takes a page fault per 2 MiB it first writes, not per 4 KiB, which
    // made such builds a fifth slower. Without them (the hint is refused) small pages serve.
    const std::uintptr_t start = std::uintptr_t(p);
    const std::uintptr_t aligned = round_up(start, commit_step);
    base_ = reinterpret_cast<unsigned char*>(aligned);
    size_ = (range_bytes - (aligned - start)) / commit_step * commit_step;
    madvise(base_, size_, MADV_HUGEPAGE);
    // Stretches are about as many as live blocks: a build holds a few dozen large arrays at once.
    free_.reserve(64);
    live_.reserve(64);
    free_.push_back({0, size_});
}

BuildArena::~BuildArena()
{
    // Every block goes back before its arena: an array that outlives it would point at nothing.
    INVARIANT(live_.empty());
    if (base_ == nullptr)
        return;
    NAV_ARENA_UNPOISON(base_, committed_);
    munmap(map_base_, map_size_);
}

bool BuildArena::owns(const void* block) const
{
    const auto* b = static_cast<const unsigned char*>(block);
    return base_ != nullptr && b >= base_ && b < base_ + size_;
}

void* BuildArena::allocate(std::size_t bytes)
{
    const std::size_t most = block_limit.load(std::memory_order_relaxed);
    if (bytes > size_ || (most != 0 && bytes > most))
        return ::operator new(bytes);
    const std::size_t need = round_up(bytes + red_zone, block_alignment);
    const auto fit = std::find_if(free_.begin(), free_.end(), [need](const Stretch& r) { return r.size >= need; });
    if (fit == free_.end() || !commit_to(fit->offset + need))
        return ::operator new(bytes);
    const Stretch block{fit->offset, need};
    const auto at = std::lower_bound(live_.begin(), live_.end(), block.offset,
                                     [](const Stretch& b, std::size_t offset) { return b.offset < offset; });
    live_.insert(at, block);
    fit->offset += need;
    fit->size -= need;
    if (fit->size == 0)
        free_.erase(fit);
    NAV_ARENA_UNPOISON(base_ + block.offset, bytes);
    live_bytes_ += need;
    return base_ + block.offset;
}

void BuildArena::deallocate(void* block) noexcept
{
    if (block == nullptr)
        return;
    if (!owns(block)) {
        ::operator delete(block);
        return;
    }
    const std::size_t offset = std::size_t(static_cast<unsigned char*>(block) - base_);
    const auto at = std::lower_bound(live_.begin(), live_.end(), offset,
                                     [](const Stretch& b, std::size_t o) { return b.offset < o; });
    INVARIANT(at != live_.end() && at->offset == offset);
    const std::size_t size = at->size;
    live_.erase(at);
    NAV_ARENA_POISON(block, size);
    live_bytes_ -= size;
    release(offset, size);
}

void BuildArena::shrink(void* block, std::size_t kept_bytes) noexcept
{
    if (block == nullptr || !owns(block))
        return;
    const std::size_t offset = std::size_t(static_cast<unsigned char*>(block) - base_);
    const auto at = std::lower_bound(live_.begin(), live_.end(), offset,
                                     [](const Stretch& b, std::size_t o) { return b.offset < o; });
    INVARIANT(at != live_.end() && at->offset == offset);
    const std::size_t kept = round_up(kept_bytes + red_zone, block_alignment);
    if (kept >= at->size)
        return;
    const std::size_t tail = at->size - kept;
    at->size = kept;
    NAV_ARENA_POISON(base_ + offset + kept_bytes, tail + (kept - kept_bytes));
    live_bytes_ -= tail;
    release(offset + kept, tail);
}

void BuildArena::release(std::size_t offset, std::size_t size)
{
    const auto next = std::lower_bound(free_.begin(), free_.end(), offset,
                                       [](const Stretch& r, std::size_t at) { return r.offset < at; });
    const bool joins_previous = next != free_.begin() && std::prev(next)->offset + std::prev(next)->size == offset;
    const bool joins_next = next != free_.end() && offset + size == next->offset;
    if (joins_previous && joins_next) {
        std::prev(next)->size += size + next->size;
        free_.erase(next);
    } else if (joins_previous) {
        std::prev(next)->size += size;
    } else if (joins_next) {
        next->offset = offset;
        next->size += size;
    } else {
        free_.insert(next, {offset, size});
    }
}

BuildArena* BuildArena::current() { return current_arena; }

void BuildArena::set_block_limit(std::size_t bytes) { block_limit.store(bytes, std::memory_order_relaxed); }

BuildArena::Use::Use(BuildArena& arena) : previous_(current_arena) { current_arena = &arena; }

BuildArena::Use::~Use() { current_arena = previous_; }

} // namespace nav
