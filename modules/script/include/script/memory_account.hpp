#pragma once
// What one script's values hold, in bytes, so that a script is bounded by what it keeps, not by
// what one activation allocates. A value the script makes carries a reference to the account
// (in its shared pointer's deleter) and the bytes charged for it; its death gives them back,
// also when it has moved to another script or a native, or outlives its script. Scripts run on
// one thread, so the counts are plain integers.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "utils/assumptions.hpp"

namespace scr {

class MemoryAccount {
public:
    MemoryAccount() = default;
    MemoryAccount(const MemoryAccount&) = delete;
    MemoryAccount& operator=(const MemoryAccount&) = delete;

    /// Bytes the script's living values hold.
    std::uint64_t held() const noexcept { return held_; }

    void add(std::uint64_t bytes) noexcept { held_ += bytes; }
    void give_back(std::uint64_t bytes) noexcept
    {
        INVARIANT(bytes <= held_);
        held_ -= bytes;
    }

private:
    friend class AccountRef;
    std::uint64_t held_ = 0;
    /// Holders: the script and every value charged to it.
    std::uint32_t references_ = 0;
};

/// Shared ownership of an account; the last holder frees it.
class AccountRef {
public:
    AccountRef() noexcept = default;
    /// A new, empty account.
    static AccountRef make() { return AccountRef(new MemoryAccount); }

    AccountRef(const AccountRef& other) noexcept : account_(other.account_) { acquire(); }
    AccountRef(AccountRef&& other) noexcept : account_(std::exchange(other.account_, nullptr)) {}
    AccountRef& operator=(AccountRef other) noexcept
    {
        std::swap(account_, other.account_);
        return *this;
    }
    ~AccountRef() { release(); }

    MemoryAccount* get() const noexcept { return account_; }
    MemoryAccount* operator->() const noexcept { return account_; }
    MemoryAccount& operator*() const noexcept { return *account_; }
    explicit operator bool() const noexcept { return account_ != nullptr; }

private:
    explicit AccountRef(MemoryAccount* account) noexcept : account_(account) { acquire(); }
    void acquire() noexcept
    {
        if (account_)
            ++account_->references_;
    }
    void release() noexcept
    {
        if (account_ && --account_->references_ == 0)
            delete account_;
    }

    MemoryAccount* account_ = nullptr;
};

/// The deleter of a value charged to an account: the bytes it holds now, given back when it
/// dies. std::get_deleter finds it again when the value grows or shrinks. The value lives in a
/// block it shares with its control block (see HeldBlock), so it is destroyed here and its memory
/// freed with the control block.
struct Holding {
    AccountRef account;
    std::uint64_t bytes = 0;

    template <typename V>
    void operator()(V* value) const noexcept
    {
        // Nested values give their own bytes back first.
        value->~V();
        if (account)
            account->give_back(bytes);
    }
};

namespace detail {

/// One allocation for a held value and its control block, as make_shared makes for others:
/// the value at the start, the control block after it. The allocator hands out that place and
/// frees the whole block once the control block goes.
struct HeldBlock {
    static constexpr std::size_t alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;
    /// Room for the control block of a pointer, a Holding and this allocator.
    static constexpr std::size_t control_room = 64;

    template <typename V>
    static constexpr std::size_t control_offset()
    {
        static_assert(alignof(V) <= alignment);
        return (sizeof(V) + alignment - 1) / alignment * alignment;
    }
};

template <typename T, std::size_t Offset>
struct HeldBlockAllocator {
    using value_type = T;
    template <typename U>
    struct rebind {
        using other = HeldBlockAllocator<U, Offset>;
    };

    explicit HeldBlockAllocator(void* start) noexcept : block(start) {}
    template <typename U>
    HeldBlockAllocator(const HeldBlockAllocator<U, Offset>& other) noexcept : block(other.block)
    {
    }

    T* allocate(std::size_t n)
    {
        if (n * sizeof(T) <= HeldBlock::control_room && alignof(T) <= HeldBlock::alignment)
            return reinterpret_cast<T*>(place());
        return std::allocator<T>().allocate(n);
    }
    void deallocate(T* control, std::size_t n) noexcept
    {
        if (reinterpret_cast<char*>(control) != place())
            std::allocator<T>().deallocate(control, n);
        ::operator delete(block);
    }
    template <typename U>
    bool operator==(const HeldBlockAllocator<U, Offset>& other) const noexcept
    {
        return block == other.block;
    }

    char* place() const noexcept { return static_cast<char*>(block) + Offset; }
    void* block;
};

} // namespace detail

/// The holding of a value, or null when no account carries it (values made by natives).
template <typename V>
Holding* holding_of(const std::shared_ptr<V>& value) noexcept
{
    return std::get_deleter<Holding>(value);
}

/// Bytes already added to an account for a value about to be made: handed to the value by
/// make, or given back if none takes them (the allocation failed part-way).
class MemoryCharge {
public:
    /// No account: values are made without one.
    MemoryCharge() noexcept = default;
    /// The bytes must already be added to the account.
    MemoryCharge(AccountRef account, std::uint64_t bytes) noexcept : account_(std::move(account)), bytes_(bytes) {}
    MemoryCharge(MemoryCharge&& other) noexcept
        : account_(std::move(other.account_)), bytes_(std::exchange(other.bytes_, 0))
    {
    }
    MemoryCharge(const MemoryCharge&) = delete;
    MemoryCharge& operator=(const MemoryCharge&) = delete;
    MemoryCharge& operator=(MemoryCharge&&) = delete;
    ~MemoryCharge()
    {
        if (account_)
            account_->give_back(bytes_);
    }

    /// A new V carrying the charge; the charge is spent afterwards.
    template <typename V, typename... Args>
    std::shared_ptr<V> make(Args&&... args)
    {
        if (!account_)
            return std::make_shared<V>(std::forward<Args>(args)...);
        constexpr std::size_t offset = detail::HeldBlock::control_offset<V>();
        void* block = ::operator new(offset + detail::HeldBlock::control_room);
        V* made = nullptr;
        try {
            made = ::new (block) V(std::forward<Args>(args)...);
        } catch (...) {
            ::operator delete(block);
            throw;
        }
        // From here the deleter owns the bytes and the allocator the block, also if the control
        // block does not fit its place and cannot be allocated elsewhere.
        return std::shared_ptr<V>(made, Holding{std::move(account_), std::exchange(bytes_, 0)},
                                  detail::HeldBlockAllocator<V, offset>(block));
    }

private:
    AccountRef account_;
    std::uint64_t bytes_ = 0;
};

} // namespace scr
