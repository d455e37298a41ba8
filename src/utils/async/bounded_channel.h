// A bounded channel of values from one sending end to one receiving end, each
// of which may be an operating-system thread (blocking calls) or a task
// (awaitable calls). The sender waits while the channel is full; dropping an
// end closes the channel for the other: the receiver then gets what is left
// and after it nothing, the sender's calls fail at once. A cancelled wait
// takes nothing; to race receiving against other operations, race
// wait_readable() and take the value with try_receive() afterwards, since a
// receive() that completes on the losing side of `||` is dropped with its value.
// Thread-safe: one mutex guards the queue and both flags; each end belongs to
// one thread or task at a time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "utils/async/ready_signal.h"

namespace zq::utils {

namespace detail {
template <class T>
struct BoundedState {
  explicit BoundedState(std::size_t cap) : capacity(cap) {}
  std::mutex mutex;
  std::condition_variable_any changed;  // wakes the blocking calls of either end
  ReadySignal readable;                 // wakes an awaiting receiver
  ReadySignal writable;                 // wakes an awaiting sender
  std::deque<T> items;
  const std::size_t capacity;
  bool sender_gone = false;
  bool receiver_gone = false;

  // Called after a change, without the mutex.
  void wake_receiver() {
    changed.notify_all();
    readable.raise();
  }
  void wake_sender() {
    changed.notify_all();
    writable.raise();
  }
};
}  // namespace detail

template <class T>
class BoundedSender {
 public:
  explicit BoundedSender(std::shared_ptr<detail::BoundedState<T>> s) : state_(std::move(s)) {}
  BoundedSender(BoundedSender&&) noexcept = default;
  BoundedSender& operator=(BoundedSender&&) = delete;
  ~BoundedSender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
    }
    state_->wake_receiver();
  }

  // Waits while the channel is full; false (the value dropped) once the
  // receiver is gone or `stop` is requested.
  bool send_blocking(T value, std::stop_token stop = {}) {
    {
      std::unique_lock lock(state_->mutex);
      const bool room = state_->changed.wait(lock, stop, [&] {
        return state_->receiver_gone || state_->items.size() < state_->capacity;
      });
      if (!room || state_->receiver_gone) return false;
      state_->items.push_back(std::move(value));
    }
    state_->wake_receiver();
    return true;
  }

  // Without waiting: false (the value dropped) when the channel is full or
  // the receiver is gone.
  bool try_send(T value) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone || state_->items.size() >= state_->capacity) return false;
      state_->items.push_back(std::move(value));
    }
    state_->wake_receiver();
    return true;
  }

  // As send_blocking, for a task.
  boost::asio::awaitable<bool> send(T value) {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (state->receiver_gone) co_return false;
        if (state->items.size() < state->capacity) {
          state->items.push_back(std::move(value));
          break;
        }
      }
      co_await state->writable.wait();
      state->writable.take();
    }
    state->wake_receiver();
    co_return true;
  }

  bool receiver_gone() const {
    std::lock_guard lock(state_->mutex);
    return state_->receiver_gone;
  }

 private:
  std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
class BoundedReceiver {
 public:
  explicit BoundedReceiver(std::shared_ptr<detail::BoundedState<T>> s) : state_(std::move(s)) {}
  BoundedReceiver(BoundedReceiver&&) noexcept = default;
  BoundedReceiver& operator=(BoundedReceiver&&) = delete;
  ~BoundedReceiver() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      state_->items.clear();
    }
    state_->wake_sender();
  }

  // A waiting value, without waiting.
  std::optional<T> try_receive() {
    std::optional<T> out;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->items.empty()) return out;
      out.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    state_->wake_sender();
    return out;
  }

  // True once the sender is gone and every value was received.
  bool finished() const {
    std::lock_guard lock(state_->mutex);
    return state_->sender_gone && state_->items.empty();
  }

  // The next value; nothing once finished, or when `limit` passes first.
  std::optional<T> receive_blocking(std::optional<std::chrono::milliseconds> limit = std::nullopt) {
    std::optional<T> out;
    {
      std::unique_lock lock(state_->mutex);
      const auto ready = [&] { return !state_->items.empty() || state_->sender_gone; };
      if (limit) {
        if (!state_->changed.wait_for(lock, *limit, ready)) return out;
      } else {
        state_->changed.wait(lock, ready);
      }
      if (state_->items.empty()) return out;
      out.emplace(std::move(state_->items.front()));
      state_->items.pop_front();
    }
    state_->wake_sender();
    return out;
  }

  // Completes once a value waits or the channel is finished.
  boost::asio::awaitable<void> wait_readable() {
    auto state = state_;
    for (;;) {
      {
        std::lock_guard lock(state->mutex);
        if (!state->items.empty() || state->sender_gone) co_return;
      }
      co_await state->readable.wait();
      state->readable.take();
    }
  }

  // The next value; nothing once finished.
  boost::asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      if (auto v = try_receive()) co_return v;
      if (finished()) co_return std::nullopt;
      co_await wait_readable();
    }
  }

 private:
  std::shared_ptr<detail::BoundedState<T>> state_;
};

template <class T>
std::pair<BoundedSender<T>, BoundedReceiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::BoundedState<T>>(capacity);
  return {BoundedSender<T>(state), BoundedReceiver<T>(state)};
}

}  // namespace zq::utils
