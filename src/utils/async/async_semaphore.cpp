/*
 * Hands out permits under a short lock and parks a coroutine when none is free. A returned permit
 * goes straight to the longest waiting coroutine that can still resume. It raises free_ only when
 * nobody waits, so a newcomer cannot slip in between.
 */
#include "utils/async/async_semaphore.h"

#include "utils/async/parked_wait.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zq::utils {

namespace asio = boost::asio;

AsyncSemaphore::Permit& AsyncSemaphore::Permit::operator=(Permit&& other) noexcept {
  if (this != &other) {
    // Gives back the permit held so far; overwriting sem_ alone would lose it for good.
    release();
    sem_ = std::exchange(other.sem_, nullptr);
  }
  return *this;
}

void AsyncSemaphore::Permit::release() {
  if (auto* s = std::exchange(sem_, nullptr)) s->give_back();
}

asio::awaitable<AsyncSemaphore::Permit> AsyncSemaphore::acquire() {
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [this](auto handler) {
        std::unique_lock lock(state_);
        if (free_ == 0) {
          waiters_.push_back(ParkedWait::park(std::move(handler)));
          return;
        }
        --free_;
        lock.unlock();
        // Posted rather than called, so the coroutine never resumes inside this function.
        asio::post(std::move(handler));
      },
      asio::use_awaitable);
  co_return Permit(this);
}

std::optional<AsyncSemaphore::Permit> AsyncSemaphore::try_acquire() {
  std::lock_guard lock(state_);
  if (free_ == 0) return std::nullopt;
  --free_;
  return Permit(this);
}

std::size_t AsyncSemaphore::available() {
  std::lock_guard lock(state_);
  return free_;
}

void AsyncSemaphore::give_back() {
  // A waiter dropped with its runtime cannot take the permit: the next one does.
  for (;;) {
    std::unique_lock lock(state_);
    if (waiters_.empty()) {
      ++free_;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    // Unlocked before resuming, so a coroutine that uses the semaphore again at once does not meet
    // a held state_.
    lock.unlock();
    if (next->resume()) return;
  }
}

}  // namespace zq::utils
