#include "server/routes/mcp_discovery.h"

#include <spdlog/spdlog.h>

#include "db/models/encrypted_credential.h"
#include "db/models/mcp_server.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "services/skills/mcp_discovery/mcp_discovery.h"
#include "utils/text/debug_optional.h"

namespace zq::server::routes::mcp_discovery {

using boost::asio::awaitable;
using db::models::McpInstalledServer;
using db::models::McpServerRow;
using services::mcp_discovery::McpDiscoveryError;
namespace discovery = services::mcp_discovery;

namespace {

// The credential store's service name for MCP server credentials.
constexpr std::string_view kMcpCredentialService = "zelqo-mcp-servers";

// A server the request names that is not there (in the registry, or
// installed) is the caller's 404; the rest is ours.
ApiError mcp_routes_error(const McpDiscoveryError& e) {
  if (e.kind == McpDiscoveryError::Kind::ServerNotFound || e.kind == McpDiscoveryError::Kind::NotInstalled)
    return ApiError::not_found(e.to_string());
  return ApiError::internal(e.to_string());
}

McpDiscoveryError mcp_routes_database(const db::DbError& e) {
  return McpDiscoveryError{McpDiscoveryError::Kind::Database, e.message()};
}

// A service step on the blocking pool, its value in the envelope; its error
// answers 500 with the error's text.
template <class F>
awaitable<http::Response> mcp_routes_answer(F work) {
  auto op = blocking(std::move(work));
  auto out = co_await std::move(op);
  if (!out) co_return mcp_routes_error(out.error()).into_response();
  co_return ok(std::move(*out));
}

std::expected<std::string, http::Response> mcp_server_id(const http::Request& req) {
  return http::path_text(req, "server_id");
}

awaitable<http::Response> get_registry(const AppState& state, http::Request& req) {
  auto q = http::query<db::models::McpServerSearchParams>(req);
  if (!q) co_return std::move(q.error());
  auto answering = mcp_routes_answer([&state, q = *q] { return discovery::search(state.db.pool(), q); });
  co_return co_await std::move(answering);
}

awaitable<http::Response> sync_registry(const AppState& state, http::Request& req) {
  auto body = http::json_body<SyncRegistryPayload>(req);
  if (!body) co_return std::move(body.error());
  auto answering = mcp_routes_answer([&state, url = body->registry_url] {
    return discovery::sync_registry(state.db.pool(), url, state.mcp_registry);
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> list_installed(const AppState& state, http::Request&) {
  auto answering = mcp_routes_answer([&state]() -> std::expected<std::vector<McpInstalledServer>, McpDiscoveryError> {
    auto all = McpInstalledServer::find_all(state.db.pool());
    if (!all) return std::unexpected(mcp_routes_database(all.error()));
    return std::move(*all);
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> get_server_detail(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto op = blocking([&state, id = *id] { return McpServerRow::find_by_id(state.db.pool(), id); });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

std::expected<McpInstalledServer, McpDiscoveryError> mcp_routes_install(const db::Pool& pool,
                                                                        const std::string& server_id) {
  auto row = McpServerRow::find_by_id(pool, server_id);
  if (!row) return std::unexpected(mcp_routes_database(row.error()));
  if (!*row) return std::unexpected(McpDiscoveryError{McpDiscoveryError::Kind::ServerNotFound, server_id});
  const discovery::McpServerConfig config = discovery::build_server_config(**row);
  auto installed = McpInstalledServer::insert(pool, server_id, config.display_name, utils::json::to_json(config.config));
  if (!installed) return std::unexpected(mcp_routes_database(installed.error()));
  return std::move(*installed);
}

awaitable<http::Response> install_server(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::McpInstallPayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&state, id = *id] { return mcp_routes_install(state.db.pool(), id); });
  auto installed = co_await std::move(op);
  if (!installed) co_return mcp_routes_error(installed.error()).into_response();
  spdlog::info("Installed MCP server '{}' for agent '{}' in DB-backed mode (no agent config file writes)", *id,
               body->agent);
  co_return ok(std::move(*installed));
}

std::expected<void, McpDiscoveryError> mcp_routes_uninstall(const db::Pool& pool, const std::string& server_id) {
  auto installed = McpInstalledServer::find_by_id(pool, server_id);
  if (!installed) return std::unexpected(mcp_routes_database(installed.error()));
  if (!*installed) return std::unexpected(McpDiscoveryError{McpDiscoveryError::Kind::NotInstalled, server_id});
  // Gone whether or not the row says one was stored; a failure does not stop the uninstall.
  (void)db::delete_encrypted_credential(pool, kMcpCredentialService, server_id);
  if (auto deleted = McpInstalledServer::delete_(pool, server_id); !deleted)
    return std::unexpected(mcp_routes_database(deleted.error()));
  return {};
}

awaitable<http::Response> uninstall_server(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto q = http::query<UninstallQuery>(req);
  if (!q) co_return std::move(q.error());
  auto op = blocking([&state, id = *id] { return mcp_routes_uninstall(state.db.pool(), id); });
  auto done = co_await std::move(op);
  if (!done) co_return mcp_routes_error(done.error()).into_response();
  spdlog::info("Uninstalled MCP server '{}' (agent={}) in DB-backed mode (no agent config file writes)", *id,
               utils::debug_optional(q->agent));
  co_return ok(utils::Unit{});
}

awaitable<http::Response> set_credential(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::McpCredentialPayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&state, id = *id, credential = std::move(body->credential)]() -> std::expected<void, ApiError> {
    if (auto stored = db::store_encrypted_credential(state.db.pool(), kMcpCredentialService, id, credential); !stored)
      return std::unexpected(mcp_routes_error({McpDiscoveryError::Kind::CredentialStore, stored.error().message()}));
    if (auto flagged = McpInstalledServer::set_has_credential(state.db.pool(), id, true); !flagged)
      return std::unexpected(ApiError(flagged.error()));
    return {};
  });
  auto done = co_await std::move(op);
  if (!done) co_return done.error().into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> has_credential(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto answering = mcp_routes_answer([&state, id = *id]() -> std::expected<HasCredentialResponse, McpDiscoveryError> {
    auto present = db::has_encrypted_credential(state.db.pool(), kMcpCredentialService, id);
    if (!present) return std::unexpected(McpDiscoveryError{McpDiscoveryError::Kind::CredentialStore, present.error().message()});
    return HasCredentialResponse{*present};
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> report_quality(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::McpQualityReport>(req);
  if (!body) co_return std::move(body.error());
  auto answering = mcp_routes_answer([&state, id = *id, r = *body]() -> std::expected<utils::Unit, McpDiscoveryError> {
    auto done = McpInstalledServer::record_quality(state.db.pool(), id, r.success, r.latency_ms, r.error_message);
    if (!done) return std::unexpected(mcp_routes_database(done.error()));
    return utils::Unit{};
  });
  co_return co_await std::move(answering);
}

awaitable<http::Response> set_enabled(const AppState& state, http::Request& req) {
  auto id = mcp_server_id(req);
  if (!id) co_return std::move(id.error());
  auto body = http::json_body<db::models::McpSetEnabledPayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&state, id = *id, on = body->enabled] {
    return McpInstalledServer::set_enabled(state.db.pool(), id, on);
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router server;
  server.get("/", bind<get_server_detail>(state));
  server.post("/install", bind<install_server>(state));
  server.post("/uninstall", bind<uninstall_server>(state));
  server.put("/credential", bind<set_credential>(state)).get("/credential", bind<has_credential>(state));
  server.post("/quality", bind<report_quality>(state));
  server.put("/enabled", bind<set_enabled>(state));
  http::Router registry;
  // Fixed segments first: "registry" and "installed" are never read as server ids.
  registry.get("/registry", bind<get_registry>(state));
  registry.post("/registry/sync", bind<sync_registry>(state));
  registry.get("/registry/search", bind<get_registry>(state));
  registry.get("/installed", bind<list_installed>(state));
  registry.nest("/{server_id}", std::move(server));
  http::Router r;
  r.nest("/mcp", std::move(registry));
  return r;
}

}  // namespace zq::server::routes::mcp_discovery
