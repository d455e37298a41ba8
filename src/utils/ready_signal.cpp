#include "utils/ready_signal.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>
#include <utility>

namespace zq::utils {

namespace asio = boost::asio;
using boost::system::error_code;

struct ReadySignal::Waiter {
  std::uint64_t id;
  std::move_only_function<void(error_code)> resume;
};

namespace {

// Resumes the waiter on its own executor; its cancellation slot is released
// first so that a later cancellation cannot reach a finished wait.
template <class Handler>
std::move_only_function<void(error_code)> resumer(Handler handler) {
  return [h = std::move(handler)](error_code ec) mutable {
    auto slot = asio::get_associated_cancellation_slot(h);
    auto ex = asio::get_associated_executor(h);
    asio::post(ex, [h = std::move(h), slot, ec]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move(h)(ec);
    });
  };
}

}  // namespace

bool ReadySignal::raise() {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    if (raised_) return false;
    raised_ = true;
    woken.swap(waiters_);
  }
  for (auto& w : woken) w->resume({});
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
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(mutex_);
        if (raised_) {
          lock.unlock();
          resumer(std::move(handler))({});
          return;
        }
        auto waiter = std::make_shared<Waiter>(Waiter{next_id_++, resumer(std::move(handler))});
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
              if (it == waiters_.end()) return;
              mine = std::move(*it);
              waiters_.erase(it);
            }
            mine->resume(asio::error::operation_aborted);
          });
        }
      },
      asio::use_awaitable);
}

}  // namespace zq::utils
