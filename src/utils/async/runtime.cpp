#include "utils/async/runtime.h"

#include "utils/async/blocking_pool.h"
#include "utils/async/runtime_lanes.h"
#include "utils/async/usable_cores.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace zq::utils {

namespace asio = boost::asio;

namespace {

BlockingPool& blocking_pool(BlockingWork which) {
  // Sized for blocking calls, not CPU work: most of them wait on disk or git.
  // Never destroyed: a runtime still running at exit may hand them work after
  // static destructors have run.
  static auto* const calls = new BlockingPool(std::max(4u, usable_cores() * 2));
  // Long work mostly waits on a child or the network; its bound only stops a
  // burst of it from starting threads without end (more queues).
  static auto* const long_work = new BlockingPool(std::max(8u, usable_cores() * 2));
  return which == BlockingWork::long_work ? *long_work : *calls;
}

// Work handed to the blocking pool and not yet returned.
struct BlockingCount {
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;
};

std::shared_ptr<BlockingCount> blocking_count() {
  static const auto count = std::make_shared<BlockingCount>();
  return count;
}

struct Counted {
  std::shared_ptr<BlockingCount> count;
  explicit Counted(std::shared_ptr<BlockingCount> c) : count(std::move(c)) {
    std::lock_guard lock(count->mutex);
    ++count->running;
  }
  ~Counted() {
    std::lock_guard lock(count->mutex);
    if (--count->running == 0) count->idle.notify_all();
  }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
};

// How long a runtime's end waits for the blocking work that resumes on it.
constexpr auto kHandoffLimit = std::chrono::seconds(60);

// The blocking work whose completion goes to one execution context and has
// not been handed over yet. The context's shutdown (a runtime's end, after
// its threads have returned) waits for it, so that no pool thread posts
// into a context that is gone; a completion handed over then is destroyed
// with the context's other pending work.
class BlockingHandoffs final : public asio::execution_context::service {
 public:
  inline static asio::execution_context::id id;  // NOLINT(readability-identifier-naming): asio's name
  explicit BlockingHandoffs(asio::execution_context& ctx) : service(ctx) {}
  const std::shared_ptr<BlockingCount>& count() const { return count_; }

 private:
  void shutdown() override {
    std::unique_lock lock(count_->mutex);
    if (!count_->idle.wait_for(lock, kHandoffLimit, [&] { return count_->running == 0; }))
      spdlog::error("{} blocking calls still running as their runtime ends", count_->running);
  }
  const std::shared_ptr<BlockingCount> count_ = std::make_shared<BlockingCount>();
};

}  // namespace

void run_blocking_detached(std::function<void()> work, std::string name) {
  auto counted = std::make_shared<Counted>(blocking_count());
  blocking_pool(BlockingWork::calls).post([work = std::move(work), name = std::move(name), counted = std::move(counted)] {
    try {
      work();
    } catch (...) {
      detail::log_task_end(std::current_exception(), name);
    }
  });
}

bool wait_blocking_idle(std::chrono::milliseconds limit) {
  auto count = blocking_count();
  std::unique_lock lock(count->mutex);
  return count->idle.wait_for(lock, limit, [&] { return count->running == 0; });
}

struct Runtime::Impl {
  explicit Impl(unsigned threads) : lanes(threads) { lanes.serve_for(io); }
  IoLanes lanes;  // outlives io: what io's queued work holds of a lane goes first
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
  std::vector<std::thread> threads;
};

Runtime::Runtime(unsigned threads) {
  if (threads == 0) threads = std::max(2u, usable_cores());
  impl_ = std::make_unique<Impl>(threads);
  for (unsigned i = 0; i < threads; ++i) impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
}

Runtime::~Runtime() {
  stop();
  wait();
  impl_->lanes.shutdown();
}

Executor Runtime::executor() const { return impl_->io.get_executor(); }

void Runtime::stop() {
  impl_->guard.reset();
  impl_->io.stop();
  impl_->lanes.stop();
}

void Runtime::wait() {
  for (auto& t : impl_->threads)
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
  impl_->lanes.join();
}

void spawn(const Executor& ex, awaitable<void> task, std::string name) {
  asio::co_spawn(ex, std::move(task),
                 [name = std::move(name)](std::exception_ptr e) { detail::log_task_end(e, name); });
}

namespace detail {

void log_task_end(std::exception_ptr e, const std::string& name) {
  if (!e) return;
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    spdlog::error("task {} failed: {}", name, ex.what());
  } catch (...) {
    spdlog::error("task {} failed with an unknown error", name);
  }
}

awaitable<void> run_blocking_erased(std::function<void()> work, BlockingWork which) {
  // Counted until the caller has resumed, so that idle also means no
  // completion is still on its way to a runtime.
  Counted caller(blocking_count());
  std::exception_ptr failure;
  // No cancellation reaches the pool: the work cannot be interrupted, and the
  // caller waits for it either way.
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [&work, &failure, which](auto handler) {
        // The pool thread holds the caller's executor until it has handed the
        // completion over, which may be after the caller resumed: counted
        // apart, process-wide and for the caller's context, so that neither
        // idle nor that context's end comes while a pool thread touches it.
        auto& context = asio::query(asio::get_associated_executor(handler), asio::execution::context);
        struct Handing {
          Handing(std::shared_ptr<BlockingCount> all, std::shared_ptr<BlockingCount> own)
              : process_wide(std::move(all)), for_context(std::move(own)) {}
          Counted process_wide;
          Counted for_context;
        };
        auto handing =
            std::make_shared<Handing>(blocking_count(), asio::use_service<BlockingHandoffs>(context).count());
        blocking_pool(which).post([&work, &failure, held = std::move(handler), handing = std::move(handing)]() mutable {
          try {
            work();
          } catch (...) {
            failure = std::current_exception();
          }
          {
            auto handler = std::move(held);
            auto ex = asio::get_associated_executor(handler);
            asio::dispatch(ex, std::move(handler));
          }
          handing.reset();
        });
      },
      asio::use_awaitable);
  if (failure) std::rethrow_exception(failure);
}

awaitable<void> run_blocking_stoppable_erased(std::function<void(std::stop_token)> work, BlockingWork which) {
  std::stop_source stop;
  auto slot = (co_await asio::this_coro::cancellation_state).slot();
  // Cleared before `stop` goes, should the work throw.
  struct Clear {
    asio::cancellation_slot slot;
    ~Clear() {
      if (slot.is_connected()) slot.clear();
    }
  } clear{slot};
  if (slot.is_connected()) slot.assign([&stop](asio::cancellation_type) { stop.request_stop(); });
  co_await run_blocking_erased([&] { work(stop.get_token()); }, which);
}

void block_on_erased(awaitable<void> task) {
  asio::io_context io;
  auto done = asio::co_spawn(io, std::move(task), asio::use_future);
  io.run();
  done.get();
}

}  // namespace detail

}  // namespace zq::utils
