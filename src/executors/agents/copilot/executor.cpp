/*
 * Turns the profile into a Copilot command line and hands it to the ACP harness. A first run and a
 * follow-up share the same steps and differ only in the session id given to the launch.
 */
#include "executors/agents/copilot/config.h"

#include "executors/agents/acp/harness.h"

namespace zq::executors::agents::copilot {

namespace {
// "-y" answers npx's install question, which would otherwise wait for input. The version is fixed,
// so a newer release is used only once this text changes.
constexpr std::string_view kCopilotBaseCommand = "npx -y @github/copilot@0.0.403";
}  // namespace

// Unset options add nothing, and allow_all_tools set to false counts as unset. List options repeat
// their flag: directories a and b give "--add-dir a --add-dir b".
std::expected<CommandBuilder, CommandBuildError> Copilot::build_command_builder() const {
  std::vector<std::string> params;
  if (allow_all_tools.value_or(false)) params.emplace_back("--allow-all-tools");
  if (model) params.insert(params.end(), {"--model", *model});
  if (allow_tool) params.insert(params.end(), {"--allow-tool", *allow_tool});
  if (deny_tool) params.insert(params.end(), {"--deny-tool", *deny_tool});
  for (const auto& dir : add_dir.value_or(std::vector<std::string>{})) params.insert(params.end(), {"--add-dir", dir});
  for (const auto& server : disable_mcp_server.value_or(std::vector<std::string>{}))
    params.insert(params.end(), {"--disable-mcp-server", server});
  params.emplace_back("--acp");
  // The profile's overrides are applied last, on the finished command.
  return apply_overrides(CommandBuilder(std::string(kCopilotBaseCommand)).params(std::move(params)), cmd);
}

std::string Copilot::build_prompt(std::string_view prompt) const { return compose_prompt(append_prompt, sdd, prompt); }

// "allow_all_tools" does not change it: the service always decides.
boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> Copilot::spawn(std::filesystem::path current_dir,
                                                                                  std::string prompt,
                                                                                  ExecutionEnv env) const {
  // Command and prompt are built at the call itself, before the result is awaited. A failed
  // command build is passed along unopened, and nullopt starts a new session.
  return acp::launch_acp_agent(acp::AcpAgentHarness::create(), build_command_builder(), std::move(current_dir),
                               build_prompt(prompt), std::move(env), cmd, approval_service.service, std::nullopt);
}

boost::asio::awaitable<std::expected<SpawnedChild, ExecutorError>> Copilot::spawn_follow_up(
    std::filesystem::path current_dir, std::string prompt, std::string session_id, std::optional<std::string>,
    ExecutionEnv env) const {
  return acp::launch_acp_agent(acp::AcpAgentHarness::create(), build_command_builder(), std::move(current_dir),
                               build_prompt(prompt), std::move(env), cmd, approval_service.service,
                               std::move(session_id));
}

}  // namespace zq::executors::agents::copilot
