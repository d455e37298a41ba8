#include "task_tool_server/agent_server.h"

namespace zq::task_tool_server {

AgentServer::AgentServer(std::string base_url, std::string assistant_id, std::optional<std::string> execution_id)
    : base_url_(std::move(base_url)), assistant_id_(std::move(assistant_id)), execution_id_(std::move(execution_id)) {}

mcp::ServerInfo AgentServer::info() const { return mcp::ServerInfo{"zelqo", "1.0.0", std::nullopt}; }

}  // namespace zq::task_tool_server
