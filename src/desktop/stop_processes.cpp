#include "desktop/stop_processes.h"

#include "utils/runtime.h"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

namespace zq::desktop {

namespace asio = boost::asio;

namespace {

using KillOutcome = services::container::ContainerResult<void>;
using KillChannel = asio::experimental::concurrent_channel<void(boost::system::error_code, KillOutcome)>;

asio::awaitable<void> kill_into(std::shared_ptr<services::container::ContainerService> containers,
                                std::shared_ptr<KillChannel> done) {
  auto outcome = co_await containers->kill_all_running_processes();
  done->try_send(boost::system::error_code{}, std::move(outcome));
}

}  // namespace

asio::awaitable<void> stop_running_processes(std::shared_ptr<services::container::ContainerService> containers,
                                             std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  const auto ex = co_await asio::this_coro::executor;
  // The kill may outlive the limit; it drops its outcome into the channel,
  // and as the container service's task the service's end waits for it.
  auto done = std::make_shared<KillChannel>(ex, 1);
  auto& tasks = containers->tasks();
  tasks.spawn(ex, kill_into(std::move(containers), done), "kill running processes");
  asio::steady_timer timer(ex, limit);
  auto first = co_await (done->async_receive(asio::use_awaitable) || timer.async_wait(asio::use_awaitable));
  if (first.index() == 1) {
    spdlog::error("Running processes not stopped within {} ms at shutdown", limit.count());
    co_return;
  }
  if (const auto& killed = std::get<0>(first); !killed)
    spdlog::error("Failed to kill running processes on shutdown: {}", killed.error().to_string());
}

}  // namespace zq::desktop
