// A cancellation token: copies share one state, any copy cancels it once, and
// any number of tasks await it. The orchestration cancels a run's token to ask
// its executor to stop gracefully; approval requests are withdrawn through it.
// Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>

#include "utils/async/latch.h"

namespace zq::utils {

class CancellationToken {
 public:
  CancellationToken() : latch_(std::make_shared<Latch>()) {}

  // Later calls do nothing.
  void cancel() const { latch_->open(); }
  bool is_cancelled() const { return latch_->is_open(); }
  // Completes once the token is cancelled (at once when it already is).
  boost::asio::awaitable<void> cancelled() const {
    auto latch = latch_;  // outlives the wait even when every other copy goes
    co_await latch->wait();
  }

 private:
  std::shared_ptr<Latch> latch_;
};

}  // namespace zq::utils
