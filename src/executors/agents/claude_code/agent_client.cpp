/*
 * Builds the hook table a Claude Code run is started with and answers the requests that come back
 * during the run. The table ties tool-name patterns to callback ids, and `on_hook_callback`
 * chooses its answer by those same ids, so both sides must change together. A hook answer of "ask"
 * leads to a permission request, which `on_can_use_tool` either allows at once or passes to the
 * approval service through `handle_approval`. The service's decision is written to the log before
 * it is returned.
 */
#include "executors/agents/claude_code/agent_client.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "executors/agents/claude_code/claude_json.h"
#include "executors/agents/claude_code/config.h"
#include "executors/approvals/executor_approval_service.h"

namespace zq::executors::agents::claude_code {

namespace {

using nlohmann::ordered_json;
using utils::json::Value;

// The user's reason is appended directly, so the trailing space is needed; without a reason the
// message simply ends there.
constexpr std::string_view kUserDeniedText =
    "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if it was a file edit, the "
    "new_string was NOT written to the file). To tell you how to proceed, the user said: ";

// Without a matcher the key is left out rather than set to null, as for the stop hook, which
// concerns no tool. The ordered JSON type keeps keys in insertion order.
ordered_json hook_table_entry(std::optional<std::string_view> matcher, std::string_view callback_id) {
  ordered_json entry = ordered_json::object();
  if (matcher) entry["matcher"] = *matcher;
  entry["hookCallbackIds"] = ordered_json::array({callback_id});
  return entry;
}

Value pre_tool_use_decision(std::string_view decision, std::string_view reason) {
  return Value(ordered_json{{"hookSpecificOutput",
                             {{"hookEventName", "PreToolUse"},
                              {"permissionDecision", decision},
                              {"permissionDecisionReason", reason}}}});
}

PermissionResult allow_input_unchanged(Value input) { return PermissionResult::Allow{std::move(input), std::nullopt}; }

// A string member of an object, or nothing.
const std::string* hook_string_member(const ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer refers into `object`, so it must not be used after that object is changed or
  // destroyed.
  return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

}  // namespace

// An unset flag counts as off. `sdd` and `plan` take precedence over `approvals`, while the
// security entry depends only on `dangerously_skip_permissions` and the stop entry only on the
// argument.
Value ClaudeCode::get_hooks(bool commit_reminder) const {
  const auto set = [](const std::optional<bool>& flag) { return flag.value_or(false); };
  ordered_json hooks = ordered_json::object();
  if (commit_reminder) hooks["Stop"] = ordered_json::array({hook_table_entry(std::nullopt, kStopGitCheckCallbackId)});
  ordered_json pre_tool_use = ordered_json::array();
  if (!set(dangerously_skip_permissions))
    pre_tool_use.push_back(hook_table_entry("^(Bash|Edit|Write|MultiEdit|NotebookEdit)$", kSecurityCheckCallbackId));
  if (set(sdd) || set(plan)) {
    // The two patterns complement each other: "ExitPlanMode" goes to approval, and any other name,
    // even a longer one such as "ExitPlanModeX", meets the lookahead's `$` and goes to automatic
    // approval.
    pre_tool_use.push_back(hook_table_entry("^ExitPlanMode$", kToolApprovalCallbackId));
    pre_tool_use.push_back(hook_table_entry("^(?!ExitPlanMode$).*", kAutoApproveCallbackId));
  } else if (set(approvals)) {
    // Leaves out exactly the listed names, so "Read" needs no approval but "ReadFile" would.
    // "Bash" matches both this entry and the security entry.
    pre_tool_use.push_back(hook_table_entry("^(?!(Glob|Grep|NotebookRead|Read|Task|TodoWrite)$).*", kToolApprovalCallbackId));
  }
  // An empty list is not written, so a run that skips permissions and has no other flag gets `{}`.
  if (!pre_tool_use.empty()) hooks["PreToolUse"] = std::move(pre_tool_use);
  return Value(std::move(hooks));
}

ClaudeAgentClient::ClaudeAgentClient(std::shared_ptr<LogWriter> log_writer,
                                     std::shared_ptr<ExecutorApprovalService> approvals, ClientSettings settings,
                                     utils::CancellationToken cancel)
    : repo_context_(std::move(settings.repo_context)),
      reminder_{true, std::move(settings.commit_reminder_prompt), std::move(settings.locale)},
      policy_(utils::SecurityPolicy::for_worktree(settings.working_dir)),
      log_writer_(std::move(log_writer)),
      cancel_(std::move(cancel)),
      approvals_(std::move(approvals)) {}

// Parameters are taken by value because a coroutine may resume after its caller's arguments are
// gone; its own frame keeps these alive.
boost::asio::awaitable<std::expected<PermissionResult, ExecutorError>> ClaudeAgentClient::on_can_use_tool(
    std::string tool_name, Value input, std::optional<std::string> tool_use_id) const {
  if (auto_approve()) co_return allow_input_unchanged(std::move(input));
  // Allowing it unasked would let any tool past the approvals the user chose.
  if (!tool_use_id) {
    spdlog::warn("No tool_use_id available for tool '{}', cannot request approval", tool_name);
    // The `false` is the interrupt flag: this one tool use is refused, but the run is not told to
    // stop.
    co_return PermissionResult::Deny{
        "Approval could not be requested for tool '" + tool_name + "': the request names no tool use", false};
  }
  auto asking = handle_approval(std::move(tool_name), std::move(input), std::move(*tool_use_id));
  co_return co_await std::move(asking);
}

// Needs an approval service, as the pointer is used unchecked; `on_can_use_tool` comes here only
// after `auto_approve` returned false.
boost::asio::awaitable<std::expected<PermissionResult, ExecutorError>> ClaudeAgentClient::handle_approval(
    std::string tool_name, Value input, std::string tool_use_id) const {
  auto asking = approvals_->request_tool_approval(tool_name, input.get(), tool_use_id, cancel_);
  auto status = co_await std::move(asking);
  if (!status) {
    // Cancellation is an expected end of a run, so it is not logged as an error, though the caller
    // still receives it as one.
    if (status.error().kind != ExecutorApprovalError::Kind::Cancelled)
      spdlog::error("Claude approval failed for tool={} call_id={}: {}", tool_name, tool_use_id,
                    status.error().to_string());
    co_return std::unexpected(ExecutorError::approval_error(std::move(status.error())));
  }

  // The decision is logged before any answer is given, and if that write fails the caller gets the
  // I/O error instead of the decision.
  const ClaudeJson line = ClaudeJson::ApprovalResponse{tool_use_id, tool_name, *status};
  auto logging = log_writer_->log_raw(utils::json::to_json(line));
  if (auto logged = co_await std::move(logging); !logged) co_return std::unexpected(ExecutorError::io(logged.error()));

  using Kind = utils::ApprovalStatus::Kind;
  switch (status->kind) {
    case Kind::approved: {
      // Approving the plan also switches the session's mode to `bypassPermissions`; for other
      // tools the approval covers this one use.
      if (tool_name != "ExitPlanMode") co_return allow_input_unchanged(std::move(input));
      PermissionUpdate leave_plan;
      leave_plan.type_ = PermissionUpdateType::setMode;
      leave_plan.mode = PermissionMode::bypassPermissions;
      leave_plan.destination = PermissionUpdateDestination::session;
      co_return PermissionResult::Allow{std::move(input), std::vector{leave_plan}};
    }
    case Kind::denied:
      co_return PermissionResult::Deny{std::string(kUserDeniedText) + status->reason.value_or(""), false};
    // The only denial here that also interrupts the run.
    case Kind::timed_out: co_return PermissionResult::Deny{"Approval request timed out", true};
    case Kind::pending: co_return PermissionResult::Deny{"Approval still pending (unexpected)", false};
  }
  // Reached only if `kind` holds a value outside the enumeration; it then refuses too.
  co_return PermissionResult::Deny{"Approval still pending (unexpected)", false};
}

boost::asio::awaitable<std::expected<Value, ExecutorError>> ClaudeAgentClient::on_hook_callback(
    std::string callback_id, Value input, std::optional<std::string>) const {
  // The stop and security callbacks are handled before `auto_approve` is looked at, so a run
  // without an approval service still gets the policy's verdict.
  if (callback_id == kStopGitCheckCallbackId) {
    const auto& hook = input.get();
    // A stop that already follows from a stop hook is let through, or the same reminder could
    // block it over and over. Only the boolean true counts; the string "yes" does not.
    if (hook.is_object())
      if (auto it = hook.find("stop_hook_active"); it != hook.end() && it->is_boolean() && it->get<bool>())
        co_return Value(ordered_json{{"decision", "approve"}});
    auto checking = stop_git_check();
    co_return co_await std::move(checking);
  }
  if (callback_id == kSecurityCheckCallbackId) co_return check_security_policy(input);
  if (auto_approve()) co_return pre_tool_use_decision("allow", "Auto-approved by SDK");
  if (callback_id == kAutoApproveCallbackId) co_return pre_tool_use_decision("allow", "Approved by SDK");
  // Unknown callback ids end here as well, so with an approval service they lead to a question and
  // not to silent approval.
  co_return pre_tool_use_decision("ask", "Forwarding to canusetool service");
}

// No reminder text means there is nothing to commit and the stop is approved; otherwise the text
// becomes the reason for blocking.
boost::asio::awaitable<Value> ClaudeAgentClient::stop_git_check() const {
  auto reminding = reminder_.for_changes(repo_context_);
  auto reason = co_await std::move(reminding);
  if (!reason) co_return Value(ordered_json{{"decision", "approve"}});
  co_return Value(ordered_json{{"decision", "block"}, {"reason", std::move(*reason)}});
}

Value ClaudeAgentClient::check_security_policy(const Value& input) const {
  const auto& hook = input.get();
  const std::string* name = hook_string_member(hook, "tool_name");
  // A missing or non-string name becomes empty and so matches neither branch below.
  const std::string tool_name = name ? *name : std::string();
  const ordered_json* tool_input = nullptr;
  if (hook.is_object())
    if (auto it = hook.find("tool_input"); it != hook.end()) tool_input = &*it;

  // This initial verdict stands for input that neither branch judges, such as the `Read` tool.
  utils::SecurityDecision verdict;
  if (tool_name == "Bash") {
    const std::string* command = tool_input ? hook_string_member(*tool_input, "command") : nullptr;
    // A missing command is judged as empty text. The view refers into `input`, so nothing is
    // copied.
    verdict = policy_.evaluate_command(command ? *command : std::string_view());
  } else if (tool_name == "Edit" || tool_name == "Write" || tool_name == "MultiEdit" || tool_name == "NotebookEdit") {
    if (tool_input && tool_input->is_object()) {
      // The keys are tried in this order and the search ends at the first one present, so at most
      // one path is judged per call.
      for (const char* key : {"file_path", "path", "notebook_path"}) {
        auto it = tool_input->find(key);
        if (it == tool_input->end()) continue;
        if (it->is_string() && !it->get_ref<const std::string&>().empty())
          verdict = policy_.evaluate_file_path(it->get_ref<const std::string&>());
        break;
      }
    }
  }

  switch (verdict.kind) {
    case utils::SecurityDecision::Kind::allow: return pre_tool_use_decision("allow", "Passed security policy check");
    case utils::SecurityDecision::Kind::requires_approval:
      spdlog::info("Security policy requires approval for tool={}: {}", tool_name, verdict.reason);
      // Nobody can be asked without an approval service, and the automatic
      // permission answer that would follow "ask" lets everything through.
      return pre_tool_use_decision(auto_approve() ? "deny" : "ask", verdict.reason);
    case utils::SecurityDecision::Kind::block:
      spdlog::warn("Security policy BLOCKED tool={}: {}", tool_name, verdict.reason);
      return pre_tool_use_decision("deny", verdict.reason);
  }
  // Covers a `kind` outside the enumeration by refusing.
  return pre_tool_use_decision("deny", verdict.reason);
}

}  // namespace zq::executors::agents::claude_code
