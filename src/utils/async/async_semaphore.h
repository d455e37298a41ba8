// A counting semaphore for coroutines: `co_await s.acquire()` suspends the
// caller (never its thread) until one of the permits is free and returns a
// guard that gives it back. Waiters are served first come, first served, each
// resumed on its own executor; one whose runtime is gone is passed over.
// Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zq::utils {

class ParkedWait;

class AsyncSemaphore {
 public:
  class Permit {
   public:
    Permit() = default;
    Permit(Permit&& other) noexcept : sem_(std::exchange(other.sem_, nullptr)) {}
    Permit& operator=(Permit&& other) noexcept;
    Permit(const Permit&) = delete;
    Permit& operator=(const Permit&) = delete;
    ~Permit() { release(); }
    void release();

   private:
    friend class AsyncSemaphore;
    explicit Permit(AsyncSemaphore* sem) : sem_(sem) {}
    AsyncSemaphore* sem_ = nullptr;
  };

  explicit AsyncSemaphore(std::size_t permits) : free_(permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  boost::asio::awaitable<Permit> acquire();
  // A permit at once when one is free; nothing otherwise.
  std::optional<Permit> try_acquire();
  // Permits free now (for tests and diagnostics).
  std::size_t available();

 private:
  void give_back();

  // Guards the two fields below only, never held while a waiter runs.
  std::mutex state_;
  std::size_t free_;
  // Each entry resumes one suspended acquire(); handing a permit over keeps
  // `free_` as it is.
  std::deque<std::shared_ptr<ParkedWait>> waiters_;
};

}  // namespace zq::utils
