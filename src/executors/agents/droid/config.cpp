#include "executors/agents/droid/config.h"

namespace zq::executors::agents::droid {

std::optional<std::filesystem::path> Droid::default_mcp_config_path() const {
  return under_home(".factory/mcp.json");
}

boost::asio::awaitable<AvailabilityInfo> Droid::get_availability_info() const {
  co_return installation_if_exists(default_mcp_config_path());
}

}  // namespace zq::executors::agents::droid
