#pragma once

// Fires an event only when someone listens: states fire several events per change, most of
// them without subscribers, and an idle firing still costs a snapshot and a conversion.

#include <utility>

#include "com/event.hpp"

namespace osi::detail {

template <typename... Args, typename... Given>
void fire(com::Event<Args...>* event, Given&&... args)
{
    if (event->native_subscriber_count() != 0 || event->reflected_subscriber_count() != 0)
        event->invoke(std::forward<Given>(args)...);
}

} // namespace osi::detail
