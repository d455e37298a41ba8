#include "utils/task_handle.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zq::utils {

namespace {

// Opens the latch however the task ends, exceptions included.
awaitable<void> run_then_open(awaitable<void> task, std::shared_ptr<Latch> done) {
  struct Opener {
    Latch& latch;
    ~Opener() { latch.open(); }
  } opener{*done};
  co_await std::move(task);
}

}  // namespace

TaskHandle TaskHandle::spawn(const Executor& ex, awaitable<void> task, std::string name) {
  auto done = std::make_shared<Latch>();
  utils::spawn(ex, run_then_open(std::move(task), done), std::move(name));
  return TaskHandle(std::move(done));
}

awaitable<bool> TaskHandle::wait_for(std::chrono::milliseconds limit) const {
  using namespace boost::asio::experimental::awaitable_operators;
  if (is_finished()) co_return true;
  auto done = done_;  // the race may outlive this handle
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto ended = done->wait();
  auto expired = timer.async_wait(boost::asio::use_awaitable);
  auto first = std::move(ended) || std::move(expired);
  auto which = co_await std::move(first);
  co_return which.index() == 0;
}

}  // namespace zq::utils
