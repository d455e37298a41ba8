/*
 * Builds Qwen Code's command line and prompt and starts it through the shared ACP harness. Both
 * starts compose the prompt the same way, so a follow-up carries the append text and any SDD
 * prompt again. They differ only in the last argument, which is the session to resume or nothing.
 */
#include "executors/agents/qwen_code/config.h"

#include "executors/agents/acp/harness.h"

namespace zq::executors::agents::qwen_code {

namespace {
// The -y keeps npx from stopping to ask before it installs the package.
constexpr std::string_view kQwenCodeBaseCommand = "npx -y @qwen-code/qwen-code@0.9.1";
acp::AcpAgentHarness qwen_code_harness() { return acp::AcpAgentHarness::with_session_namespace("qwen_sessions"); }
}  // namespace

std::expected<CommandBuilder, CommandBuildError> QwenCode::build_command_builder() const {
  // An absent "yolo" counts as false: unset gives "--approval-mode default --acp", true gives
  // "--yolo --acp".
  std::vector<std::string> params;
  // Without "yolo" every tool is asked: Qwen Code's own default mode lets
  // its classifier approve edits unasked.
  if (yolo.value_or(false)) params.emplace_back("--yolo");
  else params.insert(params.end(), {"--approval-mode", "default"});
  params.emplace_back("--acp");
  return apply_overrides(CommandBuilder(std::string(kQwenCodeBaseCommand)).params(std::move(params)), cmd);
}

std::string QwenCode::build_prompt(std::string_view prompt) const { return compose_prompt(append_prompt, sdd, prompt); }

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> QwenCode::spawn(std::filesystem::path current_dir,
                                                                                   std::string prompt,
                                                                                   ExecutionEnv env) const {
  // The test of "yolo" must match the one in build_command_builder, or the agent could ask for
  // approvals with no service to answer. A failed command build is passed on inside the expected
  // value.
  return acp::launch_acp_agent(qwen_code_harness(), build_command_builder(), std::move(current_dir),
                               build_prompt(prompt), std::move(env), cmd,
                               yolo.value_or(false) ? nullptr : approval_service.service, std::nullopt);
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> QwenCode::spawn_follow_up(
    std::filesystem::path current_dir, std::string prompt, std::string session_id, std::optional<std::string>,
    ExecutionEnv env) const {
  return acp::launch_acp_agent(qwen_code_harness(), build_command_builder(), std::move(current_dir),
                               build_prompt(prompt), std::move(env), cmd,
                               yolo.value_or(false) ? nullptr : approval_service.service, std::move(session_id));
}

}  // namespace zq::executors::agents::qwen_code
