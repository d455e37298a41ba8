/*
 * Locates Amp's settings file under the home directory and takes its presence as the sign of an
 * installation.
 */
#include "executors/agents/amp/config.h"

namespace zq::executors::agents::amp {

std::optional<std::filesystem::path> Amp::default_mcp_config_path() const {
  return under_home(".config/amp/settings.json");
}

boost::asio::awaitable<AvailabilityInfo> Amp::get_availability_info() const {
  co_return installation_if_exists(default_mcp_config_path());
}

}  // namespace zq::executors::agents::amp
