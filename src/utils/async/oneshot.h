// A one-shot channel: the sender sends one value, the receiver awaits it.
// Dropping the sender unsent closes the channel, and the receiver gets
// nothing. Each end is owned by one task, or, for a receiver whose copies
// only peek, shared by several; the ends may live on different threads (the
// shared state has its own mutex).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "utils/async/latch.h"

namespace zq::utils {

namespace detail {
template <class T>
struct OneShotState {
  Latch latch;
  std::mutex mutex;
  std::optional<T> value;
};
}  // namespace detail

template <class T>
class OneShotReceiver;

template <class T>
class OneShotSender {
 public:
  explicit OneShotSender(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}
  OneShotSender(OneShotSender&&) noexcept = default;
  OneShotSender& operator=(OneShotSender&& o) noexcept {
    if (this != &o) {
      close();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  ~OneShotSender() { close(); }

  // False when a value was already sent.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (state_->latch.is_open()) return false;
      state_->value = std::move(value);
    }
    state_->latch.open();
    return true;
  }

  // Whether this sender feeds `receiver` (or a copy of it).
  bool feeds(const OneShotReceiver<T>& receiver) const { return state_ && state_ == receiver.state_; }

 private:
  void close() {
    if (state_) state_->latch.open();
  }
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
class OneShotReceiver {
 public:
  explicit OneShotReceiver(std::shared_ptr<detail::OneShotState<T>> s) : state_(std::move(s)) {}

  // The value, or nothing when the sender went without sending. Call once.
  boost::asio::awaitable<std::optional<T>> receive() {
    auto state = state_;
    co_await state->latch.wait();
    std::lock_guard lock(state->mutex);
    co_return std::exchange(state->value, std::nullopt);
  }

  // The value left in place, for receivers shared by several tasks (copies
  // of one receiver that only peek): each gets the same outcome.
  boost::asio::awaitable<std::optional<T>> peek() const {
    auto state = state_;
    co_await state->latch.wait();
    std::lock_guard lock(state->mutex);
    co_return state->value;
  }

 private:
  friend class OneShotSender<T>;
  std::shared_ptr<detail::OneShotState<T>> state_;
};

template <class T>
std::pair<OneShotSender<T>, OneShotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneShotState<T>>();
  return {OneShotSender<T>(state), OneShotReceiver<T>(state)};
}

}  // namespace zq::utils
