#pragma once

// A native event subscription that is withdrawn when its holder dies, so that no event ever
// calls into a destroyed subscriber. An event that died first is left alone. A firing that is
// under way when the subscription goes (a subscriber erasing its neighbours) skips it too.

#include <memory>
#include <utility>

#include "com/event.hpp"
#include "com/item_ref.hpp"

namespace osi::detail {

class Subscription {
public:
    Subscription() = default;
    template <typename... Args, typename F>
    Subscription(com::Event<Args...>* event, F&& callback)
        : live_(std::make_shared<bool>(true)),
          event_(event->ref()),
          id_(event->subscribe([live = live_, callback = std::forward<F>(callback)](Args... args) {
              if (*live)
                  callback(std::forward<Args>(args)...);
          })),
          withdraw_([](com::ContextItem* item, const com::detail::EventBase::Id& id) {
              static_cast<com::Event<Args...>*>(item)->unsubscribe(id);
          })
    {
    }
    Subscription(Subscription&& other) noexcept { swap(other); }
    Subscription& operator=(Subscription&& other) noexcept
    {
        Subscription(std::move(other)).swap(*this);
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { withdraw(); }

    void withdraw() noexcept
    {
        if (live_)
            *live_ = false;
        if (com::ContextItem* event = event_.get())
            withdraw_(event, id_);
        event_.reset();
    }

private:
    void swap(Subscription& other) noexcept
    {
        std::swap(live_, other.live_);
        std::swap(event_, other.event_);
        std::swap(id_, other.id_);
        std::swap(withdraw_, other.withdraw_);
    }

    std::shared_ptr<bool> live_;
    com::ItemRef event_;
    com::detail::EventBase::Id id_{};
    void (*withdraw_)(com::ContextItem*, const com::detail::EventBase::Id&) = nullptr;
};

} // namespace osi::detail
