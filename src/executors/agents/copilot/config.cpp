#include "executors/agents/copilot/config.h"

namespace zq::executors::agents::copilot {

std::optional<std::filesystem::path> Copilot::default_mcp_config_path() const {
  return under_home(".copilot/mcp-config.json");
}

boost::asio::awaitable<AvailabilityInfo> Copilot::get_availability_info() const {
  const auto dir = under_home(".copilot");
  if (!dir) co_return NotFound{};
  if (path_exists(*dir / "mcp-config.json") || path_exists(*dir / "config.json")) co_return InstallationFound{};
  co_return NotFound{};
}

}  // namespace zq::executors::agents::copilot
