/*
 * Reshapes one embedded JSON catalogue of MCP servers into the form each coding agent reads, and
 * describes where that agent's own document keeps its servers. shape_of picks a Shape for the
 * agent, and adapt_mcp_servers rewrites the servers accordingly, with the small helpers reading
 * members of the old definition. The catalogue lives in a function-local static that is const;
 * each adaptation works on its own copy. agent_mcp_config gathers the results into a McpConfig,
 * and the Codec at the end writes that as JSON.
 */
#include "executors/mcp/mcp_config.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <span>

#include "utils/crypto/api_token.h"
#include "utils/fs/embedded_files.h"
#include "utils/json/node.h"
#include "utils/process/companions.h"

namespace zq::embedded {
std::span<const utils::EmbeddedFile> mcp_catalogue();
}

namespace zq::executors::mcp {
namespace {

using Json = nlohmann::ordered_json;

constexpr const char* kAcceptBoth = "application/json, text/event-stream";
constexpr const char* kOpencodeSchema = "https://opencode.ai/config.json";

enum class Shape { as_is, http_url, http_without_type, opencode, stdio_only, tools_wildcard };

Shape shape_of(BaseCodingAgent agent) {
  switch (agent) {
    case BaseCodingAgent::GEMINI:
    case BaseCodingAgent::QWEN_CODE: return Shape::http_url;
    case BaseCodingAgent::CODEX: return Shape::stdio_only;
    case BaseCodingAgent::OPENCODE: return Shape::opencode;
    case BaseCodingAgent::CURSOR_AGENT: return Shape::http_without_type;
    case BaseCodingAgent::COPILOT: return Shape::tools_wildcard;
    case BaseCodingAgent::CLAUDE_CODE:
    case BaseCodingAgent::AMP:
    case BaseCodingAgent::DROID: return Shape::as_is;
  }
  // Reached only by a value outside the enumerators listed above.
  return Shape::as_is;
}

bool is_http(const Json& v) {
  if (!v.is_object()) return false;
  auto type = v.find("type");
  // The type must be exactly "http": an entry of type "sse", or with a url but no type, is not
  // HTTP here and keeps its form where only HTTP servers are rewritten.
  return type != v.end() && *type == "http";
}

// No "type" is needed, but a definition of type "http" that also has a command counts as HTTP.
bool is_stdio(const Json& v) { return v.is_object() && !is_http(v) && v.contains("command"); }

// The fallback covers a missing key only; a member that is present but null comes back as null.
Json member_or(const Json& v, const char* key, Json fallback) {
  auto it = v.find(key);
  return it == v.end() ? fallback : *it;
}

Json url_of(const Json& server) { return member_or(server, "url", ""); }

Json headers_of(const Json& server, bool accept_rule) {
  Json headers = member_or(server, "headers", Json::object());
  // Indexing an array or a string by key would throw below, so headers of a wrong type are
  // replaced first.
  if (!headers.is_object()) headers = Json::object();
  if (accept_rule) {
    auto accept = headers.find("Accept");
    if (accept == headers.end() || !accept->is_string()) headers["Accept"] = kAcceptBoth;
  }
  return headers;
}

// Joins program and arguments into one array: command "run" with args ["-v"] gives ["run","-v"].
// The object is built afresh, so members not read here, such as "cwd", are left behind.
Json opencode_local(const Json& server) {
  Json command = Json::array();
  if (auto c = server.find("command"); c != server.end() && c->is_string() && !c->get_ref<const std::string&>().empty())
    command.push_back(*c);
  if (auto args = server.find("args"); args != server.end() && args->is_array())
    for (const auto& arg : *args) command.push_back(arg);
  Json out = {{"type", "local"}, {"command", std::move(command)}, {"enabled", true}};
  if (auto env = server.find("env"); env != server.end()) out["env"] = *env;
  return out;
}

// The embedded catalogue with the "zelqo" preset pointing at the local task
// server, or without it when that program is missing.
Json load_catalogue() {
  auto bytes = utils::find_embedded_file(embedded::mcp_catalogue(), "preconfigured_mcp.json");
  // Starts as an error so that an absent file takes the same exit as text that does not parse.
  std::expected<Json, std::string> parsed = std::unexpected(std::string());
  if (bytes) parsed = utils::json::parse_ordered({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
  if (!parsed || !parsed->is_object()) {
    spdlog::critical("Failed to parse default MCP JSON");
    std::abort();
  }
  Json catalogue = std::move(*parsed);
  if (auto program = utils::mcp_server_binary_path()) {
    // Assigns one member in place, so the preset's other members and its position in the catalogue
    // stay.
    catalogue["zelqo"]["command"] = program->string();
  } else {
    catalogue.erase("zelqo");
    // Keeps "meta" from describing a server that is not listed. It must be an object in the
    // embedded file, since erasing a key from any other JSON type throws.
    catalogue["meta"].erase("zelqo");
  }
  return catalogue;
}

const Json& catalogue() {
  // Concurrent first callers wait for one initialisation. The program lookup is part of it, so a
  // task server installed later shows only after a restart.
  static const Json parsed = load_catalogue();
  return parsed;
}

}  // namespace

Json adapt_mcp_servers(BaseCodingAgent agent, Json servers) {
  if (!servers.is_object()) servers = Json::object();
  std::optional<Json> meta;
  // "meta" is not a server, so it leaves the object before the loops; otherwise the wildcard case
  // would add "tools" to it.
  if (auto it = servers.find("meta"); it != servers.end()) {
    meta = std::move(*it);
    servers.erase("meta");
  }
  switch (shape_of(agent)) {
    case Shape::as_is: break;
    case Shape::http_url:
      // The new object is built in full before the assignment replaces the old server, so reading
      // from it on the right side works. Members other than url and headers are dropped.
      for (auto& [name, server] : servers.items())
        if (is_http(server)) server = {{"httpUrl", url_of(server)}, {"headers", headers_of(server, true)}};
      break;
    case Shape::http_without_type:
      for (auto& [name, server] : servers.items())
        if (is_http(server)) server = {{"url", url_of(server)}, {"headers", headers_of(server, false)}};
      break;
    case Shape::opencode:
      for (auto& [name, server] : servers.items()) {
        if (is_http(server)) {
          server = {{"type", "remote"}, {"url", url_of(server)}, {"headers", headers_of(server, true)}, {"enabled", true}};
        } else if (is_stdio(server)) {
          server = opencode_local(server);
        }
      }
      break;
    case Shape::stdio_only: {
      // Collects the survivors in a second object, because erasing from the one being iterated
      // would upset the loop.
      Json kept = Json::object();
      for (auto& [name, server] : servers.items()) {
        if (!is_stdio(server)) continue;
        // Codex starts a server with a few variables only: the task server
        // gets the API's token by name, never written into the file.
        if (auto env = server.find("env"); env != server.end() && env->is_object() && env->contains("ZELQO_BUTLER_MODE"))
          server["env_vars"] = Json::array({utils::kApiTokenVar});
        // Moves the definition out, so this has to follow the env check.
        kept[name] = std::move(server);
      }
      servers = std::move(kept);
      // Only descriptions of kept servers survive, and a "meta" that is not an object is dropped.
      // The early return skips the shared ending, which would put the whole "meta" back.
      if (meta && meta->is_object()) {
        Json shown = Json::object();
        for (auto& [name, entry] : meta->items())
          if (servers.contains(name)) shown[name] = std::move(entry);
        servers["meta"] = std::move(shown);
      }
      return servers;
    }
    case Shape::tools_wildcard:
      for (auto& [name, server] : servers.items())
        if (server.is_object() && !server.contains("tools")) server["tools"] = Json::array({"*"});
      break;
  }
  // Inserted after the servers, so it becomes the last key even if it came first.
  if (meta) servers["meta"] = std::move(*meta);
  return servers;
}

Json preconfigured_mcp(BaseCodingAgent agent) { return adapt_mcp_servers(agent, catalogue()); }

McpConfig agent_mcp_config(BaseCodingAgent agent) {
  McpConfig config;
  config.servers = std::make_shared<const Json>(Json::object());
  std::string key = "mcpServers";
  if (agent == BaseCodingAgent::AMP) key = "amp.mcpServers";
  if (agent == BaseCodingAgent::CODEX) key = "mcp_servers";
  if (agent == BaseCodingAgent::OPENCODE) key = "mcp";
  Json doc = {{key, Json::object()}};
  if (agent == BaseCodingAgent::OPENCODE) doc["$schema"] = kOpencodeSchema;
  // Gives the key away, so the template above must have used it already.
  config.servers_path = {std::move(key)};
  config.template_ = std::make_shared<const Json>(std::move(doc));
  config.preconfigured = std::make_shared<const Json>(preconfigured_mcp(agent));
  config.is_toml_config = agent == BaseCodingAgent::CODEX;
  return config;
}

}  // namespace zq::executors::mcp

namespace zq::utils::json {

void Codec<executors::mcp::McpConfig>::write(Writer& w, const executors::mcp::McpConfig& config) {
  const auto raw = [&](const std::shared_ptr<const nlohmann::ordered_json>& v, const char* absent) {
    // The values are already JSON and go in unquoted. Invalid UTF-8 turns into replacement
    // characters; with the default handler dump would throw.
    w.raw(v ? v->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) : absent);
  };
  w.begin_object();
  w.key("servers");
  raw(config.servers, "{}");
  w.key("servers_path");
  Codec<std::vector<std::string>>::write(w, config.servers_path);
  w.key("template");
  raw(config.template_, "null");
  w.key("preconfigured");
  raw(config.preconfigured, "null");
  w.key("is_toml_config");
  w.boolean(config.is_toml_config);
  w.end_object();
}

}  // namespace zq::utils::json
