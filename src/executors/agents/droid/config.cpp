#include "executors/agents/droid/config.h"

#include "utils/process/shell.h"

namespace zq::executors::agents::droid {

std::optional<std::filesystem::path> Droid::default_mcp_config_path() const {
  return under_home(".factory/mcp.json");
}

// Droid creates no mcp.json of its own: its program, found as a launch finds
// it, or the settings file it writes on first use count as well.
boost::asio::awaitable<AvailabilityInfo> Droid::get_availability_info() const {
  for (const auto& file : {default_mcp_config_path(), under_home(".factory/settings.json")})
    if (file && path_exists(*file)) co_return InstallationFound{};
  auto lookup = utils::resolve_executable_path("droid");
  auto program = co_await std::move(lookup);
  if (program) co_return InstallationFound{};
  co_return NotFound{};
}

}  // namespace zq::executors::agents::droid
