#include "executors/agents/codex/config.h"

#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::executors::agents::codex {

std::optional<std::filesystem::path> codex_home() {
  if (auto v = utils::env::get("CODEX_HOME"); v && !utils::trim_whitespace(*v).empty())
    return std::filesystem::path(*v);
  return under_home(".codex");
}

std::optional<std::filesystem::path> Codex::default_mcp_config_path() const {
  auto home = codex_home();
  if (!home) return std::nullopt;
  return *home / "config.toml";
}

boost::asio::awaitable<AvailabilityInfo> Codex::get_availability_info() const {
  auto home = codex_home();
  if (!home) co_return NotFound{};
  if (auto login = login_detected(*home / "auth.json")) co_return *login;
  if (path_exists(*home / "config.toml") || path_exists(*home / "version.json")) co_return InstallationFound{};
  co_return NotFound{};
}

}  // namespace zq::executors::agents::codex
