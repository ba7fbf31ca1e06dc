// Making and dropping watches takes no heap memory once the pool holds enough free nodes. This
// program replaces the global operator new to count every allocation, so it holds nothing else.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

#include <gtest/gtest.h>

#include "com/file.hpp"
#include "com/folder.hpp"
#include "com/link.hpp"
#include "com/watch.hpp"

namespace {

std::atomic<std::size_t> allocations{0};

void* counted(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size != 0 ? size : 1))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop

namespace com {
namespace {

class Silent final : public Watcher {
public:
    void on_watched(const WatchEvent&, std::uintptr_t) override { ++told; }
    int told = 0;
};

struct Items {
    Items()
        : root(std::make_unique<Folder>("root")),
          folder(root->push_back<Folder>("folder")),
          file(root->push_back<File>("file")),
          link(root->push_back<Link>("link", file))
    {
    }
    ~Items() { root->clear(); }
    std::unique_ptr<Folder> root;
    Folder* folder;
    File* file;
    Link* link;
};

// Many watches at once on each kind of item, then all dropped, in a different order each round.
template <std::size_t N>
void watch_and_drop(Items& items, Silent& watcher, std::array<WatchHandle, N>& handles, int round)
{
    ContextItem* const watched[] = {items.folder, items.file, items.link};
    for (std::size_t i = 0; i < N; ++i)
        handles[i] = watch(*watched[i % 3], watcher, i);
    for (std::size_t i = 0; i < N; ++i)
        unwatch(handles[(i * 7 + static_cast<std::size_t>(round)) % N]);
}

TEST(WatchAllocationTest, TheCounterSeesAllocations)
{
    const std::size_t before = allocations.load();
    auto* probe = new int(3);
    const std::size_t after = allocations.load();
    delete probe;
    EXPECT_EQ(after, before + 1);
}

TEST(WatchAllocationTest, MakingAndDroppingWatchesAllocatesNothingOnceThePoolHoldsThem)
{
    Items items;
    Silent watcher;
    // Prime to 7, so the drop order above visits every handle once.
    std::array<WatchHandle, 600> handles;
    // The first round grows the pool (no watch was made before in this program), and the
    // counter sees the library's allocations; every later round reuses the freed nodes.
    const std::size_t first = allocations.load();
    watch_and_drop(items, watcher, handles, 0);
    const std::size_t before = allocations.load();
    EXPECT_GT(before, first);
    for (int round = 1; round <= 50; ++round)
        watch_and_drop(items, watcher, handles, round);
    const std::size_t after = allocations.load();
    EXPECT_EQ(after, before);
    for (const WatchHandle& handle : handles)
        EXPECT_FALSE(handle.active());
    // The watches were real: each hears its item while it is held.
    WatchHandle on_folder = watch(*items.folder, watcher, 0);
    items.folder->push_back<File>("x");
    unwatch(on_folder);
    EXPECT_EQ(watcher.told, 1);
}

} // namespace
} // namespace com
