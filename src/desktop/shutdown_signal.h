// Completes when the process receives SIGINT or SIGTERM, or when the window
// asks the backend to stop (quitting); from then on those signals are the
// backend's to handle. One waiter per process; the other functions are
// thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zq::desktop {

boost::asio::awaitable<void> shutdown_signal();

// Completes shutdown_signal's wait as a SIGTERM would, now or once it waits.
void request_shutdown();

// True once a signal or request_shutdown ended the wait (or asked to).
bool shutdown_requested();

}  // namespace zq::desktop
