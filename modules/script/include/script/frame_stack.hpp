#pragma once
// The interpreter's frames. Each frame is one object kept for reuse past the stack's depth: a
// push takes the kept frame at the new depth as its last activation left it (nothing to splice,
// no allocation once the stack has been as deep before), a pop only moves the depth back.

#include <cstddef>
#include <memory>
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

    bool empty() const noexcept { return depth_ == 0; }
    std::size_t size() const noexcept { return depth_; }
    CallFrame& back() noexcept { return *top_; }
    const CallFrame& back() const noexcept { return *top_; }
    /// The frame that called the back one; the stack holds two frames at least.
    CallFrame& caller_of_back() noexcept { return *frames_[depth_ - 2]; }
    const_iterator begin() const noexcept { return const_iterator(frames_.data()); }
    const_iterator end() const noexcept { return const_iterator(frames_.data() + depth_); }

    /// The frame at the new depth: a kept one, as it was left, or a new one.
    CallFrame& push()
    {
        if (depth_ == frames_.size())
            frames_.push_back(std::make_unique<CallFrame>());
        top_ = frames_[depth_++].get();
        return *top_;
    }
    /// The back frame becomes a kept one.
    void pop() noexcept
    {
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
    std::vector<std::unique_ptr<CallFrame>> frames_;
    std::size_t depth_ = 0;
    /// The back frame, read on every instruction that charges memory or checks the script.
    CallFrame* top_ = nullptr;
};

} // namespace scr
