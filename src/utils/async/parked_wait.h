// ParkedWait: the resumption of a suspended task, kept by whatever it waits
// on (a signal, a broadcast queue, a mutex) until that resumes it from any
// thread. Each one is registered with the execution context its task resumes
// on, and that context's shutdown drops it (the task is destroyed with the
// context's other pending work), so a resume that comes after its runtime
// is gone does nothing instead of posting onto freed memory. Who resumes
// and who drops is decided under the wait's own mutex, and a resume posts
// while holding it, so a context never goes while a post into it is half
// done. Thread-safe.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/query.hpp>
#include <boost/system/error_code.hpp>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace zq::utils {

class ParkedWait {
 public:
  // Nothing: drop the task without resuming it.
  using Resume = std::move_only_function<void(std::optional<boost::system::error_code>)>;

  // Parks `handler` (called with an error code when it takes one) to resume
  // on its associated executor. A cancellation slot of the handler is cleared
  // as it resumes or is dropped, so a later cancellation cannot reach it.
  template <class Handler>
  static std::shared_ptr<ParkedWait> park(Handler handler) {
    auto& context = boost::asio::query(boost::asio::get_associated_executor(handler), boost::asio::execution::context);
    auto wait = std::make_shared<ParkedWait>(resumer(std::move(handler)));
    enrol(context, wait);
    return wait;
  }

  explicit ParkedWait(Resume r) : resume_(std::move(r)) {}

  // Posts the task's resumption with `ec`; false when it was resumed or
  // dropped before.
  bool resume(boost::system::error_code ec = {});
  // Drops the task without resuming it; false when it was resumed or dropped before.
  bool drop();

 private:
  template <class Handler>
  static Resume resumer(Handler handler) {
    return [h = std::move(handler)](std::optional<boost::system::error_code> ec) mutable {
      auto slot = boost::asio::get_associated_cancellation_slot(h);
      if (!ec) {
        if (slot.is_connected()) slot.clear();
        return;  // h is destroyed with this function
      }
      auto ex = boost::asio::get_associated_executor(h);
      boost::asio::post(ex, [h = std::move(h), slot, ec = *ec]() mutable {
        if (slot.is_connected()) slot.clear();
        if constexpr (std::is_invocable_v<Handler&&, boost::system::error_code>) std::move(h)(ec);
        else std::move(h)();
      });
    };
  }
  static void enrol(boost::asio::execution_context& context, const std::shared_ptr<ParkedWait>& wait);

  std::mutex mutex_;
  std::optional<Resume> resume_;  // guarded by mutex_; empty once resumed or dropped
};

}  // namespace zq::utils
