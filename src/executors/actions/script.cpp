/*
 * Runs a script as a child process after two checks: the run directory must lie inside the
 * workspace, and the security policy must allow the text. Either refusal returns before a process
 * is started. What remains is filling in the spawn options, with the interpreter chosen by
 * language, and wrapping the started child.
 */
#include "executors/actions/script.h"

#include <spdlog/spdlog.h>

#include "executors/actions/agent_setup.h"
#include "utils/json/record.h"
#include "utils/process/security.h"
#include "utils/process/shell.h"

namespace zq::executors {

namespace {

// Nothing is started unless the policy allows the whole text.
std::expected<void, ExecutorError> check_policy(const ScriptRequest& request, const std::filesystem::path& workspace) {
  // The policy is built for the workspace directory and judges the script's text, without regard
  // to the language it is written in.
  const auto decision = utils::SecurityPolicy::for_worktree(workspace).evaluate_command(request.script);
  const std::string_view context = utils::json::enum_to_text(request.context);
  switch (decision.kind) {
    case utils::SecurityDecision::Kind::allow:
      return {};
    case utils::SecurityDecision::Kind::block:
      spdlog::warn("Security policy BLOCKED script ({}): {}", context, decision.reason);
      return std::unexpected(ExecutorError::security_blocked("Script blocked by security policy: " + decision.reason));
    // Nobody is asked at this point: a script that needs approval is refused with the same error
    // kind as a blocked one, and only the message and the log line tell them apart.
    case utils::SecurityDecision::Kind::requires_approval:
      spdlog::warn("Security policy requires approval for script ({}): {}", context, decision.reason);
      return std::unexpected(
          ExecutorError::security_blocked("Script requires user approval (dangerous operation): " + decision.reason));
  }
  return {};
}

}  // namespace

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> spawn_action(
    const ScriptRequest& request, std::filesystem::path current_dir,
    std::shared_ptr<ExecutorApprovalService> /*approvals*/, ExecutionEnv env) {
  auto run_dir = contained_run_dir(current_dir, request.working_dir);
  if (!run_dir) co_return std::unexpected(std::move(run_dir.error()));
  // Gets `current_dir` and not `run_dir`; with the narrower directory, a script in `frontend` that
  // writes to `../made` would be judged against the wrong root.
  if (auto allowed = check_policy(request, current_dir); !allowed)
    co_return std::unexpected(std::move(allowed.error()));

  utils::SpawnOptions command;
  if (request.language == ScriptRequestLanguage::Python) {
    // The script is a single argv element, so its quotes, line feeds and backslashes need no
    // escaping on the way to the interpreter.
    command.argv = {"python3", "-c", request.script};
  } else {
    // Every language other than Python takes this branch.
    auto [shell, flag] = utils::get_shell_command();
    command.argv = {std::move(shell), std::move(flag), request.script};
  }
  command.cwd = std::move(*run_dir);
  // A script that reads its input gets end of file at once instead of waiting for someone to type.
  command.stdin_mode = utils::StdioMode::null;
  env.apply_to_command(command);
  auto started = utils::spawn(command);
  if (!started) co_return std::unexpected(ExecutorError::spawn_error(started.error()));
  // The two empty fields leave the child without an exit signal or a cancel handle, so its own
  // exit marks the end of the run.
  co_return SpawnedChild{std::move(*started), std::nullopt, std::nullopt};
}

}  // namespace zq::executors
