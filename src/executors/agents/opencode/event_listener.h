// The listener of one session's server-sent events: it logs every event of
// the session as an sdk_event line, tells the driver when the session went
// idle or failed, answers the server's permission requests through the
// approval service (each in a task of its own), holds the first tool back
// until the plan is approved in plan mode, and reports token usage. It
// reconnects after the last event id it saw. One task per run, its steps on
// one strand; stopping it ends it at whichever wait it is in, while permission
// answers already started run on.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "executors/agents/opencode/control.h"
#include "executors/agents/opencode/model_context_cache.h"
#include "executors/agents/opencode/requests.h"
#include "executors/executor_error.h"
#include "executors/log_writer.h"
#include "utils/async/cancellation_token.h"
#include "utils/async/runtime.h"
#include "utils/net/async_http.h"

namespace zq::executors {
class ExecutorApprovalService;
}

namespace zq::executors::agents::opencode {

struct EventListenerConfig {
  ServerEndpoint server;
  std::string session_id;
  std::string models_cache_key;
  std::shared_ptr<LogWriter> log_writer;
  ControlSender control_tx;
  utils::CancellationToken cancel;  // the run's: the listener stops when it fires
  std::shared_ptr<ExecutorApprovalService> approvals;  // null: every request approved
  bool auto_approve = false;
  bool plan_mode = false;
};

// GET /event; a status outside 2xx is "OpenCode event stream failed: HTTP <status> <body>".
boost::asio::awaitable<std::expected<utils::async_http::Reply, ExecutorError>> connect_event_stream(
    ServerEndpoint server, std::optional<std::string> last_event_id);

// The listener started on `first` (an open stream); owned by the driver.
class EventListener {
 public:
  struct State;
  explicit EventListener(std::shared_ptr<State> state) : state_(std::move(state)) {}
  // Ends the listener at its current wait and returns once it has let go of
  // the stream and the control sender.
  boost::asio::awaitable<void> stop();

 private:
  std::shared_ptr<State> state_;
};

EventListener spawn_event_listener(const utils::Executor& ex, EventListenerConfig config,
                                   utils::async_http::Reply first);

// The server's models with a context window: (provider id, model id) -> size;
// nothing when the list cannot be had (logged at debug level).
boost::asio::awaitable<std::optional<ModelContextCache::Windows>> fetch_model_context_windows(ServerEndpoint server);

}  // namespace zq::executors::agents::opencode
