#include "desktop/shutdown_signal.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <csignal>

#include <unistd.h>

namespace zq::desktop {

namespace {
std::atomic<bool> g_listening{false};
std::atomic<bool> g_requested{false};
}  // namespace

boost::asio::awaitable<void> shutdown_signal() {
  boost::asio::signal_set signals(co_await boost::asio::this_coro::executor);
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) spdlog::error("Failed to install Ctrl+C handler: {}", ec.message());
  signals.add(SIGTERM, ec);
  // A request that came before the listeners existed could not signal them.
  g_listening = !ec;
  if (g_requested) co_return;
  auto [wait_ec, signal] = co_await signals.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  g_listening = false;
  if (!wait_ec) {
    g_requested = true;
    spdlog::info("Received {}, shutting down", signal == SIGINT ? "SIGINT" : "SIGTERM");
  }
}

void request_shutdown() {
  g_requested = true;
  // Delivered to the listeners, which own SIGTERM while they wait.
  if (g_listening) ::kill(::getpid(), SIGTERM);
}

bool shutdown_requested() { return g_requested; }

}  // namespace zq::desktop
