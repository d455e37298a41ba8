/*
 * Lets coroutines wait for a flag that other threads raise. A wait that finds the flag down parks
 * its handler in waiters_ under mutex_. It is taken out either by raise(), which empties the whole
 * list, or by its own cancellation, which erases one entry; whichever does so resumes it after
 * unlocking.
 */
#include "utils/async/ready_signal.h"

#include "utils/async/parked_wait.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;
using boost::system::error_code;

struct ReadySignal::Waiter {
  Waiter(std::uint64_t i, std::shared_ptr<ParkedWait> w) : id(i), wait(std::move(w)) {}
  const std::uint64_t id;
  const std::shared_ptr<ParkedWait> wait;  // dropped at the shutdown of the context it resumes on
};

bool ReadySignal::raise() {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    if (raised_) return false;
    raised_ = true;
    // Swapped out under the same lock that sets the flag, so a wait either sees the flag up or is
    // in this batch.
    woken.swap(waiters_);
  }
  for (auto& w : woken) w->wait->resume();
  return true;
}

bool ReadySignal::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(raised_, false);
}

bool ReadySignal::is_raised() const {
  std::lock_guard lock(mutex_);
  return raised_;
}

asio::awaitable<void> ReadySignal::wait() {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void(error_code)>(
      [this](auto handler) {
        // Read before the handler is moved into park() below.
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (raised_) {
          lock.unlock();
          ParkedWait::park(std::move(handler))->resume();
          return;
        }
        // The lock is held since the flag check: a raise() between the check and push_back would
        // miss this waiter.
        auto waiter = std::make_shared<Waiter>(next_id_++, ParkedWait::park(std::move(handler)));
        waiters_.push_back(waiter);
        if (slot.is_connected()) {
          // Runs on the cancelling thread, possibly while raise() runs elsewhere:
          // whoever takes the waiter out of the list completes it.
          slot.assign([this, id = waiter->id](asio::cancellation_type) {
            std::shared_ptr<Waiter> mine;
            {
              std::lock_guard lock(mutex_);
              auto it = std::find_if(waiters_.begin(), waiters_.end(),
                                     [&](const auto& w) { return w->id == id; });
              // raise() got here first: with ids 4 and 5 parked it empties the list, so cancelling
              // 5 finds nothing and that wait ends without an error.
              if (it == waiters_.end()) return;
              mine = std::move(*it);
              waiters_.erase(it);
            }
            mine->wait->resume(asio::error::operation_aborted);
          });
        }
      },
      asio::use_awaitable);
}

}  // namespace zq::utils
