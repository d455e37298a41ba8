#include "executors/agents/claude_code/config.h"

namespace zq::executors::agents::claude_code {

std::optional<std::filesystem::path> ClaudeCode::default_mcp_config_path() const {
  return under_home(".claude.json");
}

// The configuration file is also the credential file, so its presence alone
// never reads as an installation.
boost::asio::awaitable<AvailabilityInfo> ClaudeCode::get_availability_info() const {
  auto path = default_mcp_config_path();
  if (path)
    if (auto login = login_detected(*path)) co_return *login;
  co_return NotFound{};
}

}  // namespace zq::executors::agents::claude_code
