/*
 * Holds what the socket classes share: running callbacks, resetting a session, queueing received
 * messages and counting traffic. Messages go in through push and come out one at a time through
 * next, in the same order. The counters sit in one process-wide object that is updated with atomic
 * additions.
 */
#include "net/socket/socket.hpp"

namespace net {

std::string ISocket::peer_address(int) const { return {}; }

ISocket::~ISocket() = default;

void ReceiveQueue::push(int peer, std::vector<std::uint8_t> data, int channel)
{
    auto message = std::make_unique<ReceivedMessage>();
    message->peer = peer;
    message->data = std::move(data);
    message->channel = channel;
    waiting_.push_back(std::move(message));
}

ReceivedMessage* ReceiveQueue::next()
{
    if (waiting_.empty()) {
        current_.reset();
        return nullptr;
    }
    // The queue owns the message it hands out, so the returned pointer is good only until the
    // following next or clear.
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    return current_.get();
}

void ReceiveQueue::clear() noexcept
{
    waiting_.clear();
    current_.reset();
}

void ISocket::run_started()
{
    // The loop runs over a copy, so a callback may add or remove callbacks without upsetting it;
    // the change counts from the next run.
    const auto callbacks = started_callbacks;
    for (const auto& callback : callbacks)
        callback();
}

void ISocket::run_stopped()
{
    const auto callbacks = stopped_callbacks;
    for (const auto& callback : callbacks)
        callback();
}

void ISocket::run_client_connected(unsigned id)
{
    const auto callbacks = client_connected_callbacks;
    for (const auto& callback : callbacks)
        callback(id);
}

void ISocket::run_client_disconnected(unsigned id)
{
    const auto callbacks = client_disconnected_callbacks;
    for (const auto& callback : callbacks)
        callback(id);
}

void ISocket::end_session(SocketState& state, SocketRole& role, int& port, int& max_clients)
{
    const SocketState old_state = state;
    // All fields are reset before the callbacks run, so they see a stopped socket and may start it
    // again.
    state = SocketState::stopped;
    role = SocketRole::none;
    port = 0;
    max_clients = 0;
    if (old_state == SocketState::running)
        run_stopped();
}

Statistics& Statistics::instance()
{
    static Statistics statistics;
    return statistics;
}

void Statistics::record_send(std::uint64_t bytes) noexcept
{
    messages_sent.fetch_add(1, std::memory_order_relaxed);
    bytes_sent.fetch_add(bytes, std::memory_order_relaxed);
}

void Statistics::record_receive(std::uint64_t bytes) noexcept
{
    messages_received.fetch_add(1, std::memory_order_relaxed);
    bytes_received.fetch_add(bytes, std::memory_order_relaxed);
}

Statistics::Snapshot Statistics::snapshot() const noexcept
{
    // Each counter is read on its own, so messages and bytes may come from slightly different
    // moments.
    return {messages_sent.load(std::memory_order_relaxed), bytes_sent.load(std::memory_order_relaxed),
            messages_received.load(std::memory_order_relaxed), bytes_received.load(std::memory_order_relaxed)};
}

} // namespace net
