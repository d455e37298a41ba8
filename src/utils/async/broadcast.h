// A broadcast channel: one sender, any number of receivers, each receiving
// every value sent after it subscribed (or, with a filter, every such value
// the filter accepts), in send order. Each receiver keeps only what it has
// not read yet: at most `capacity` values and `max_bytes` of their sizes as
// given to send, the newest always kept. A receiver that falls further
// behind loses the oldest unread values and is told how many (a lag
// notice). Sending with no receiver drops the value. Destroying the sender
// closes the channel.
// A parked receiver is registered with its runtime (ParkedWait): a send
// after that runtime is gone drops it instead of resuming it there.
// Thread-safe: one mutex guards the receivers' queues and waiters and the
// filters run under it; it is never held while a receiver resumes.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "utils/async/parked_wait.h"

namespace zq::utils {

struct Lagged {
  std::uint64_t skipped;
};
struct Closed {};

template <class T>
using RecvResult = std::variant<T, Lagged, Closed>;

template <class T>
class Broadcast {
  struct Slot {
    T value;
    std::size_t bytes;
  };

  // One receiver's unread values. Guarded by Shared::mutex.
  struct Queue {
    std::function<bool(const T&)> accepts;  // empty: every value
    bool bounded = true;                    // false: keeps every unread value
    std::deque<Slot> slots;
    std::size_t bytes = 0;  // sum of slots[i].bytes, saturating
    std::uint64_t lost = 0;  // dropped since the last lag notice
    std::shared_ptr<ParkedWait> waiter;
  };

  struct Shared {
    Shared(std::size_t cap, std::size_t max) : capacity(cap), max_bytes(max) {}
    std::mutex mutex;
    const std::size_t capacity;
    const std::size_t max_bytes;
    std::vector<std::shared_ptr<Queue>> queues;
    bool closed = false;
  };

 public:
  class Receiver {
   public:
    Receiver(Receiver&& o) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      std::erase(shared_->queues, queue_);
    }

    // The next value, a lag notice, or Closed once the sender is gone and
    // everything sent has been received.
    boost::asio::awaitable<RecvResult<T>> recv() {
      for (;;) {
        {
          std::lock_guard lock(shared_->mutex);
          if (auto r = try_take()) co_return std::move(*r);
        }
        co_await park();
      }
    }

    // What recv() would give if something is there now; nothing otherwise.
    std::optional<RecvResult<T>> try_recv() {
      std::lock_guard lock(shared_->mutex);
      return try_take();
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<Shared> s, std::shared_ptr<Queue> q) : shared_(std::move(s)), queue_(std::move(q)) {}

    // Caller holds the mutex.
    std::optional<RecvResult<T>> try_take() {
      Queue& q = *queue_;
      if (q.lost != 0) return RecvResult<T>(Lagged{std::exchange(q.lost, 0)});
      if (!q.slots.empty()) {
        RecvResult<T> r(std::move(q.slots.front().value));
        q.bytes -= std::min(q.bytes, q.slots.front().bytes);
        q.slots.pop_front();
        return r;
      }
      if (shared_->closed) return RecvResult<T>(Closed{});
      return std::nullopt;
    }

    // Suspends until something arrives for this receiver or the channel
    // closes; checked under the lock so no wake-up is lost.
    boost::asio::awaitable<void> park() {
      // The receiver, and so the shared state, outlives the wait it is in.
      Shared* shared = shared_.get();
      Queue* queue = queue_.get();
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
          [shared, queue](auto handler) {
            auto parked = ParkedWait::park(std::move(handler));
            std::unique_lock lock(shared->mutex);
            if (shared->closed || queue->lost != 0 || !queue->slots.empty()) {
              lock.unlock();
              parked->resume();
              return;
            }
            queue->waiter = std::move(parked);
          },
          boost::asio::use_awaitable);
    }

    std::shared_ptr<Shared> shared_;
    std::shared_ptr<Queue> queue_;
  };

  explicit Broadcast(std::size_t capacity, std::size_t max_bytes = std::numeric_limits<std::size_t>::max())
      : shared_(std::make_shared<Shared>(capacity, max_bytes)) {}
  ~Broadcast() {
    std::vector<std::shared_ptr<ParkedWait>> waiters;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      for (auto& q : shared_->queues) take_waiter(*q, waiters);
    }
    for (auto& w : waiters) w->resume();
  }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  // `bytes` is the value's share of a receiver's `max_bytes`.
  void send(const T& value, std::size_t bytes = 0) {
    std::vector<std::shared_ptr<ParkedWait>> waiters;
    {
      std::lock_guard lock(shared_->mutex);
      for (auto& q : shared_->queues) {
        if (q->accepts && !q->accepts(value)) continue;
        q->slots.push_back({value, bytes});
        q->bytes = q->bytes > std::numeric_limits<std::size_t>::max() - bytes ? std::numeric_limits<std::size_t>::max()
                                                                              : q->bytes + bytes;
        while (q->bounded && q->slots.size() > 1 &&
               (q->slots.size() > shared_->capacity || q->bytes > shared_->max_bytes)) {
          q->bytes -= std::min(q->bytes, q->slots.front().bytes);
          q->slots.pop_front();
          ++q->lost;
        }
        take_waiter(*q, waiters);
      }
    }
    for (auto& w : waiters) w->resume();
  }

  // A receiver of the values sent from now on that `accepts` takes (every
  // value when it is empty).
  Receiver subscribe(std::function<bool(const T&)> accepts = {}) { return subscribe_queue(std::move(accepts), true); }
  // A receiver that never loses a value: what it has not read yet is kept
  // whatever its size, so its reader must keep up or take the memory.
  Receiver subscribe_unbounded() { return subscribe_queue({}, false); }

  std::size_t receiver_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->queues.size();
  }

 private:
  Receiver subscribe_queue(std::function<bool(const T&)> accepts, bool bounded) {
    auto queue = std::make_shared<Queue>();
    queue->accepts = std::move(accepts);
    queue->bounded = bounded;
    std::lock_guard lock(shared_->mutex);
    shared_->queues.push_back(queue);
    return Receiver(shared_, std::move(queue));
  }

  static void take_waiter(Queue& q, std::vector<std::shared_ptr<ParkedWait>>& out) {
    if (q.waiter) out.push_back(std::exchange(q.waiter, nullptr));
  }

  std::shared_ptr<Shared> shared_;
};

}  // namespace zq::utils
