// Where the MCP registry sync goes when neither the request nor the settings
// name an address, and how long its one request may take; tests point it at
// a loopback server. Plain value.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace zq::services::mcp_discovery {

struct McpRegistryEndpoint {
  std::string default_url;  // empty: the build's registry address
  std::chrono::milliseconds request_limit{std::chrono::seconds(60)};
  // The registry is reached over https only; tests also reach a loopback fake over http.
  bool allow_loopback_http = false;
  std::size_t max_bytes = 32u << 20;  // the most bytes its answer may hold once decoded
};

}  // namespace zq::services::mcp_discovery
