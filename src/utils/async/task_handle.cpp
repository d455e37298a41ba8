/*
 * Ties a task's end to a shared latch: the task is wrapped in a coroutine that opens the latch on
 * its way out, and each handle holds that same latch. Starting a task wraps it first and then
 * passes the wrapper to the runtime's spawn. A timed wait races the latch against a timer, and
 * losing that race leaves the task itself untouched.
 */
#include "utils/async/task_handle.h"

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
    // A reference is enough: the coroutine's done parameter keeps the latch alive until after this
    // local is destroyed.
    Latch& latch;
    ~Opener() { latch.open(); }
  } opener{*done};
  co_await std::move(task);
}

}  // namespace

std::pair<TaskHandle, awaitable<void>> TaskHandle::watched(awaitable<void> task) {
  auto done = std::make_shared<Latch>();
  return {TaskHandle(done), run_then_open(std::move(task), done)};
}

TaskHandle TaskHandle::finished() {
  auto done = std::make_shared<Latch>();
  done->open();
  return TaskHandle(std::move(done));
}

TaskHandle TaskHandle::spawn(const Executor& ex, awaitable<void> task, std::string name) {
  auto [handle, watching] = watched(std::move(task));
  utils::spawn(ex, std::move(watching), std::move(name));
  return handle;
}

namespace {

awaitable<bool> race_end_against_timer(std::shared_ptr<Latch> done, std::chrono::milliseconds limit) {
  using namespace boost::asio::experimental::awaitable_operators;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, limit);
  auto ended = done->wait();
  auto expired = timer.async_wait(boost::asio::use_awaitable);
  auto first = std::move(ended) || std::move(expired);
  auto which = co_await std::move(first);
  // The index names the winner: 0 is the latch, so the task ended; 1 is the timer, so the limit
  // passed first.
  co_return which.index() == 0;
}

}  // namespace

awaitable<bool> TaskHandle::wait_for(std::chrono::milliseconds limit) const {
  // An ended task answers true even with a limit of 0 ms, where the timer could otherwise win the
  // race.
  if (is_finished()) co_return true;
  // The loser's cancellation must not run beside the winner's completion: the
  // race runs on a strand of its own whatever executor the caller is on.
  const auto ex = co_await boost::asio::this_coro::executor;
  const auto strand = boost::asio::make_strand(ex);
  auto racing = boost::asio::co_spawn(strand, race_end_against_timer(done_, limit), boost::asio::use_awaitable);
  co_return co_await std::move(racing);
}

}  // namespace zq::utils
