// Where each coding agent keeps its MCP servers (McpConfig), the built-in
// catalogue of recommended servers, and the reshaping of server definitions
// into each agent's own form. The catalogue is parsed once per process; the
// rest is pure. Thread-safe.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <vector>

#include "records/profile_id.h"
#include "utils/json/record.h"

namespace zq::executors::mcp {

// JSON: {"servers", "servers_path", "template", "preconfigured", "is_toml_config"}.
struct McpConfig {
  // Server name -> definition (an object); null writes as an empty object.
  std::shared_ptr<const nlohmann::ordered_json> servers;
  // Keys from the document's root to the servers object; a key may hold a dot.
  std::vector<std::string> servers_path;
  // The document of an agent whose file does not exist yet.
  std::shared_ptr<const nlohmann::ordered_json> template_;
  // The catalogue adapted to the agent.
  std::shared_ptr<const nlohmann::ordered_json> preconfigured;
  bool is_toml_config = false;
};

// The agent's description, `servers` empty.
McpConfig agent_mcp_config(BaseCodingAgent agent);

// A copy of the catalogue adapted to the agent, "meta" included.
nlohmann::ordered_json preconfigured_mcp(BaseCodingAgent agent);

// Reshapes the servers of `servers` (name -> definition, plus an optional
// "meta" entry kept last) into the agent's form; a non-object counts as {}.
nlohmann::ordered_json adapt_mcp_servers(BaseCodingAgent agent, nlohmann::ordered_json servers);

}  // namespace zq::executors::mcp

namespace zq::utils::json {
template <>
struct Codec<executors::mcp::McpConfig> {
  static void write(Writer& w, const executors::mcp::McpConfig& config);
};
}  // namespace zq::utils::json
