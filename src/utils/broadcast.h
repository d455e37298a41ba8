// A broadcast channel: one sender, any number of receivers, each receiving
// every value sent after it subscribed, in send order. The channel keeps the
// last `capacity` values in a ring; a receiver that falls further behind
// skips the lost ones and is told how many (a lag notice). Sending with no
// receiver drops the value. Destroying the sender closes the channel.
// Thread-safe: one mutex guards the ring, the subscriber count and the
// parked receivers; it is never held while a receiver resumes.
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace zq::utils {

struct Lagged {
  std::uint64_t skipped;
};
struct Closed {};

template <class T>
using RecvResult = std::variant<T, Lagged, Closed>;

template <class T>
class Broadcast {
  struct Shared {
    explicit Shared(std::size_t cap) : capacity(cap) {}
    std::mutex mutex;
    std::size_t capacity;
    std::deque<T> ring;
    std::uint64_t head_seq = 0;  // sequence number of ring.front()
    std::size_t receivers = 0;
    bool closed = false;
    std::vector<std::move_only_function<void()>> parked;

    std::uint64_t next_seq() const { return head_seq + ring.size(); }
    void wake_all(std::unique_lock<std::mutex>& lock) {
      auto wakers = std::move(parked);
      parked.clear();
      lock.unlock();
      for (auto& w : wakers) w();
    }
  };

 public:
  class Receiver {
   public:
    Receiver(Receiver&& o) noexcept : shared_(std::move(o.shared_)), next_(o.next_) {}
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!shared_) return;
      std::lock_guard lock(shared_->mutex);
      if (--shared_->receivers == 0) {
        // Nobody can read the kept values any more; free them.
        shared_->head_seq = shared_->next_seq();
        shared_->ring.clear();
      }
    }

    // The next value, a lag notice, or Closed once the sender is gone and
    // everything sent has been received.
    boost::asio::awaitable<RecvResult<T>> recv() {
      for (;;) {
        std::uint64_t waiting_for;
        {
          std::lock_guard lock(shared_->mutex);
          if (auto r = try_take()) co_return std::move(*r);
          waiting_for = shared_->next_seq();
        }
        co_await park(waiting_for);
      }
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<Shared> s, std::uint64_t next) : shared_(std::move(s)), next_(next) {}

    // Caller holds the mutex.
    std::optional<RecvResult<T>> try_take() {
      Shared& s = *shared_;
      if (next_ < s.head_seq) {
        auto skipped = s.head_seq - next_;
        next_ = s.head_seq;
        return RecvResult<T>(Lagged{skipped});
      }
      if (next_ < s.next_seq()) return RecvResult<T>(s.ring[next_++ - s.head_seq]);
      if (s.closed) return RecvResult<T>(Closed{});
      return std::nullopt;
    }

    // Suspends until something is sent after `seq` or the channel closes;
    // checked under the lock so no wake-up is lost.
    boost::asio::awaitable<void> park(std::uint64_t seq) {
      // The receiver, and so the shared state, outlives the wait it is in.
      Shared* shared = shared_.get();
      co_await boost::asio::async_initiate<decltype(boost::asio::use_awaitable), void()>(
          [shared, seq](auto handler) {
            auto resume = [h = std::move(handler)]() mutable {
              auto ex = boost::asio::get_associated_executor(h);
              boost::asio::post(ex, std::move(h));
            };
            std::unique_lock lock(shared->mutex);
            if (shared->closed || shared->next_seq() != seq) {
              lock.unlock();
              resume();
              return;
            }
            shared->parked.emplace_back(std::move(resume));
          },
          boost::asio::use_awaitable);
    }

    std::shared_ptr<Shared> shared_;
    std::uint64_t next_;
  };

  explicit Broadcast(std::size_t capacity) : shared_(std::make_shared<Shared>(capacity)) {}
  ~Broadcast() {
    std::unique_lock lock(shared_->mutex);
    shared_->closed = true;
    shared_->wake_all(lock);
  }
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;

  void send(T value) {
    std::unique_lock lock(shared_->mutex);
    if (shared_->receivers == 0) return;
    shared_->ring.push_back(std::move(value));
    if (shared_->ring.size() > shared_->capacity) {
      shared_->ring.pop_front();
      ++shared_->head_seq;
    }
    shared_->wake_all(lock);
  }

  Receiver subscribe() {
    std::lock_guard lock(shared_->mutex);
    ++shared_->receivers;
    return Receiver(shared_, shared_->next_seq());
  }

  std::size_t receiver_count() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->receivers;
  }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace zq::utils
