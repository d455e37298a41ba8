// The one driver of the agents that speak the Agent Client Protocol on their
// standard streams (Gemini CLI, Qwen Code, Copilot CLI): it starts the agent
// and a session task that opens or resumes a protocol session, sends the
// prompt and the follow-up prompts (denial reasons, one commit reminder),
// writes every event as one log line and keeps the session's history.
// The session loop, the peer's reader, the client's handlers and the event
// pump share one strand of the runtime. A run's exit signal is Success unless
// a prompt of a run that was not cancelled failed, or the agent opened no
// session (its answers are then the run's log, `SetupRequired` where it asks
// for a sign-in); a run whose history store cannot be opened ends with
// no exit signal at all. A plain value, cheap to build per start; thread-safe
// to share read-only.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "executors/cmd_overrides.h"
#include "executors/command_build_error.h"
#include "executors/command_builder.h"
#include "executors/execution_env.h"
#include "executors/executor_error.h"
#include "executors/output_child.h"
#include "executors/spawned_child.h"

namespace zq::executors {
class ExecutorApprovalService;
}

namespace zq::executors::agents::acp {

struct AcpAgentHarness {
  std::string session_namespace = "gemini_sessions";  // the history's directory under ~/.zelqo
  std::optional<std::string> model;                   // selected after the session opened
  std::optional<std::string> mode;

  // "gemini_sessions", no model, no mode.
  static AcpAgentHarness create() { return {}; }
  static AcpAgentHarness with_session_namespace(std::string session_namespace) {
    return {std::move(session_namespace), std::nullopt, std::nullopt};
  }

  // Returns once the agent runs and its session task started. `approvals`
  // null: permission requests are approved without asking.
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> launch(
      std::filesystem::path current_dir, std::string prompt, CommandParts command, ExecutionEnv env,
      CmdOverrides overrides, std::shared_ptr<ExecutorApprovalService> approvals) const;
  // Continues the history of `session_id` (a run's reported session id) in
  // a new session under a fresh id.
  boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> launch_follow_up(
      std::filesystem::path current_dir, std::string prompt, CommandParts command, ExecutionEnv env,
      CmdOverrides overrides, std::shared_ptr<ExecutorApprovalService> approvals, std::string session_id) const;
};

// How an agent started without its standard output or input is reported.
MissingPipeTexts missing_pipe_texts();

// What the three executors do once their record gave a command builder and a
// prompt: build the command (its failure is the start's, nothing started),
// then launch, or launch the follow-up when `session_id` is given.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> launch_acp_agent(
    AcpAgentHarness harness, std::expected<CommandBuilder, CommandBuildError> builder, std::filesystem::path current_dir,
    std::string prompt, ExecutionEnv env, CmdOverrides overrides, std::shared_ptr<ExecutorApprovalService> approvals,
    std::optional<std::string> session_id);

}  // namespace zq::executors::agents::acp
