// The control-protocol conversation with one running Claude Code:
// `ProtocolPeer` writes every line to its standard input (one compact record
// per line, under one asynchronous lock, so lines of the protocol task, the
// read task and the request handler never interleave), and its read task
// copies every output line into the run's log, answers control requests
// through the run's ClaudeAgentClient one at a time, turns a cancellation
// into one interrupt and reports how the turn ended. Copies of a peer share
// the standard input, which closes when the last copy goes.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <utility>

#include "executors/agents/claude_code/agent_client.h"
#include "executors/agents/claude_code/control.h"
#include "executors/executor_error.h"
#include "executors/spawned_child.h"
#include "utils/async/async_mutex.h"
#include "utils/async/cancellation_token.h"
#include "utils/async/oneshot.h"
#include "utils/async/runtime.h"
#include "utils/json/value.h"
#include "utils/process/pipe_reader.h"
#include "utils/process/pipe_writer.h"

namespace zq::executors::agents::claude_code {

// How long the read task waits for an output line before it takes Claude
// Code for dead: `silence` until an interrupt was sent, then
// `silence_after_interrupt`.
struct SilenceLimits {
  std::chrono::milliseconds silence{std::chrono::seconds(300)};
  std::chrono::milliseconds silence_after_interrupt{std::chrono::seconds(30)};
};
// For tests: the limits of read tasks started from now on.
void set_silence_limits(SilenceLimits limits);
SilenceLimits silence_limits();

class ProtocolPeer {
 public:
  // Starts the read task on `ex` and returns at once; the receiver gets the
  // turn's outcome when the read task ends: Success for a `result` that is
  // not an error or for any ending after `cancel`, Failure otherwise.
  static std::pair<ProtocolPeer, utils::OneShotReceiver<ExecutorExitResult>> spawn(
      const utils::Executor& ex, utils::PipeWriter stdin_writer, utils::PipeReader stdout_reader,
      std::shared_ptr<const ClaudeAgentClient> client, utils::CancellationToken cancel);

  // One compact line; nothing waits for an answer.
  template <class Record>
  boost::asio::awaitable<std::expected<void, ExecutorError>> send_json(const Record& record) const {
    return send_line(utils::json::to_json(record));
  }
  boost::asio::awaitable<std::expected<void, ExecutorError>> initialize(std::optional<utils::json::Value> hooks) const;
  boost::asio::awaitable<std::expected<void, ExecutorError>> set_permission_mode(PermissionMode mode) const;
  boost::asio::awaitable<std::expected<void, ExecutorError>> interrupt() const;
  boost::asio::awaitable<std::expected<void, ExecutorError>> send_user_message(std::string prompt) const;

  // Answers one request through `send_json`; true when the answer could not
  // be written. A tool approval withdrawn by cancellation gets no answer.
  static boost::asio::awaitable<bool> handle_control_request(const ProtocolPeer& peer,
                                                             const ClaudeAgentClient& client,
                                                             std::string request_id, ControlRequestType request);

 private:
  struct Stdin {
    explicit Stdin(utils::PipeWriter w) : writer(std::move(w)) {}
    utils::AsyncMutex mutex;
    utils::PipeWriter writer;  // guarded by mutex
  };
  explicit ProtocolPeer(std::shared_ptr<Stdin> stdin_) : stdin_(std::move(stdin_)) {}
  boost::asio::awaitable<std::expected<void, ExecutorError>> send_line(std::string line) const;

  std::shared_ptr<Stdin> stdin_;
};

}  // namespace zq::executors::agents::claude_code
