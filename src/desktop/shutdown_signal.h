// Completes when the process receives SIGINT or SIGTERM; from then on those
// signals are the backend's to handle. One waiter per process.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zq::desktop {

boost::asio::awaitable<void> shutdown_signal();

}  // namespace zq::desktop
