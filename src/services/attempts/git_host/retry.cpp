/*
 * Computes how long a failed host command waits before its next try, and provides the wait and the
 * warning that go with it. The retry loop asks for the delay, logs it, then sleeps on a timer of
 * its own executor.
 */
#include "services/attempts/git_host/retry.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <random>

namespace zq::services::git_host {
namespace {

double process_random_fraction() {
  // One generator serves the whole process, and drawing from it changes its state, so each draw
  // holds the lock.
  static std::mutex mutex;
  static std::mt19937_64 engine{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_real_distribution<double>(0.0, 1.0)(engine);
}

}  // namespace

Seconds RetryPolicy::delay_before(int retry) const {
  Seconds base = base_delay;
  // With a base of 1 s, retries 0, 1 and 2 start from 1, 2 and 4 s; a fraction of 0.5 makes the
  // last one 6 s.
  for (int i = 0; i < retry; ++i) base = std::min(base * 2, kMaxBaseDelay);
  const double fraction = random_fraction ? random_fraction() : process_random_fraction();
  return base + base * fraction;
}

boost::asio::awaitable<void> sleep_for(Seconds delay) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  timer.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay));
  co_await timer.async_wait(boost::asio::use_awaitable);
}

void log_retry(std::string_view host, Seconds delay, const GitHostError& e) {
  spdlog::warn("{} API call failed, retrying after {:.2f}s: {}", host, delay.count(), e.message());
}

}  // namespace zq::services::git_host
