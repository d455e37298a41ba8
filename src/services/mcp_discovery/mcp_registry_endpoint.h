// Where the MCP registry sync goes when neither the request nor the settings
// name an address, and how long its one request may take; tests point it at
// a loopback server. Plain value.
#pragma once

#include <chrono>
#include <string>

namespace zq::services::mcp_discovery {

struct McpRegistryEndpoint {
  std::string default_url;  // empty: the build's registry address
  std::chrono::milliseconds request_limit{std::chrono::seconds(60)};
};

}  // namespace zq::services::mcp_discovery
