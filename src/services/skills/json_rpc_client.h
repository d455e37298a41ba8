// The one client through which the application calls the skill host:
// JSON-RPC 2.0 lines over the child's standard streams (the shared line
// peer), a time limit per call and SkillError outcomes. Requests the host
// sends are dropped unanswered. Once the host's output has ended every call,
// waiting or new, fails at once with ProcessExited. Shared by reference;
// calls may run concurrently from any task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "services/skills/skill_error.h"
#include "utils/json/value.h"
#include "utils/pipe_reader.h"
#include "utils/pipe_writer.h"
#include "utils/runtime.h"

namespace zq::services::skills {

class JsonRpcClient {
 public:
  // Starts the reader on `ex` and returns at once.
  static std::shared_ptr<JsonRpcClient> start(const utils::Executor& ex, utils::PipeWriter stdin_writer,
                                              utils::PipeReader stdout_reader, SkillHostTiming timing = {});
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
