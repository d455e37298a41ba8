// The per-run decider of Claude Code's control requests: tool-permission
// requests go to the approval service (or are allowed at once when the run
// has none), hook callbacks are answered by the security policy, automatic
// approval or the stop hook's check for uncommitted work. Every approval the
// service decides is also written into the run's log. Created by the
// protocol task, shared with the read task; read-only after creation, so
// safe to use from both.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "executors/agents/claude_code/permission.h"
#include "executors/commit_reminder.h"
#include "executors/executor_error.h"
#include "executors/log_writer.h"
#include "executors/repo_context.h"
#include "utils/async/cancellation_token.h"
#include "utils/json/value.h"
#include "utils/process/security.h"

namespace zq::executors {
class ExecutorApprovalService;
}

namespace zq::executors::agents::claude_code {

// What the spawn hands over for the client of its run.
struct ClientSettings {
  RepoContext repo_context;
  std::string commit_reminder_prompt;
  std::string locale;  // a language name such as "English"
  std::filesystem::path working_dir;
};

inline constexpr std::string_view kToolApprovalCallbackId = "tool_approval";
inline constexpr std::string_view kSecurityCheckCallbackId = "SECURITY_CHECK_CALLBACK_ID";
inline constexpr std::string_view kAutoApproveCallbackId = "AUTO_APPROVE_CALLBACK_ID";
inline constexpr std::string_view kStopGitCheckCallbackId = "STOP_GIT_CHECK_CALLBACK_ID";

class ClaudeAgentClient {
 public:
  // Without an approval service every tool is approved automatically.
  ClaudeAgentClient(std::shared_ptr<LogWriter> log_writer, std::shared_ptr<ExecutorApprovalService> approvals,
                    ClientSettings settings, utils::CancellationToken cancel);

  // A decision, or the approval's error ("executor approval request
  // cancelled" when the run is being stopped: no answer is due then).
  boost::asio::awaitable<std::expected<PermissionResult, ExecutorError>> on_can_use_tool(
      std::string tool_name, utils::json::Value input, std::optional<std::string> tool_use_id) const;
  boost::asio::awaitable<std::expected<PermissionResult, ExecutorError>> handle_approval(
      std::string tool_name, utils::json::Value input, std::string tool_use_id) const;
  // The hook output; the tool-use id is not used.
  boost::asio::awaitable<std::expected<utils::json::Value, ExecutorError>> on_hook_callback(
      std::string callback_id, utils::json::Value input, std::optional<std::string> tool_use_id) const;
  // The PreToolUse decision of the security policy for a hook input.
  utils::json::Value check_security_policy(const utils::json::Value& input) const;

  const std::shared_ptr<LogWriter>& log_writer() const { return log_writer_; }
  bool auto_approve() const { return approvals_ == nullptr; }

 private:
  boost::asio::awaitable<utils::json::Value> stop_git_check() const;

  RepoContext repo_context_;
  CommitReminder reminder_;  // asked for by the stop hook only when the run has the reminder on
  utils::SecurityPolicy policy_;
  std::shared_ptr<LogWriter> log_writer_;
  utils::CancellationToken cancel_;
  std::shared_ptr<ExecutorApprovalService> approvals_;
};

}  // namespace zq::executors::agents::claude_code
