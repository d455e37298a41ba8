/*
 * Counts the agent as installed only if its program is found first and its MCP file exists too.
 */
#include "executors/agents/cursor_agent/config.h"

#include "utils/process/shell.h"

namespace zq::executors::agents::cursor_agent {

std::optional<std::filesystem::path> CursorAgent::default_mcp_config_path() const {
  return under_home(".cursor/mcp.json");
}

boost::asio::awaitable<AvailabilityInfo> CursorAgent::get_availability_info() const {
  auto lookup = utils::resolve_executable_path("cursor-agent");
  auto program = co_await std::move(lookup);
  // Without the program the answer is final, even if a configuration file is left over.
  if (!program) co_return NotFound{};
  co_return installation_if_exists(default_mcp_config_path());
}

}  // namespace zq::executors::agents::cursor_agent
