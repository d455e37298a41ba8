/*
 * Stops running processes at shutdown by spawning one or two stop tasks and collecting their
 * outcomes from a channel, raced against a timer. Each task that completes sends one outcome, an
 * error text or none, and the waiter counts them down. The tasks share ownership of the channel,
 * so one that finishes after the waiter has left can still send.
 */
#include "desktop/stop_processes.h"

#include "utils/async/runtime.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

namespace zq::desktop {

namespace asio = boost::asio;

namespace {

// The error text of one of the two stops, or none.
using StopProcessesOutcome = std::optional<std::string>;
using StopProcessesChannel =
    asio::experimental::concurrent_channel<void(boost::system::error_code, StopProcessesOutcome)>;

asio::awaitable<void> kill_into(std::shared_ptr<services::container::ContainerService> containers,
                                std::shared_ptr<StopProcessesChannel> done) {
  auto outcome = co_await containers->kill_all_running_processes();
  StopProcessesOutcome error;
  if (!outcome) error = "Failed to kill running processes on shutdown: " + outcome.error().to_string();
  // The channel buffers two outcomes, one for each possible task, so try_send needs no receiver
  // waiting.
  done->try_send(boost::system::error_code{}, std::move(error));
}

// The outcome sent is always empty; its arrival is what lets the waiter count this stop as done.
asio::awaitable<void> stop_processes_agents_into(std::shared_ptr<services::ai_agent::AiAgentDispatcher> agents,
                                                 std::shared_ptr<StopProcessesChannel> done) {
  auto stopping = agents->stop_running_agents();
  co_await std::move(stopping);
  done->try_send(boost::system::error_code{}, StopProcessesOutcome{});
}

}  // namespace

asio::awaitable<void> stop_running_processes(std::shared_ptr<services::container::ContainerService> containers,
                                             std::shared_ptr<services::ai_agent::AiAgentDispatcher> agents,
                                             std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto ex = co_await asio::this_coro::executor;
  // Both stops run at once and may outlive the limit; each drops its outcome
  // into the channel, and as the container service's tasks the service's end
  // waits for them.
  auto done = std::make_shared<StopProcessesChannel>(ex, 2);
  // Taken before `containers` is moved into the kill task, which leaves the pointer here null.
  auto& tasks = containers->tasks();
  int pending = 1;
  tasks.spawn(ex, kill_into(std::move(containers), done), "kill running processes");
  if (agents) {
    tasks.spawn(ex, stop_processes_agents_into(std::move(agents), done), "stop running assistant agents");
    ++pending;
  }
  // One timer serves all rounds, so the limit covers both stops together: with 5000 ms, a kill
  // that takes 3000 leaves 2000 for the agents.
  asio::steady_timer timer(ex, limit);
  for (; pending > 0; --pending) {
    auto first = co_await (done->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
    // Index 1 means the timer won; index 0 holds an outcome.
    if (first.index() == 1) {
      spdlog::error("Running processes not stopped within {} ms at shutdown", limit.count());
      co_return;
    }
    if (const auto& error = std::get<0>(first)) spdlog::error("{}", *error);
  }
}

}  // namespace zq::desktop
