#include "services/skills/mcp_discovery/mcp_discovery.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "utils/net/http_client.h"
#include "utils/text/charset.h"
#include "utils/text/text.h"

#ifndef ZQ_MCP_REGISTRY_URL
#error "ZQ_MCP_REGISTRY_URL must be set by the build"
#endif

namespace zq::services::mcp_discovery {

using db::models::McpServerRow;
using db::models::McpSettings;
using Kind = McpDiscoveryError::Kind;

namespace {

constexpr std::string_view kMcpRegistryEtagKey = "mcp_registry_etag";
constexpr std::string_view kMcpRegistryUrlKey = "mcp_registry_url";

// One registry entry, read strictly; `id` is a second name of `server_id`.
struct RegistryServerEntry {
  std::string server_id;
  std::string name;
  std::string description;
  std::string repository_url;
  std::optional<std::string> icon_url;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::string author;
  std::string install_command;
  std::optional<utils::json::Value> config_schema;
  bool requires_credential = false;
  std::int64_t star_count = 0;
  std::int64_t download_count = 0;
  static constexpr std::array json_optional_keys{
      std::string_view("description"), std::string_view("repository_url"), std::string_view("tags"),
      std::string_view("author"),      std::string_view("install_command"), std::string_view("requires_credential"),
      std::string_view("star_count"),  std::string_view("download_count")};
  static constexpr std::array json_aliases{std::pair{std::string_view("id"), std::string_view("server_id")}};
};
BOOST_DESCRIBE_STRUCT(RegistryServerEntry, (),
                      (server_id, name, description, repository_url, icon_url, category, tags, author,
                       install_command, config_schema, requires_credential, star_count, download_count))

struct RegistryResponseObject {
  std::vector<RegistryServerEntry> servers;
};
BOOST_DESCRIBE_STRUCT(RegistryResponseObject, (), (servers))

McpDiscoveryError mcp_discovery_error(Kind kind, std::string detail) { return {kind, std::move(detail)}; }

McpServerRow mcp_discovery_row(RegistryServerEntry e) {
  McpServerRow row;
  row.server_id = std::move(e.server_id);
  row.name = std::move(e.name);
  row.description = std::move(e.description);
  row.repository_url = std::move(e.repository_url);
  row.icon_url = std::move(e.icon_url);
  row.category = std::move(e.category);
  row.tags = utils::json::to_json(e.tags);
  row.author = std::move(e.author);
  row.install_command = std::move(e.install_command);
  if (e.config_schema && !e.config_schema->get().is_null()) row.config_schema = utils::json::to_json(*e.config_schema);
  row.requires_credential = e.requires_credential;
  row.star_count = e.star_count;
  row.download_count = e.download_count;
  return row;
}

}  // namespace

std::string McpDiscoveryError::to_string() const {
  switch (kind) {
    case Kind::Database: return "database error: " + detail;
    case Kind::Http: return "http error: " + detail;
    case Kind::Json: return "json error: " + detail;
    case Kind::ServerNotFound: return "server not found in registry: " + detail;
    case Kind::NotInstalled: return "server not installed: " + detail;
    case Kind::CredentialStore: return "credential store error: " + detail;
    case Kind::DownloadFailed: break;
  }
  return "download failed: " + detail;
}

std::string_view default_mcp_registry_url() { return ZQ_MCP_REGISTRY_URL; }

std::expected<std::vector<McpServerRow>, McpDiscoveryError> read_registry_response(std::string_view body) {
  auto node = utils::json::parse(body);
  if (!node) return std::unexpected(mcp_discovery_error(Kind::Json, node.error()));
  std::vector<RegistryServerEntry> entries;
  if (auto list = utils::json::from_node<std::vector<RegistryServerEntry>>(*node)) {
    entries = std::move(*list);
  } else if (auto object = utils::json::from_node<RegistryResponseObject>(*node)) {
    entries = std::move(object->servers);
  } else {
    return std::unexpected(
        mcp_discovery_error(Kind::Json, "data did not match any variant of untagged enum RegistryResponse"));
  }
  std::vector<McpServerRow> rows;
  rows.reserve(entries.size());
  for (auto& e : entries) rows.push_back(mcp_discovery_row(std::move(e)));
  return rows;
}

McpServerConfig build_server_config(const McpServerRow& row) {
  std::vector<std::string> words;
  const std::string_view command = row.install_command;
  for (std::size_t i = 0; i < command.size();) {
    if (const std::size_t blank = utils::whitespace_length_at(command, i)) {
      i += blank;
      continue;
    }
    const std::size_t start = i;
    while (i < command.size() && utils::whitespace_length_at(command, i) == 0) ++i;
    words.emplace_back(command.substr(start, i - start));
  }
  nlohmann::ordered_json config = nlohmann::ordered_json::object();
  config["command"] = words.empty() ? std::string("npx") : words.front();
  config["args"] = nlohmann::ordered_json::array();
  for (std::size_t i = 1; i < words.size(); ++i) config["args"].push_back(words[i]);
  return McpServerConfig{row.name, utils::json::Value(std::move(config))};
}

std::expected<std::vector<McpServerRow>, McpDiscoveryError> search(const db::Pool& pool,
                                                                  const db::models::McpServerSearchParams& params) {
  auto found = params.query && !utils::trim_whitespace(*params.query).empty()
                   ? McpServerRow::search_fts(pool, *params.query, params.limit.value_or(50), params.offset.value_or(0))
                   : McpServerRow::find_all(pool, params.category, params.limit.value_or(100),
                                            params.offset.value_or(0));
  if (!found) return std::unexpected(mcp_discovery_error(Kind::Database, found.error().message()));
  return std::move(*found);
}

std::expected<db::models::McpRegistrySyncResult, McpDiscoveryError> sync_registry(
    const db::Pool& pool, const std::optional<std::string>& registry_url, const McpRegistryEndpoint& endpoint) {
  const auto database = [](const db::DbError& e) { return mcp_discovery_error(Kind::Database, e.message()); };
  std::string address;
  if (registry_url) {
    address = *registry_url;
  } else {
    auto stored = McpSettings::get(pool, kMcpRegistryUrlKey);
    if (!stored) return std::unexpected(database(stored.error()));
    address = stored->value_or(endpoint.default_url.empty() ? std::string(default_mcp_registry_url())
                                                            : endpoint.default_url);
  }
  // Checked before anything is fetched or stored, a stored address too.
  if (!utils::http::secure_address(address, endpoint.allow_loopback_http))
    return std::unexpected(mcp_discovery_error(Kind::Http, "registry address must use https"));
  auto etag = McpSettings::get(pool, kMcpRegistryEtagKey);
  if (!etag) return std::unexpected(database(etag.error()));

  utils::http::Request request;
  request.url = address;
  if (*etag) request.headers.emplace_back("If-None-Match", **etag);
  request.timeout = endpoint.request_limit;
  request.max_body_bytes = endpoint.max_bytes;
  auto response = utils::http::send(request);
  if (!response) return std::unexpected(mcp_discovery_error(Kind::Http, response.error()));
  if (response->status == 304) return db::models::McpRegistrySyncResult{0, *etag, false};
  if (response->status < 200 || response->status > 299)
    return std::unexpected(
        mcp_discovery_error(Kind::DownloadFailed, "registry fetch returned HTTP " + response->status_text()));

  const std::optional<std::string> new_etag = response->entity_tag();
  auto rows = read_registry_response(utils::decode_text(response->body, response->content_type));
  if (!rows) return std::unexpected(rows.error());
  std::int64_t stored = 0;
  for (const auto& row : *rows) {
    if (auto done = McpServerRow::upsert(pool, row); !done) return std::unexpected(database(done.error()));
    ++stored;
  }
  // Only after every row: a failed row leaves the old tag, so the next sync fetches again.
  if (new_etag) {
    if (auto done = McpSettings::set(pool, kMcpRegistryEtagKey, *new_etag); !done)
      return std::unexpected(database(done.error()));
  }
  if (registry_url) {
    if (auto done = McpSettings::set(pool, kMcpRegistryUrlKey, *registry_url); !done)
      return std::unexpected(database(done.error()));
  }
  return db::models::McpRegistrySyncResult{stored, new_etag, true};
}

}  // namespace zq::services::mcp_discovery
