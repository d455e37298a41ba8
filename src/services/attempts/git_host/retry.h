// The retry policy every provider operation runs its host command under:
// up to three retries with exponential back-off and jitter, waiting on a
// timer of the caller's executor so that no thread is held. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <string_view>
#include <utility>

#include "services/attempts/git_host/error.h"

namespace zq::services::git_host {

using Seconds = std::chrono::duration<double>;

struct RetryPolicy {
  static constexpr int kMaxRetries = 3;
  static constexpr Seconds kMaxBaseDelay{30.0};

  Seconds base_delay{1.0};
  // Uniform in [0, 1); empty means the process's own generator.
  std::function<double()> random_fraction;

  // The wait before retry `retry` (0-based): the base delay doubled per retry,
  // capped, plus a random fraction of it.
  Seconds delay_before(int retry) const;
};

boost::asio::awaitable<void> sleep_for(Seconds delay);
void log_retry(std::string_view host, Seconds delay, const GitHostError& e);

// Runs `attempt` (an awaitable-returning callable yielding HostResult<T>) until
// it succeeds, fails in a way not worth retrying, or the retries are spent.
// `host` names the provider in the warning ("GitHub", "Azure DevOps").
template <class T, class F>
boost::asio::awaitable<HostResult<T>> with_retry(RetryPolicy policy, std::string_view host, F attempt) {
  for (int retry = 0;; ++retry) {
    auto op = attempt();
    HostResult<T> result = co_await std::move(op);
    if (result || !result.error().is_retryable() || retry >= RetryPolicy::kMaxRetries) co_return result;
    const Seconds delay = policy.delay_before(retry);
    log_retry(host, delay, result.error());
    auto wait = sleep_for(delay);
    co_await std::move(wait);
  }
}

}  // namespace zq::services::git_host
