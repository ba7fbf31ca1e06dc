#pragma once
// The interpreter's frames. Each frame is one object kept for reuse past the stack's depth: a
// push takes the kept frame at the new depth as its last activation left it (nothing to splice,
// no allocation once the stack has been as deep before), a pop only moves the depth back.
//
// A frame's slots are one block on a stack of chunks the frame stack owns: its unboxed scalars,
// its locals and its parameters side by side. Blocks are taken and given back in stack order, so
// a push is a bump of the top and a pop moves it back; a block that does not fit in the rest of a
// chunk starts the next one, so no block ever moves and a caller's slots stay where a callee
// points at them. Chunks stay for the next push as deep: no allocation per frame.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "script/call_frame.hpp"

namespace scr {

class FrameStack {
public:
    /// Walks the frames from the bottom of the stack up.
    class const_iterator {
    public:
        explicit const_iterator(const std::unique_ptr<CallFrame>* at) noexcept : at_(at) {}
        const CallFrame& operator*() const noexcept { return **at_; }
        const CallFrame* operator->() const noexcept { return at_->get(); }
        const_iterator& operator++() noexcept
        {
            ++at_;
            return *this;
        }
        bool operator==(const const_iterator&) const noexcept = default;

    private:
        const std::unique_ptr<CallFrame>* at_;
    };

    FrameStack() = default;
    FrameStack(const FrameStack&) = delete;
    FrameStack& operator=(const FrameStack&) = delete;
    /// Frames still on the stack give their slots' values up.
    ~FrameStack();

    bool empty() const noexcept { return depth_ == 0; }
    std::size_t size() const noexcept { return depth_; }
    CallFrame& back() noexcept { return *top_; }
    const CallFrame& back() const noexcept { return *top_; }
    /// The frame that called the back one; the stack holds two frames at least.
    CallFrame& caller_of_back() noexcept { return *frames_[depth_ - 2]; }
    const_iterator begin() const noexcept { return const_iterator(frames_.data()); }
    const_iterator end() const noexcept { return const_iterator(frames_.data() + depth_); }

    /// The frame at the new depth (a kept one, as it was left, or a new one) with a block of
    /// `scalars` zeroed scalar slots and `locals` and `params` empty slots.
    CallFrame& push(std::size_t scalars, std::size_t locals, std::size_t params)
    {
        if (depth_ == frames_.size()) [[unlikely]]
            frames_.push_back(std::make_unique<CallFrame>());
        top_ = frames_[depth_++].get();
        take_block(*top_, scalars, locals, params);
        return *top_;
    }
    /// The back frame becomes a kept one and its block goes back; its slots must be empty.
    void pop() noexcept
    {
        give_block(*top_);
        --depth_;
        top_ = depth_ == 0 ? nullptr : frames_[depth_ - 1].get();
    }

    /// Calls `visit` with every kept frame past the depth.
    template <typename Visit>
    void for_each_kept(Visit visit)
    {
        for (std::size_t i = depth_; i < frames_.size(); ++i)
            visit(*frames_[i]);
    }

private:
    /// Bytes of a chunk unless a block needs more.
    static constexpr std::size_t chunk_bytes = std::size_t{64} << 10;

    struct Chunk {
        std::unique_ptr<std::byte[]> bytes;
        std::size_t size = 0;
        /// Bytes of the chunk's blocks, from its start.
        std::size_t used = 0;
    };

    static constexpr std::size_t scalar_bytes(std::size_t scalars) noexcept
    {
        constexpr std::size_t unit = alignof(com::Reflection::ValuePtr);
        return (scalars * sizeof(std::int32_t) + unit - 1) / unit * unit;
    }

    void take_block(CallFrame& frame, std::size_t scalars, std::size_t locals, std::size_t params)
    {
        const std::size_t head = scalar_bytes(scalars);
        const std::size_t bytes = head + (locals + params) * sizeof(com::Reflection::ValuePtr);
        if (chunks_.empty() || chunks_[chunk_].size - chunks_[chunk_].used < bytes) [[unlikely]]
            next_chunk(bytes);
        Chunk& chunk = chunks_[chunk_];
        std::byte* block = chunk.bytes.get() + chunk.used;
        chunk.used += bytes;
        std::memset(block, 0, head);
        frame.scalars = reinterpret_cast<std::int32_t*>(block);
        auto* slots = reinterpret_cast<com::Reflection::ValuePtr*>(block + head);
        for (std::size_t i = 0; i < locals + params; ++i)
            new (slots + i) com::Reflection::ValuePtr();
        frame.locals = SlotRange(slots, locals);
        frame.params = SlotRange(slots + locals, params);
    }

    void give_block(CallFrame& frame) noexcept
    {
        // Blocks go back in the order they were taken: the frame's is the last of its chunk.
        chunks_[chunk_].used =
            static_cast<std::size_t>(reinterpret_cast<std::byte*>(frame.scalars) - chunks_[chunk_].bytes.get());
        if (chunks_[chunk_].used == 0 && chunk_ > 0)
            --chunk_;
        frame.scalars = nullptr;
        frame.locals = {};
        frame.params = {};
    }

    /// Makes the next chunk, kept or new, the one blocks are taken from.
    void next_chunk(std::size_t bytes);

    std::vector<std::unique_ptr<CallFrame>> frames_;
    std::size_t depth_ = 0;
    /// The back frame, read on every instruction that charges memory or checks the script.
    CallFrame* top_ = nullptr;
    std::vector<Chunk> chunks_;
    /// The chunk the top block is in.
    std::size_t chunk_ = 0;
};

} // namespace scr
