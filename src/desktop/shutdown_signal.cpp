#include "desktop/shutdown_signal.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <spdlog/spdlog.h>

#include <csignal>

namespace zq::desktop {

boost::asio::awaitable<void> shutdown_signal() {
  boost::asio::signal_set signals(co_await boost::asio::this_coro::executor);
  boost::system::error_code ec;
  signals.add(SIGINT, ec);
  if (ec) spdlog::error("Failed to install Ctrl+C handler: {}", ec.message());
  signals.add(SIGTERM, ec);
  auto [wait_ec, signal] = co_await signals.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!wait_ec) spdlog::info("Received {}, shutting down", signal == SIGINT ? "SIGINT" : "SIGTERM");
}

}  // namespace zq::desktop
