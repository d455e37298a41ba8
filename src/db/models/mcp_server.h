// The MCP server registry's records: the cached registry rows (table
// `mcp_servers`, with its full-text index `mcp_servers_fts` kept by
// triggers), the installed servers with their launch configuration,
// switches and call statistics (`mcp_installed_servers`), and the sync's
// settings (`mcp_settings`); with the request records of the MCP routes.
// Every operation is one statement on the executor given; records are
// plain values and the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

// One cached registry server. `tags` and `config_schema` are JSON texts and
// stay strings in JSON.
struct McpServerRow {
  std::string server_id;
  std::string name;
  std::string description;
  std::string repository_url;
  std::optional<std::string> icon_url;
  std::optional<std::string> category;
  std::string tags = "[]";
  std::string author;
  std::string install_command;  // words split at white space (no quoting)
  std::optional<std::string> config_schema;
  bool requires_credential = false;
  std::int64_t star_count = 0;
  std::int64_t download_count = 0;
  std::string cached_at;  // empty on a row made from a registry entry

  // Inserts, or on the same `server_id` overwrites every data column (NULL
  // included) and `cached_at`, keeping the rowid.
  static std::expected<void, DbError> upsert(Executor ex, const McpServerRow& row);
  // Most stars first; a category is compared exactly (NULL never equals "").
  // A negative `limit` is no limit.
  static std::expected<std::vector<McpServerRow>, DbError> find_all(Executor ex,
                                                                    const std::optional<std::string>& category,
                                                                    std::int64_t limit, std::int64_t offset);
  static std::expected<std::optional<McpServerRow>, DbError> find_by_id(Executor ex, std::string_view server_id);
  // Rows holding every word of `query` (see fts5_phrase_query), best match first.
  static std::expected<std::vector<McpServerRow>, DbError> search_fts(Executor ex, std::string_view query,
                                                                      std::int64_t limit, std::int64_t offset);
};
BOOST_DESCRIBE_STRUCT(McpServerRow, (),
                      (server_id, name, description, repository_url, icon_url, category, tags, author,
                       install_command, config_schema, requires_credential, star_count, download_count, cached_at))

struct McpInstalledServer {
  std::string server_id;
  std::string display_name;
  std::string installed_at;
  std::string config_json = "{}";  // the launch configuration as JSON text
  bool has_credential = false;      // set when a credential is stored through the routes
  bool enabled = true;
  std::int64_t total_calls = 0;
  std::int64_t success_calls = 0;
  double avg_latency_ms = 0.0;
  std::optional<std::string> last_error;
  std::optional<std::string> last_used_at;
  double quality_score = 1.0;  // success ratio of the reported calls

  // Inserts, or on the same `server_id` overwrites the name and configuration
  // and moves `installed_at`, keeping switches and statistics.
  static std::expected<McpInstalledServer, DbError> insert(Executor ex, std::string_view server_id,
                                                           std::string_view display_name,
                                                           std::string_view config_json);
  // Newest install first.
  static std::expected<std::vector<McpInstalledServer>, DbError> find_all(Executor ex);
  static std::expected<std::optional<McpInstalledServer>, DbError> find_by_id(Executor ex,
                                                                              std::string_view server_id);
  // The four below change nothing, without error, for an id not installed.
  static std::expected<void, DbError> delete_(Executor ex, std::string_view server_id);
  static std::expected<void, DbError> set_enabled(Executor ex, std::string_view server_id, bool enabled);
  static std::expected<void, DbError> set_has_credential(Executor ex, std::string_view server_id,
                                                         bool has_credential);
  // One reported call, in one statement over the old values: counts, the
  // running mean latency, the last error (kept when none is given), the use
  // time and the success ratio.
  static std::expected<void, DbError> record_quality(Executor ex, std::string_view server_id, bool success,
                                                     double latency_ms,
                                                     const std::optional<std::string>& error_message);
};
BOOST_DESCRIBE_STRUCT(McpInstalledServer, (),
                      (server_id, display_name, installed_at, config_json, has_credential, enabled, total_calls,
                       success_calls, avg_latency_ms, last_error, last_used_at, quality_score))

// Keys: "mcp_registry_etag", "mcp_registry_url".
struct McpSettings {
  static std::expected<std::optional<std::string>, DbError> get(Executor ex, std::string_view key);
  static std::expected<void, DbError> set(Executor ex, std::string_view key, std::string_view value);
};

struct McpRegistrySyncResult {
  std::int64_t synced_count = 0;  // entries written, not distinct ids
  std::optional<std::string> new_etag;
  bool was_modified = false;
};
BOOST_DESCRIBE_STRUCT(McpRegistrySyncResult, (), (synced_count, new_etag, was_modified))

struct McpServerSearchParams {
  std::optional<std::string> query;  // non-blank: full-text search, `category` not applied
  std::optional<std::string> category;
  std::optional<std::int64_t> limit;
  std::optional<std::int64_t> offset;
};
BOOST_DESCRIBE_STRUCT(McpServerSearchParams, (), (query, category, limit, offset))

struct McpInstallPayload {
  std::string agent;  // named in the log line only
};
BOOST_DESCRIBE_STRUCT(McpInstallPayload, (), (agent))

struct McpQualityReport {
  bool success = false;
  double latency_ms = 0;
  std::optional<std::string> error_message;
};
BOOST_DESCRIBE_STRUCT(McpQualityReport, (), (success, latency_ms, error_message))

struct McpCredentialPayload {
  std::string credential;
};
BOOST_DESCRIBE_STRUCT(McpCredentialPayload, (), (credential))

struct McpSetEnabledPayload {
  bool enabled = true;
};
BOOST_DESCRIBE_STRUCT(McpSetEnabledPayload, (), (enabled))

}  // namespace zq::db::models
