#include "utils/process/companions.h"

#include <spdlog/spdlog.h>

#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::utils {
namespace fs = std::filesystem;
namespace {

bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

std::optional<std::string> unicode_env(const char* name) {
  auto value = env::get(name);
  if (value && is_valid_utf8(*value)) return value;
  return std::nullopt;
}

// Debug and test builds of the development tree.
bool compiled_server_exists(const fs::path& source_root) {
  std::error_code ec;
  for (const auto& build : fs::directory_iterator(source_root / "build", ec))
    if (path_exists(build.path() / "src/desktop/task_tool_server")) return true;
  return false;
}

}  // namespace

namespace detail {

std::optional<fs::path> mcp_server_binary_path(const std::optional<fs::path>& executable,
                                               const fs::path& utils_source_dir) {
  if (auto bin = unicode_env("ZQ_MCP_SERVER_BIN")) {
    if (path_exists(*bin)) return fs::path(*bin);
    spdlog::warn("ZQ_MCP_SERVER_BIN set but path does not exist: {}", *bin);
  }
  if (executable) {
    const fs::path dir = executable->parent_path();
    if (auto bundled = dir.parent_path() / "Resources/task_tool_server"; path_exists(bundled)) return bundled;
    if (auto beside = dir / "task_tool_server"; path_exists(beside)) return beside;
  }
  const fs::path script = utils_source_dir / "../../scripts/task-tool-server.sh";
  if (!path_exists(script)) return std::nullopt;
  if (!compiled_server_exists(utils_source_dir / "../.."))
    spdlog::warn("task_tool_server binary not compiled yet; the launcher script will attempt auto-build on "
                 "first start");
  return script;
}

fs::path skill_host_entry_path(const std::optional<fs::path>& executable, const fs::path& utils_source_dir) {
  if (auto entry = unicode_env("ZQ_SKILL_HOST_ENTRY")) return fs::path(*entry);
  if (executable) {
    const fs::path dir = executable->parent_path();
    if (auto bundled = dir.parent_path() / "Resources/skill-host/index.js"; path_exists(bundled)) return bundled;
    if (auto beside = dir / "skill-host/index.js"; path_exists(beside)) return beside;
  }
  return utils_source_dir / "../../packages/skill-host/index.js";
}

fs::path skill_host_extensions_dir(const fs::path& entry) {
  const auto ext = entry.extension();
  const bool source_entry = ext == ".ts" || ext == ".mts";
  fs::path base = entry.parent_path();
  if (base.empty()) return {};
  if (source_entry) {
    base = base.parent_path();
    if (base.empty()) return {};
  }
  return base / "extensions";
}

}  // namespace detail

std::optional<fs::path> mcp_server_binary_path() {
  return detail::mcp_server_binary_path(current_executable_path(), ZQ_UTILS_SOURCE_DIR);
}

fs::path skill_host_entry_path() {
  return detail::skill_host_entry_path(current_executable_path(), ZQ_UTILS_SOURCE_DIR);
}

fs::path skill_host_extensions_dir() { return detail::skill_host_extensions_dir(skill_host_entry_path()); }

}  // namespace zq::utils
