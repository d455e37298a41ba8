#include "executors/agents/cursor_agent/mcp_approvals.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <mutex>
#include <set>
#include <vector>

#include "executors/coding_agent.h"
#include "executors/mcp/agent_config_file.h"
#include "utils/async/runtime.h"
#include "utils/crypto/sha256.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/file_replace.h"
#include "utils/fs/path.h"
#include "utils/text/text.h"

namespace zq::executors::agents::cursor_agent {

namespace {

namespace fs = std::filesystem;
using OrderedJson = nlohmann::ordered_json;

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The run directory as the agent names its project: canonical when it can
// be, absolute, invalid UTF-8 replaced.
std::string cursor_project_path_text(const fs::path& dir) {
  std::error_code ec;
  fs::path path = fs::canonical(dir, ec);
  if (ec) path = dir;
  if (path.is_relative()) {
    const auto cwd = fs::current_path(ec);
    if (!ec) path = cwd / path;
  }
  return utils::utf8_lossy(path.native());
}

// The file's text; nothing when it does not exist; an error for any other failure.
std::expected<std::optional<std::string>, std::string> read_cursor_file(const fs::path& path) {
  auto text = utils::read_file(path);
  if (!text && text.error() == std::errc::no_such_file_or_directory) return std::nullopt;
  if (!text) return std::unexpected(path.string() + ": " + text.error().message());
  if (!utils::is_valid_utf8(*text)) return std::unexpected(path.string() + ": stream did not contain valid UTF-8");
  return std::move(*text);
}

std::expected<void, std::string> bootstrap_cursor_approvals(const CursorAgent& config, const fs::path& current_dir) {
  const auto project = cursor_project_path_text(current_dir);
  const auto home = utils::home_dir();
  if (!home) return {};
  const auto config_path = *home / ".cursor" / "mcp.json";
  if (project.empty()) return {};
  const auto slug = cursor_project_slug(project);
  if (!slug) return {};

  auto config_text = read_cursor_file(config_path);
  if (!config_text) return std::unexpected(std::move(config_text.error()));
  OrderedJson mcp_config;
  if (*config_text) {
    try {
      mcp_config = OrderedJson::parse(**config_text);
    } catch (const OrderedJson::exception& e) {
      spdlog::warn(
          "Failed to parse Cursor MCP config; falling back to defaults for auto-approval bootstrap error={} path={}",
          e.what(), config_path.string());
      mcp_config = default_cursor_mcp_servers(config);
    }
  } else {
    mcp_config = default_cursor_mcp_servers(config);
  }
  if (!mcp_config.is_object()) return {};
  const auto servers = mcp_config.find("mcpServers");
  if (servers == mcp_config.end() || !servers->is_object()) return {};

  const auto approvals_path = *home / ".cursor" / "projects" / *slug / "mcp-approvals.json";
  // Two runs of one project must not drop each other's new ids.
  std::lock_guard guard(mcp::agent_config_file_lock(approvals_path));
  auto approvals_text = read_cursor_file(approvals_path);
  if (!approvals_text) return std::unexpected(std::move(approvals_text.error()));
  std::vector<std::string> approvals;
  if (*approvals_text) {
    try {
      approvals = OrderedJson::parse(**approvals_text).get<std::vector<std::string>>();
    } catch (const OrderedJson::exception& e) {
      spdlog::warn("Failed to parse existing Cursor MCP approvals; resetting file error={} path={}", e.what(),
                   approvals_path.string());
      approvals.clear();
    }
  }

  std::set<std::string> known(approvals.begin(), approvals.end());
  std::vector<std::string> added;
  for (const auto& [name, server] : servers->items()) {
    if (name == "meta" || !server.is_object()) continue;
    auto id = compute_cursor_approval_id(name, server, project);
    if (id && known.insert(*id).second) added.push_back(std::move(*id));
  }
  if (added.empty()) return {};
  approvals.insert(approvals.end(), added.begin(), added.end());

  std::error_code ec;
  fs::create_directories(approvals_path.parent_path(), ec);
  if (ec) return std::unexpected(approvals_path.parent_path().string() + ": " + ec.message());
  const auto text = OrderedJson(approvals).dump(2);
  // A half-written file would read as corrupt next time and lose every approval.
  auto written = utils::replace_file(approvals_path, text, {.keep_mode = true, .follow_symlinks = true});
  if (!written) return std::unexpected(std::string(written.error().what()));
  return {};
}

}  // namespace

std::optional<std::string> cursor_project_slug(const fs::path& path) {
  const auto text = utils::utf8_lossy(path.native());
  std::string slug;
  bool separator = false;
  for (const char c : text) {
    if (!is_ascii_alnum(c)) {
      separator = true;
      continue;
    }
    if (separator && !slug.empty()) slug.push_back('-');
    separator = false;
    slug.push_back(c);
  }
  if (slug.empty()) return std::nullopt;
  return slug;
}

std::optional<std::string> compute_cursor_approval_id(std::string_view server_name, const OrderedJson& server_config,
                                                      std::string_view project_path) {
  OrderedJson payload = OrderedJson::object();
  payload["path"] = std::string(project_path);
  payload["server"] = server_config;
  std::string text;
  try {
    text = payload.dump();
  } catch (const OrderedJson::exception&) {
    return std::nullopt;
  }
  return std::string(server_name) + "-" + utils::sha256_hex(text).substr(0, 16);
}

OrderedJson default_cursor_mcp_servers(const CursorAgent& config) {
  OrderedJson out = OrderedJson::object();
  out["mcpServers"] = CodingAgent(config).preconfigured_mcp();
  return out;
}

boost::asio::awaitable<std::expected<void, std::string>> ensure_mcp_server_trust_impl(CursorAgent config,
                                                                                      fs::path current_dir) {
  auto op = utils::run_blocking([&] { return bootstrap_cursor_approvals(config, current_dir); });
  co_return co_await std::move(op);
}

boost::asio::awaitable<void> ensure_mcp_server_trust(CursorAgent config, fs::path current_dir) {
  auto op = ensure_mcp_server_trust_impl(std::move(config), std::move(current_dir));
  auto done = co_await std::move(op);
  if (!done) spdlog::warn("Cursor MCP approval bootstrap failed. MCP servers might be unavailable. error={}", done.error());
}

}  // namespace zq::executors::agents::cursor_agent
