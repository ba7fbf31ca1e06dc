/*
 * Keeps the frame that the folder's single link resolves to, and hands a source, a gain and a
 * listener on to a callback if one is set.
 */
#include "audio/listener.hpp"

#include <array>

#include "com/frame.hpp"

namespace audio {

namespace {
constexpr std::array<std::string_view, 1> listener_links{"frame.link"};
}

Listener::Listener(std::string name) : detail::LinkBoundFolder(std::move(name)) {}
Listener::~Listener() noexcept(false) = default;

std::span<const std::string_view> Listener::bound_links() const { return listener_links; }

// The link name is ignored because only one is bound; a target that is no frame stores null.
void Listener::bind(std::string_view, com::ContextItem* target) { frame_ = dynamic_cast<com::Frame*>(target); }

void Listener::invoke_callback(com::ContextItem& source, float gain, com::ContextItem& listener)
{
    if (callback_)
        callback_(source, gain, listener);
}

} // namespace audio
