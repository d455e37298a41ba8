// The assistant tool set served in assistant mode. It offers no tools yet:
// the handshake and listing work, and every call answers "tool not found".
// Read-only once built; thread-safe.
#pragma once

#include <optional>
#include <string>

#include "task_tool_server/mcp/stdio_server.h"
#include "task_tool_server/mcp/tool.h"

namespace zq::task_tool_server {

class AgentServer {
 public:
  AgentServer(std::string base_url, std::string assistant_id, std::optional<std::string> execution_id);

  mcp::ServerInfo info() const;
  const mcp::ToolTable& tools() const { return tools_; }

  const std::string& assistant_id() const { return assistant_id_; }
  const std::optional<std::string>& execution_id() const { return execution_id_; }

 private:
  std::string base_url_;
  std::string assistant_id_;
  std::optional<std::string> execution_id_;
  mcp::ToolTable tools_;
};

}  // namespace zq::task_tool_server
