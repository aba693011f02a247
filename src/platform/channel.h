// channel.h: an unbounded multi-producer, single-consumer channel between threads.
//
// Index:
//   ChannelSender, ChannelReceiver, make_channel
//   channel_send
//   channel_receive, channel_receive_until
//
// The receiver learns that the senders are gone: once every ChannelSender has been
// destroyed and the queue is drained, receiving reports Closed. Senders learn that the
// receiver is gone: channel_send then returns false and drops the value.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/clock.h"

template <class T>
struct ChannelState {
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<T> queue;
    uint64_t senders = 0;
    bool receiver_alive = true;
};

// Copyable: every copy is one more sender.
template <class T>
class ChannelSender {
public:
    ChannelSender() = default;
    explicit ChannelSender(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) { attach(); }
    ChannelSender(const ChannelSender& o) : state(o.state) { attach(); }
    ChannelSender(ChannelSender&& o) noexcept : state(std::move(o.state)) {}
    ChannelSender& operator=(ChannelSender o) noexcept {
        std::swap(state, o.state);
        return *this;
    }
    ~ChannelSender() { detach(); }
    std::shared_ptr<ChannelState<T>> state;

private:
    void attach() {
        if (!state) return;
        std::lock_guard<std::mutex> lock(state->mutex);
        state->senders++;
    }
    void detach() {
        if (!state) return;
        std::lock_guard<std::mutex> lock(state->mutex);
        if (--state->senders == 0) state->arrived.notify_all();
    }
};

// Move-only: there is one receiver.
template <class T>
class ChannelReceiver {
public:
    ChannelReceiver() = default;
    explicit ChannelReceiver(std::shared_ptr<ChannelState<T>> s) : state(std::move(s)) {}
    ChannelReceiver(ChannelReceiver&& o) noexcept : state(std::move(o.state)) {}
    ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
        std::swap(state, o.state);
        return *this;
    }
    ChannelReceiver(const ChannelReceiver&) = delete;
    ChannelReceiver& operator=(const ChannelReceiver&) = delete;
    ~ChannelReceiver() {
        if (!state) return;
        std::lock_guard<std::mutex> lock(state->mutex);
        state->receiver_alive = false;
        state->queue.clear();
    }
    std::shared_ptr<ChannelState<T>> state;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel() {
    auto state = std::make_shared<ChannelState<T>>();
    return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

// False (and the value dropped) when the receiver is gone.
template <class T>
bool channel_send(const ChannelSender<T>& tx, T value) {
    if (!tx.state) return false;
    std::lock_guard<std::mutex> lock(tx.state->mutex);
    if (!tx.state->receiver_alive) return false;
    tx.state->queue.push_back(std::move(value));
    tx.state->arrived.notify_one();
    return true;
}

// Blocks until a value arrives; none once every sender is gone and the queue is empty.
template <class T>
std::optional<T> channel_receive(ChannelReceiver<T>& rx) {
    std::unique_lock<std::mutex> lock(rx.state->mutex);
    rx.state->arrived.wait(lock, [&] { return !rx.state->queue.empty() || rx.state->senders == 0; });
    if (rx.state->queue.empty()) return std::nullopt;
    T value = std::move(rx.state->queue.front());
    rx.state->queue.pop_front();
    return value;
}

enum class ChannelWait : uint8_t { Item, Timeout, Closed };

// Waits until a value arrives or the monotonic clock (monotonic_ns) reaches the deadline.
template <class T>
ChannelWait channel_receive_until(ChannelReceiver<T>& rx, uint64_t deadline_ns, T& out) {
    std::unique_lock<std::mutex> lock(rx.state->mutex);
    for (;;) {
        if (!rx.state->queue.empty()) {
            out = std::move(rx.state->queue.front());
            rx.state->queue.pop_front();
            return ChannelWait::Item;
        }
        if (rx.state->senders == 0) return ChannelWait::Closed;
        uint64_t now = monotonic_ns();
        if (now >= deadline_ns) return ChannelWait::Timeout;
        rx.state->arrived.wait_for(lock, std::chrono::nanoseconds(deadline_ns - now));
    }
}

// The oldest waiting value, or none at once: the frame's poll, which never blocks.
template <class T>
std::optional<T> channel_try_receive(ChannelReceiver<T>& rx) {
    std::lock_guard<std::mutex> lock(rx.state->mutex);
    if (rx.state->queue.empty()) return std::nullopt;
    T value = std::move(rx.state->queue.front());
    rx.state->queue.pop_front();
    return value;
}
