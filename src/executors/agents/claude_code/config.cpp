#include "executors/agents/claude_code/config.h"

#include "executors/agents/claude_code/sign_in.h"
#include "utils/async/runtime.h"

namespace zq::executors::agents::claude_code {

std::optional<std::filesystem::path> ClaudeCode::default_mcp_config_path() const {
  return under_home(".claude.json");
}

// Only a sign-in counts: the configuration file is written by every run, and
// its presence alone never reads as an installation either.
boost::asio::awaitable<AvailabilityInfo> ClaudeCode::get_availability_info() const {
  if (const auto file = credentials_file())
    if (auto login = login_detected(*file)) co_return *login;
  auto asking = utils::run_blocking([] { return keychain_sign_in(); });
  const auto at = co_await std::move(asking);
  if (at) co_return LoginDetected{*at};
  co_return NotFound{};
}

}  // namespace zq::executors::agents::claude_code
