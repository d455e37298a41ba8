// The driver of one OpenCode execution: a detached task that waits for the
// private server's address, then runs one session turn (a new or forked
// session, the prompt, an optional commit reminder) or one slash command,
// with the event listener beside it, and sends the run's exit result once,
// after its last line. It shares only the log writer, the exit signal and the
// cancellation token with the framework; it never stops the server itself.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "executors/agents/opencode/requests.h"
#include "executors/agents/opencode/slash_commands.h"
#include "executors/commit_reminder.h"
#include "executors/executor_error.h"
#include "executors/log_writer.h"
#include "executors/repo_context.h"
#include "executors/spawned_child.h"
#include "utils/async/cancellation_token.h"

namespace zq::executors {
class ExecutorApprovalService;
}

namespace zq::executors::agents::opencode {

struct RunConfig {
  std::string base_url;  // learnt from the server's output
  std::string directory;
  std::string prompt;
  std::string server_password;
  std::string models_cache_key;
  CommitReminder commit_reminder;
  RepoContext repo_context;
  std::string commit_language;
  std::optional<std::string> session_id;  // the session to fork; none: a new one
  std::optional<std::string> model;
  std::optional<std::string> variant;
  std::optional<std::string> agent;
  std::shared_ptr<ExecutorApprovalService> approvals;  // null under auto_approve
  bool auto_approve = false;
  bool plan_mode = false;
};

struct DriverTask {
  RunConfig config;
  std::optional<OpencodeSlashCommand> slash_command;
  std::shared_ptr<LogWriter> log;
  utils::CancellationToken cancel;
  ExitSignalSender exit;
  int server_stdout_fd = -1;  // owned by the task
};

// The whole run; ends by sending the exit result.
boost::asio::awaitable<void> run_driver(DriverTask task);

// One session turn: success also when cancelled.
boost::asio::awaitable<std::expected<void, ExecutorError>> run_session_inner(RunConfig config,
                                                                             std::shared_ptr<LogWriter> log,
                                                                             ServerEndpoint server,
                                                                             utils::CancellationToken cancel);

// One slash command: the executor's own reports, a compaction or a server command.
boost::asio::awaitable<std::expected<void, ExecutorError>> execute(RunConfig config, OpencodeSlashCommand command,
                                                                   std::shared_ptr<LogWriter> log,
                                                                   ServerEndpoint server,
                                                                   utils::CancellationToken cancel);

}  // namespace zq::executors::agents::opencode
