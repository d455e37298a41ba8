#include "utils/task_handle.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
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

// True when the latch opens within `limit`; the race may outlive its handle.
awaitable<bool> ended_within(std::shared_ptr<Latch> done, std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto ended = done->wait();
  auto expired = timer.async_wait(boost::asio::use_awaitable);
  auto first = std::move(ended) || std::move(expired);
  auto which = co_await std::move(first);
  co_return which.index() == 0;
}

}  // namespace

TaskHandle TaskHandle::spawn(const Executor& ex, awaitable<void> task, std::string name) {
  auto done = std::make_shared<Latch>();
  utils::spawn(ex, run_then_open(std::move(task), done), std::move(name));
  return TaskHandle(std::move(done));
}

awaitable<bool> TaskHandle::wait_for(std::chrono::milliseconds limit) const {
  if (is_finished()) co_return true;
  // The race cancels its loser from the winner's completion; on a strand that
  // never runs beside the loser's own completion on a multi-threaded runtime.
  const auto strand = boost::asio::make_strand(co_await boost::asio::this_coro::executor);
  auto racing = boost::asio::co_spawn(strand, ended_within(done_, limit), boost::asio::use_awaitable);
  co_return co_await std::move(racing);
}

}  // namespace zq::utils
