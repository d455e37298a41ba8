// McpDiscoveryService: between the MCP routes and the MCP records. It reads
// a registry response into cached rows, lists and searches the cache,
// derives an installed server's launch command from its row, and syncs the
// cache from the registry with a conditional request. Stateless; every
// operation is given the pool or the record it works on. Thread-safe.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/models/mcp_server.h"
#include "db/pool.h"
#include "services/skills/mcp_discovery/mcp_registry_endpoint.h"
#include "utils/json/value.h"

namespace zq::services::mcp_discovery {

struct McpDiscoveryError {
  enum class Kind { Database, Http, Json, ServerNotFound, NotInstalled, CredentialStore, DownloadFailed };
  Kind kind = Kind::Database;
  std::string detail;

  // "database error: …", "server not found in registry: …", …
  std::string to_string() const;
};

// The build's default registry address (an HTTPS address whose path is "/servers").
std::string_view default_mcp_registry_url();

// A registry body (an array of entries, else an object with `servers`) as
// rows in response order, `cached_at` empty. One unreadable entry spoils the
// whole body.
std::expected<std::vector<db::models::McpServerRow>, McpDiscoveryError> read_registry_response(
    std::string_view body);

// A launch configuration: the install command's first word and the rest as
// arguments ("npx" and none when it has no word); with the row's name.
struct McpServerConfig {
  std::string display_name;
  utils::json::Value config;  // {"command": …, "args": [...]}
};
McpServerConfig build_server_config(const db::models::McpServerRow& row);

// A non-blank query searches the index (50 rows by default, no category),
// anything else lists the cache by stars (100 rows by default).
std::expected<std::vector<db::models::McpServerRow>, McpDiscoveryError> search(
    const db::Pool& pool, const db::models::McpServerSearchParams& params);

// One conditional GET of the registry and the rows and settings it brings.
// Blocks: run it on the blocking pool.
std::expected<db::models::McpRegistrySyncResult, McpDiscoveryError> sync_registry(
    const db::Pool& pool, const std::optional<std::string>& registry_url, const McpRegistryEndpoint& endpoint);

}  // namespace zq::services::mcp_discovery
