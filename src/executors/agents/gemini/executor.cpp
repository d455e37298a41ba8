#include "executors/agents/gemini/config.h"

#include "executors/agents/acp/harness.h"

namespace zq::executors::agents::gemini {

namespace {
constexpr std::string_view kGeminiBaseCommand = "npx -y @google/gemini-cli@0.29.3";
constexpr std::string_view kGeminiTrustWorkspaceVar = "GEMINI_CLI_TRUST_WORKSPACE";

// Gemini CLI takes a folder it was never told to trust (every new worktree)
// as untrusted: it drops "--yolo" to asking and refuses "allow always".
// The run's worktree is the user's own checkout, so the run trusts it; a
// profile's own value of the variable still wins.
ExecutionEnv gemini_trusting_worktree(ExecutionEnv env) {
  if (!env.get(kGeminiTrustWorkspaceVar)) env.insert(std::string(kGeminiTrustWorkspaceVar), "true");
  return env;
}
}  // namespace

std::expected<CommandBuilder, CommandBuildError> Gemini::build_command_builder() const {
  std::vector<std::string> params;
  if (model) params.insert(params.end(), {"--model", *model});
  if (yolo.value_or(false)) params.insert(params.end(), {"--yolo", "--allowed-tools", "run_shell_command"});
  params.emplace_back("--experimental-acp");
  return apply_overrides(CommandBuilder(std::string(kGeminiBaseCommand)).params(std::move(params)), cmd);
}

std::string Gemini::build_prompt(std::string_view prompt) const { return compose_prompt(append_prompt, sdd, prompt); }

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> Gemini::spawn(std::filesystem::path current_dir,
                                                                                 std::string prompt,
                                                                                 ExecutionEnv env) const {
  return acp::launch_acp_agent(acp::AcpAgentHarness::create(), build_command_builder(), std::move(current_dir),
                               build_prompt(prompt), gemini_trusting_worktree(std::move(env)), cmd,
                               yolo.value_or(false) ? nullptr : approval_service.service, std::nullopt);
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> Gemini::spawn_follow_up(
    std::filesystem::path current_dir, std::string prompt, std::string session_id, std::optional<std::string>,
    ExecutionEnv env) const {
  return acp::launch_acp_agent(acp::AcpAgentHarness::create(), build_command_builder(), std::move(current_dir),
                               build_prompt(prompt), gemini_trusting_worktree(std::move(env)), cmd,
                               yolo.value_or(false) ? nullptr : approval_service.service, std::move(session_id));
}

}  // namespace zq::executors::agents::gemini
