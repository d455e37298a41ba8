// The asynchronous runtime: the server runtime (one io_context run by N
// threads, beside N I/O lanes of one thread each for connections, in
// runtime_lanes.h), the process-wide blocking pool for work that would stall
// it (database calls, git library calls, file walks, large reads), the
// process-wide pool for long work (child processes and network calls that
// may take minutes), and task spawning that logs a failure instead of ending
// the process. All functions are thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>

namespace zq::utils {

using boost::asio::awaitable;
using Executor = boost::asio::any_io_executor;

class Runtime {
 public:
  // threads == 0: one per core this process may use (at least two); as many lanes.
  explicit Runtime(unsigned threads = 0);
  ~Runtime();  // stops the runtime and joins its threads
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Executor executor() const;
  // Asks every thread to return; running tasks are abandoned at their next wait.
  void stop();
  // Blocks until stop() is called (or the runtime runs out of work after it).
  void wait();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Starts `task` on `ex`; an exception that escapes it is logged with `name`,
// never rethrown.
void spawn(const Executor& ex, awaitable<void> task, std::string name);

// Runs `work` on the blocking pool with nobody waiting for it (stopping a
// process that its owner gave up); counted by wait_blocking_idle. An
// exception it throws is logged with `name`.
void run_blocking_detached(std::function<void()> work, std::string name);

// True once nothing runs or waits on the blocking pool; false when `limit`
// passed first. Shutdown calls it before the runtime that work resumes on goes.
bool wait_blocking_idle(std::chrono::milliseconds limit);

// Which pool blocking work runs on. Every route's database calls wait on the
// blocking pool: work that can hold a thread for minutes (an install's git
// and npm runs, a download, a language model's run, a remote service's
// request) goes to the pool for long work, whose threads are its own.
enum class BlockingWork { calls, long_work };

namespace detail {
// How spawn reports a task's end: an exception is logged with `name`.
void log_task_end(std::exception_ptr e, const std::string& name);
awaitable<void> run_blocking_erased(std::function<void()> work, BlockingWork pool = BlockingWork::calls);
awaitable<void> run_blocking_stoppable_erased(std::function<void(std::stop_token)> work, BlockingWork pool);
void block_on_erased(awaitable<void> task);

template <class T>
awaitable<void> store_result(awaitable<T> task, std::optional<T>& out) {
  out.emplace(co_await std::move(task));
}
}  // namespace detail

// Runs `work` on the blocking pool (or `pool`) and resumes on the caller's
// executor with its result; an exception thrown by `work` is rethrown here.
template <class F>
awaitable<std::invoke_result_t<F>> run_blocking(F work, BlockingWork pool = BlockingWork::calls) {
  using R = std::invoke_result_t<F>;
  if constexpr (std::is_void_v<R>) {
    co_await detail::run_blocking_erased(std::move(work), pool);
  } else {
    std::optional<R> out;
    co_await detail::run_blocking_erased([&] { out.emplace(work()); }, pool);
    co_return std::move(*out);
  }
}

// run_blocking on the pool for long work.
template <class F>
awaitable<std::invoke_result_t<F>> run_long_blocking(F work) {
  return run_blocking(std::move(work), BlockingWork::long_work);
}

// As run_blocking, for work that can end early: the token `work` receives is
// stopped when the awaiting task is cancelled (its client went away, say).
// The task still waits for `work` to return.
template <class F>
awaitable<std::invoke_result_t<F, std::stop_token>> run_blocking_stoppable(F work,
                                                                          BlockingWork pool = BlockingWork::calls) {
  using R = std::invoke_result_t<F, std::stop_token>;
  if constexpr (std::is_void_v<R>) {
    co_await detail::run_blocking_stoppable_erased(std::move(work), pool);
  } else {
    std::optional<R> out;
    co_await detail::run_blocking_stoppable_erased([&](std::stop_token stop) { out.emplace(work(std::move(stop))); },
                                                   pool);
    co_return std::move(*out);
  }
}

// Runs `task` to completion on a private runtime from synchronous code (the
// process entry, tests); never call it from inside a runtime thread.
template <class T>
T block_on(awaitable<T> task) {
  if constexpr (std::is_void_v<T>) {
    detail::block_on_erased(std::move(task));
  } else {
    std::optional<T> out;
    detail::block_on_erased(detail::store_result(std::move(task), out));
    return std::move(*out);
  }
}

}  // namespace zq::utils
