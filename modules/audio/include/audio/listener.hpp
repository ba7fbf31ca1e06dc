#pragma once

// Where sound is heard from: a folder whose "frame.link" gives its position.

#include <functional>
#include <string>

#include "audio/detail/link_bound_folder.hpp"

namespace com {
class Frame;
}

namespace audio {

class Listener : public detail::LinkBoundFolder {
public:
    static inline const std::string frame_link = "frame.link";
    // The source item, a gain, and the listener's own item; nothing in the engine calls it.
    using Callback = std::function<void(com::ContextItem& source, float gain, com::ContextItem& listener)>;

    explicit Listener(std::string name);
    ~Listener() noexcept(false) override;

    com::Frame* frame() const noexcept { return frame_; }
    void set_callback(Callback callback) { callback_ = std::move(callback); }
    void invoke_callback(com::ContextItem& source, float gain, com::ContextItem& listener);

protected:
    std::span<const std::string_view> bound_links() const override;
    void bind(std::string_view name, com::ContextItem* target) override;

private:
    com::Frame* frame_ = nullptr;
    Callback callback_;
};

} // namespace audio
