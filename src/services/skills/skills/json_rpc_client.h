// The one client through which the application calls the skill host:
// JSON-RPC 2.0 lines over the child's standard streams (the shared line
// peer), a time limit per call and SkillError outcomes. Requests and
// notifications the host sends go to the client's handler, each in a task of
// its own, and a request gets the handler's answer; without a handler they
// are dropped unanswered. Once the host's output has ended every call,
// waiting or new, fails at once with ProcessExited. Shared by reference;
// calls may run concurrently from any task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "services/skills/skills/skill_error.h"
#include "utils/async/runtime.h"
#include "utils/json/value.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/pipe_writer.h"

namespace zq::services::skills {

// The answer to one of the host's requests: its result, or a JSON-RPC error
// object ({"code", "message"}).
using HostRequestAnswer = std::expected<utils::json::Value, utils::json::Value>;
// Serves the host's requests: the method and its params (an empty object
// when the host sent none). A handler that throws answers the result
// "handler panicked".
using JsonRpcHandler =
    std::function<boost::asio::awaitable<HostRequestAnswer>(std::string method, utils::json::Value params)>;

class JsonRpcClient {
 public:
  // Starts the reader on `ex` and returns at once.
  static std::shared_ptr<JsonRpcClient> start(const utils::Executor& ex, utils::PipeWriter stdin_writer,
                                              utils::PipeReader stdout_reader, SkillHostTiming timing = {},
                                              JsonRpcHandler handler = {});
  ~JsonRpcClient();

  // The answer's `result` (null when it has none), or the failure. `timeout_ms`
  // is the nominal limit, as the time-out text shows it.
  boost::asio::awaitable<std::expected<utils::json::Value, SkillError>> call(std::string method,
                                                                             utils::json::Value params,
                                                                             std::uint64_t timeout_ms);

  struct State;  // opaque outside the client's file
  explicit JsonRpcClient(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

}  // namespace zq::services::skills
