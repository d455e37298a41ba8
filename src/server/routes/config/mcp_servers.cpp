// GET and POST /api/mcp-config: the MCP servers in an agent's own
// configuration file. The POST replaces them under the file's lock, so it
// and an agent start's injection never undo each other.
#include <nlohmann/json.hpp>

#include "executors/mcp/agent_config_file.h"
#include "executors/profiles/executor_configs.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/config/handlers.h"
#include "server/routes/handler.h"
#include "utils/text/text.h"

namespace zq::server::routes::config {

using executors::BaseCodingAgent;
using executors::mcp::McpConfig;
using nlohmann::ordered_json;

// The servers of a request: an object of server name -> definition, in the
// order sent.
struct ServerMap {
  ordered_json servers = ordered_json::object();
};

struct McpServerQuery {
  BaseCodingAgent executor{};
};
BOOST_DESCRIBE_STRUCT(McpServerQuery, (), (executor))

struct UpdateMcpServersBody {
  ServerMap servers;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpdateMcpServersBody, (), (servers))

struct GetMcpServerResponse {
  McpConfig mcp_config;
  std::string config_path;
};
BOOST_DESCRIBE_STRUCT(GetMcpServerResponse, (), (mcp_config, config_path))

}  // namespace zq::server::routes::config

template <>
struct zq::utils::json::Codec<zq::server::routes::config::ServerMap> {
  static zq::server::routes::config::ServerMap read(const Node& n, ReadContext& ctx) {
    if (n.kind != Node::Kind::object) ctx.invalid_type(n, "a map");
    return {Codec<nlohmann::ordered_json>::read(n, ctx)};
  }
};

namespace zq::server::routes::config {

namespace {

struct AgentFile {
  McpConfig mcp;
  std::filesystem::path path;
};

// The MCP description and file of the agent's default variant, or the answer
// that ends the request (`unsupported`: the words for an agent without MCP).
std::expected<AgentFile, http::Response> agent_file(BaseCodingAgent name, std::string_view unsupported) {
  const auto agent =
      executors::ExecutorConfigs::get_cached().get_coding_agent(executors::ExecutorProfileId::for_agent(name));
  if (!agent)
    return std::unexpected(ApiError(services::config::ConfigError{
                                        services::config::ConfigError::Kind::ValidationError, "Executor not found"})
                               .into_response());
  if (!agent->supports_mcp()) return std::unexpected(refused(unsupported));
  auto path = agent->default_mcp_config_path();
  if (!path) return std::unexpected(refused("Could not determine config file path"));
  return AgentFile{agent->get_mcp_config(), std::move(*path)};
}

std::string change_text(std::size_t before, std::size_t after) {
  if (before == 0 && after == 0) return "No MCP servers configured";
  if (before == 0) return "Added " + std::to_string(after) + " MCP server(s)";
  if (before != after)
    return "Updated MCP server configuration (was " + std::to_string(before) + ", now " + std::to_string(after) + ")";
  return "Updated MCP server configuration (" + std::to_string(after) + " server(s))";
}

}  // namespace

awaitable<http::Response> get_mcp_servers(const AppState&, http::Request& req) {
  auto q = http::query<McpServerQuery>(req);
  if (!q) co_return std::move(q.error());
  auto file = agent_file(q->executor, "MCP not supported by this executor");
  if (!file) co_return std::move(file.error());
  auto& mcp = file->mcp;
  auto op = executors::mcp::read_agent_config(file->path, mcp);
  auto document = co_await std::move(op);
  if (!document) co_return ApiError(std::move(document.error())).into_response();
  mcp.servers = std::make_shared<const ordered_json>(
      executors::mcp::get_mcp_servers_from_config_path(*document, mcp.servers_path));
  co_return ok(GetMcpServerResponse{std::move(mcp), utils::utf8_lossy(file->path.native())});
}

awaitable<http::Response> update_mcp_servers(const AppState&, http::Request& req) {
  auto q = http::query<McpServerQuery>(req);
  if (!q) co_return std::move(q.error());
  auto body = http::json_body<UpdateMcpServersBody>(req);
  if (!body) co_return std::move(body.error());
  for (const auto& [name, server] : body->servers.servers.items())
    if (!server.is_object())
      co_return ApiError::bad_request("MCP server '" + name + "' must be an object").into_response();
  auto file = agent_file(q->executor, "This executor does not support MCP servers");
  if (!file) co_return std::move(file.error());
  const auto& mcp = file->mcp;
  std::size_t before = 0;
  const std::size_t after = body->servers.servers.size();
  auto op = executors::mcp::update_agent_config(file->path, mcp, [&](ordered_json& document) {
    before = executors::mcp::get_mcp_servers_from_config_path(document, mcp.servers_path).size();
    executors::mcp::set_mcp_servers_in_config_path(document, mcp.servers_path, body->servers.servers);
  });
  auto updated = co_await std::move(op);
  if (!updated) co_return refused("Failed to update MCP servers: " + updated.error().to_string());
  co_return ok(change_text(before, after));
}

}  // namespace zq::server::routes::config
