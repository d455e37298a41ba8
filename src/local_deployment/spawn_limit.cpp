#include "local_deployment/spawn_limit.h"

#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>

#include "utils/async/latch.h"

namespace zq::local_deployment {

namespace asio = boost::asio;
using services::container::ContainerError;

namespace {

// Where the spawn task leaves its result, unless the caller gave up first.
struct SpawnHandoff {
  std::mutex mutex;
  std::optional<SpawnResult> result;  // guarded by mutex
  bool gave_up = false;               // guarded by mutex
  utils::Latch arrived;
};

asio::awaitable<void> run_spawn(asio::awaitable<SpawnResult> spawning, std::shared_ptr<SpawnHandoff> handoff) {
  // A stop of the group reaches no wait of the spawn: the executor's child,
  // once started, is either handed over or stopped here.
  co_await asio::this_coro::reset_cancellation_state(asio::disable_cancellation());
  auto result = co_await std::move(spawning);
  std::optional<executors::SpawnedChild> late;
  {
    std::lock_guard lock(handoff->mutex);
    if (!handoff->gave_up) handoff->result.emplace(std::move(result));
    else if (result) late.emplace(std::move(*result));
  }
  if (!late) {
    handoff->arrived.open();
    co_return;
  }
  auto stopping = executors::stop_process_group(late->child);
  co_await std::move(stopping);
}

}  // namespace

asio::awaitable<std::expected<executors::SpawnedChild, ContainerError>> spawn_within(
    asio::awaitable<SpawnResult> spawning, std::chrono::milliseconds limit, const utils::Executor& ex,
    utils::TaskGroup& tasks) {
  using namespace asio::experimental::awaitable_operators;
  auto handoff = std::make_shared<SpawnHandoff>();
  // A stop that comes between this check and the spawn leaves the wait to its limit.
  if (tasks.is_stopped()) co_return std::unexpected(ContainerError::other("The container service is shutting down"));
  tasks.spawn(ex, run_spawn(std::move(spawning), handoff), "execution spawn");

  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  auto arrived = handoff->arrived.wait();
  auto expired = timer.async_wait(asio::use_awaitable);
  auto first = std::move(arrived) || std::move(expired);
  co_await std::move(first);

  std::optional<SpawnResult> result;
  {
    std::lock_guard lock(handoff->mutex);
    if (handoff->result) result = std::move(handoff->result);
    else handoff->gave_up = true;
  }
  if (!result) co_return std::unexpected(ContainerError::other("Timeout: process took more than 30 seconds to start"));
  if (!*result) co_return std::unexpected(ContainerError(std::move(result->error())));
  co_return std::move(**result);
}

}  // namespace zq::local_deployment
