#include "script/frame_stack.hpp"

#include <algorithm>
#include <memory>

namespace scr {

FrameStack::~FrameStack()
{
    // Null slots need no destructor; a frame left on the stack (a test's, say) may hold values.
    for (std::size_t i = 0; i < depth_; ++i) {
        CallFrame& frame = *frames_[i];
        std::destroy(frame.locals.begin(), frame.locals.end());
        std::destroy(frame.params.begin(), frame.params.end());
        if (frame.account)
            frame.account->give_back(frame.charged_bytes);
    }
}

void FrameStack::next_chunk(std::size_t bytes)
{
    if (!chunks_.empty())
        ++chunk_;
    // A kept chunk too small for the block is replaced: no block lives in it.
    if (chunk_ == chunks_.size() || chunks_[chunk_].size < bytes) {
        const std::size_t size = std::max(chunk_bytes, bytes);
        // operator new[]'s alignment suits the slots.
        Chunk made{std::make_unique<std::byte[]>(size), size, 0};
        if (chunk_ == chunks_.size())
            chunks_.push_back(std::move(made));
        else
            chunks_[chunk_] = std::move(made);
    }
    chunks_[chunk_].used = 0;
}

} // namespace scr
