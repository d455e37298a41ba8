#include "utils/runtime.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;

namespace {

asio::thread_pool& blocking_pool() {
  // Sized for blocking calls, not CPU work: most of them wait on disk or git.
  static asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency() * 2));
  return pool;
}

}  // namespace

struct Runtime::Impl {
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>()) {
  if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < threads; ++i) impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

Runtime::~Runtime() {
  stop();
  wait();
}

Executor Runtime::executor() const { return impl_->io.get_executor(); }

void Runtime::stop() {
  impl_->guard.reset();
  impl_->io.stop();
}

void Runtime::wait() {
  for (auto& t : impl_->threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void spawn(const Executor& ex, awaitable<void> task, std::string name) {
  asio::co_spawn(ex, std::move(task), [name = std::move(name)](std::exception_ptr e) {
    if (!e) return;
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      spdlog::error("task {} failed: {}", name, ex.what());
    } catch (...) {
      spdlog::error("task {} failed with an unknown error", name);
    }
  });
}

namespace detail {

awaitable<void> run_blocking_erased(std::function<void()> work) {
  co_await asio::co_spawn(
      blocking_pool(), [&work]() -> awaitable<void> { work(); co_return; }, asio::use_awaitable);
}

void block_on_erased(awaitable<void> task) {
  asio::io_context io;
  auto done = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  done.get();
}

}  // namespace detail

}  // namespace zq::utils
