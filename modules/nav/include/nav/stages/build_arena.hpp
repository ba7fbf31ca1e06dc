#pragma once
// Memory for the large temporary arrays of navmesh builds (heightfield, compact heightfield,
// distances, regions, ...). The C allocator keeps what a build frees and lays the next build's
// arrays around what it still holds, so a run of many builds grows past any one of them. An
// arena of the builds' own avoids both: everything in it is freed by the end of every build, so
// each build starts from one empty range and lays its arrays out as a first build would.
//
// Its pages stay mapped from build to build (no page faults for a reused page) and go back to
// the system when the arena is destroyed. Blocks are placed first fit, lowest address first, so
// that a build reaches about as far into the range as it needs and no further. Arrays allocate from the arena made
// current on their thread (BuildArena::Use) when they are constructed; arrays made outside any arena, and requests
// below `smallest_block`, come from the C heap as before.
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

namespace nav {

class BuildArena {
public:
    // Smaller requests stay with the C heap, whose size classes reuse them well.
    static constexpr std::size_t smallest_block = 64 * 1024;
    // Address space reserved; pages are committed as blocks first reach them.
    static constexpr std::size_t default_range_bytes = std::size_t(1) << 36;

    explicit BuildArena(std::size_t range_bytes = default_range_bytes);
    ~BuildArena();
    BuildArena(const BuildArena&) = delete;
    BuildArena& operator=(const BuildArena&) = delete;

    // A block of at least `bytes`, aligned to 64; from the C heap when the arena cannot place it.
    // Throws std::bad_alloc when neither can.
    void* allocate(std::size_t bytes);
    // Gives back a block of allocate (or of the C heap).
    void deallocate(void* block) noexcept;
    // Gives back all of an arena block past its first kept_bytes; the block stays valid up to
    // there, and deallocate frees the rest later. An array that reserved room it did not use
    // hands it over so that the next blocks follow what it holds (without it no block could use
    // that room, and a later build could touch its pages on top of what this one holds).
    // Does nothing for a block of the C heap.
    void shrink(void* block, std::size_t kept_bytes) noexcept;

    // Bytes of the blocks live in the arena (not those it passed to the C heap).
    std::size_t live_bytes() const { return live_bytes_; }
    // Bytes of address space made usable so far: the most the arena's pages can hold.
    std::size_t committed_bytes() const { return committed_; }
    // Whether the address lies in the arena's range.
    bool owns(const void* block) const;

    // The arena of the builds running on this thread, or null.
    static BuildArena* current();

    // Arenas place no block larger than this (0: any size) and pass larger ones to the C heap:
    // for a process that bounds its memory through the C heap (and tests that stand in for an
    // exhausted heap there), so that a build's largest arrays meet that bound too.
    static void set_block_limit(std::size_t bytes);

    // Makes an arena current on this thread for its lifetime; the previous one comes back after.
    class Use {
    public:
        explicit Use(BuildArena& arena);
        ~Use();
        Use(const Use&) = delete;
        Use& operator=(const Use&) = delete;

    private:
        BuildArena* previous_;
    };

private:
    // A stretch of the range, as an offset from its start and a size, both multiples of 64.
    struct Stretch {
        std::size_t offset = 0;
        std::size_t size = 0;
    };

    // Makes [base, base + end) usable; false when the system refuses.
    bool commit_to(std::size_t end);
    // Returns [offset, offset + size) to the free stretches, joining its neighbours.
    void release(std::size_t offset, std::size_t size);

    void* map_base_ = nullptr; // the whole reservation, for unmapping
    std::size_t map_size_ = 0;
    unsigned char* base_ = nullptr; // the range: its first large page; no access past committed_
    std::size_t size_ = 0;
    std::size_t committed_ = 0;
    std::vector<Stretch> free_; // by offset, never touching one another
    std::vector<Stretch> live_; // by offset: the blocks handed out
    std::size_t live_bytes_ = 0;
};

// Standard allocator over the arena current at construction (or the C heap without one).
template <class T>
class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_copy_assignment = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    ArenaAllocator() noexcept : arena_(BuildArena::current()) {}
    explicit ArenaAllocator(BuildArena* arena) noexcept : arena_(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : arena_(other.arena())
    {
    }

    T* allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (arena_ == nullptr || bytes < BuildArena::smallest_block)
            return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(arena_->allocate(bytes));
    }
    void deallocate(T* p, std::size_t) noexcept
    {
        if (arena_ != nullptr)
            arena_->deallocate(p);
        else
            ::operator delete(p);
    }

    BuildArena* arena() const noexcept { return arena_; }

    // Either of two allocators over one arena frees what the other gave out.
    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept
    {
        return arena_ == other.arena();
    }

private:
    BuildArena* arena_ = nullptr;
};

// The build's large arrays.
template <class T>
using BuildVector = std::vector<T, ArenaAllocator<T>>;

} // namespace nav
