// A skill-host client for tests: answers, fails, or never answers (then
// fails when the call's limit passes, as the real client does), and records
// every call. A test may hold calls back until it lets them go. Thread-safe.
#pragma once

#include "services/skills/rpc_client.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zq::test {

class FakeRpcClient final : public services::skills::RpcClient {
 public:
  enum class Mode { answer, fail, never };
  explicit FakeRpcClient(Mode mode = Mode::answer) : mode_(mode) {}

  struct Call {
    std::string method;
    nlohmann::ordered_json params;
  };
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // While held, a call waits (off the runtime's threads' work) before answering.
  void hold(bool on) { held_ = on; }

  boost::asio::awaitable<std::expected<nlohmann::ordered_json, std::string>> call(
      std::string method, nlohmann::ordered_json params, std::chrono::milliseconds limit) override {
    {
      std::lock_guard lock(mutex_);
      calls_.push_back({method, params});
    }
    boost::asio::steady_timer wait(co_await boost::asio::this_coro::executor);
    while (held_) {
      wait.expires_after(std::chrono::milliseconds(5));
      co_await wait.async_wait(boost::asio::use_awaitable);
    }
    if (mode_ == Mode::fail) co_return std::unexpected(std::string("skill host exited"));
    if (mode_ == Mode::never) {
      wait.expires_after(limit);
      co_await wait.async_wait(boost::asio::use_awaitable);
      co_return std::unexpected("request timed out after " + std::to_string(limit.count()) + "ms");
    }
    co_return nlohmann::ordered_json{{"ok", true}};
  }

 private:
  const Mode mode_;
  std::atomic<bool> held_{false};
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace zq::test
