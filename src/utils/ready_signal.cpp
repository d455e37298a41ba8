#include "utils/ready_signal.h"

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;
using boost::system::error_code;

namespace {

// The resume of a parked wait, taken once: by raise() or a cancellation
// (the wait completes), or by the shutdown of the execution context the wait
// would resume on (the wait is dropped with the context's own pending work).
// Its own mutex, because the shutdown does not know the signal.
struct ParkedWait {
  using Resume = std::move_only_function<void(std::optional<error_code>)>;  // nothing: drop
  explicit ParkedWait(Resume r) : resume(std::move(r)) {}

  std::optional<Resume> take() {
    std::lock_guard lock(mutex);
    return std::exchange(resume, std::nullopt);
  }
  void complete(error_code ec) {
    if (auto r = take()) (*r)(ec);
  }

  std::mutex mutex;
  std::optional<Resume> resume;  // guarded by mutex
};

// The parked waits of one execution context. A runtime destroyed while tasks
// still wait on signals that outlive it (a watcher thread's, a channel whose
// other end lives on) must not be resumed by a later raise(): at the
// context's shutdown every such wait is dropped, which destroys the task as
// the context destroys its other pending work.
class ParkedWaits final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;  // NOLINT(readability-identifier-naming): asio's name
  explicit ParkedWaits(asio::execution_context& ctx) : service(ctx) {}

  void add(const std::shared_ptr<ParkedWait>& w) {
    std::lock_guard lock(mutex_);
    if (waiters_.size() >= sweep_at_) {
      std::erase_if(waiters_, [](const auto& p) { return p.expired(); });
      sweep_at_ = std::max<std::size_t>(64, waiters_.size() * 2);
    }
    waiters_.push_back(w);
  }

 private:
  void shutdown() override {
    std::vector<std::weak_ptr<ParkedWait>> parked;
    {
      std::lock_guard lock(mutex_);
      parked.swap(waiters_);
    }
    // Outside the lock: dropping a task runs its destructors.
    for (auto& p : parked)
      if (auto w = p.lock())
        if (auto r = w->take()) (*r)(std::nullopt);
  }

  std::mutex mutex_;
  std::vector<std::weak_ptr<ParkedWait>> waiters_;  // guarded by mutex_
  std::size_t sweep_at_ = 64;
};

// Resumes the waiter on its own executor; its cancellation slot is released
// first so that a later cancellation cannot reach a finished wait.
template <class Handler>
ParkedWait::Resume resumer(Handler handler) {
  return [h = std::move(handler)](std::optional<error_code> ec) mutable {
    auto slot = asio::get_associated_cancellation_slot(h);
    if (!ec) {
      if (slot.is_connected()) slot.clear();
      return;  // h is destroyed with this function
    }
    auto ex = asio::get_associated_executor(h);
    asio::post(ex, [h = std::move(h), slot, ec = *ec]() mutable {
      if (slot.is_connected()) slot.clear();
      std::move(h)(ec);
    });
  };
}

}  // namespace

struct ReadySignal::Waiter : ParkedWait {
  Waiter(std::uint64_t i, Resume r) : ParkedWait(std::move(r)), id(i) {}
  const std::uint64_t id;
};

bool ReadySignal::raise() {
  std::vector<std::shared_ptr<Waiter>> woken;
  {
    std::lock_guard lock(mutex_);
    if (raised_) return false;
    raised_ = true;
    woken.swap(waiters_);
  }
  for (auto& w : woken) w->complete({});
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
          resumer(std::move(handler))(error_code{});
          return;
        }
        auto& context = asio::query(asio::get_associated_executor(handler), asio::execution::context);
        auto waiter = std::make_shared<Waiter>(next_id_++, resumer(std::move(handler)));
        waiters_.push_back(waiter);
        asio::use_service<ParkedWaits>(context).add(waiter);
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
            mine->complete(asio::error::operation_aborted);
          });
        }
      },
      asio::use_awaitable);
}

}  // namespace zq::utils
