/*
 * Builds the command that starts OpenCode's server and finds its files through the XDG variables
 * or the home directory. The configuration path and the availability check share the same
 * directory lookup, so both follow a moved XDG directory.
 */
#include "executors/agents/opencode/config.h"

#include "utils/json/record.h"
#include "utils/process/env.h"

namespace zq::executors::agents::opencode {
namespace {

namespace fs = std::filesystem;

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home directory.
std::optional<fs::path> xdg_dir(const char* variable, const fs::path& fallback) {
  // With XDG_CONFIG_HOME set to "conf", a relative path, the variable is ignored and ~/.config is
  // used.
  if (auto v = utils::env::get(variable); v && !v->empty() && fs::path(*v).is_absolute()) return fs::path(*v);
  return under_home(fallback);
}

std::optional<fs::path> opencode_dir(const char* variable, const fs::path& fallback) {
  auto base = xdg_dir(variable, fallback);
  if (!base) return std::nullopt;
  return *base / "opencode";
}

bool exists(const std::optional<fs::path>& path) { return path && path_exists(*path); }

}  // namespace

std::expected<CommandBuilder, CommandBuildError> Opencode::build_command_builder() const {
  return apply_overrides(
      CommandBuilder("npx -y opencode-ai@1.1.59").params({"serve", "--hostname", "127.0.0.1", "--port", "0"}), cmd);
}

std::string Opencode::compute_models_cache_key() const {
  try {
    // Only the overrides enter the key, so profiles differing just in model or agent get the same
    // one.
    return utils::json::to_json(cmd);
  } catch (const std::exception&) {
    return {};
  }
}

std::optional<std::filesystem::path> Opencode::default_mcp_config_path() const {
  auto dir = opencode_dir("XDG_CONFIG_HOME", ".config");
  if (!dir) return std::nullopt;
  if (path_exists(*dir / "opencode.json")) return *dir / "opencode.json";
  // Returned even when no such file exists, so a caller has to check for it, as
  // get_availability_info does.
  return *dir / "opencode.jsonc";
}

boost::asio::awaitable<AvailabilityInfo> Opencode::get_availability_info() const {
  const bool found = exists(default_mcp_config_path()) || exists(opencode_dir("XDG_CONFIG_HOME", ".config")) ||
                     exists(opencode_dir("XDG_DATA_HOME", ".local/share")) ||
                     exists(opencode_dir("XDG_STATE_HOME", ".local/state")) || exists(under_home(".opencode"));
  // No login is looked for here, so an installation is the most this reports.
  if (found) co_return InstallationFound{};
  co_return NotFound{};
}

}  // namespace zq::executors::agents::opencode
