// The assistant tool set served in assistant mode: the `zelqo_` tools through
// which an assistant's agent reaches the local API of zelqo-desktop on the
// assistant's behalf. Each call is read into its parameter record and sent
// through the shared request path; the assistant id and the execution id
// travel only in paths and bodies. Read-only once built; thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "task_tool_server/agent_params.h"
#include "task_tool_server/local_api_client.h"
#include "task_tool_server/mcp/stdio_server.h"
#include "task_tool_server/mcp/tool.h"

namespace zq::task_tool_server {

class AgentServer : public LocalApiClient {
 public:
  AgentServer(std::string base_url, std::string assistant_id, std::optional<std::string> execution_id,
              std::chrono::milliseconds request_limit = kApiRequestLimit);
  AgentServer(const AgentServer&) = delete;
  AgentServer& operator=(const AgentServer&) = delete;

  mcp::ServerInfo info() const;
  const mcp::ToolTable& tools() const { return tools_; }

  const std::string& assistant_id() const { return assistant_id_; }
  const std::optional<std::string>& execution_id() const { return execution_id_; }

 private:
  // Approvals and questions to the user (agent_tools/approval_tools.cpp).
  awaitable<mcp::CallOutcome> request_approval(RequestApprovalParams params) const;
  awaitable<mcp::CallOutcome> check_approval(CheckApprovalParams params) const;
  awaitable<mcp::CallOutcome> get_edited_content(GetEditedContentParams params) const;
  awaitable<mcp::CallOutcome> ask_user(AskUserParams params) const;

  // The assistant's own memories (agent_tools/memory_tools.cpp).
  awaitable<mcp::CallOutcome> memory_search(MemorySearchParams params) const;
  awaitable<mcp::CallOutcome> memory_write(MemoryWriteParams params) const;
  awaitable<mcp::CallOutcome> memory_update(MemoryUpdateParams params) const;
  awaitable<mcp::CallOutcome> memory_delete(MemoryDeleteParams params) const;
  // /api/ai-agent/assistants/{assistant_id}/memories, then "/" and `memory_id` when given.
  std::string memories_path(std::optional<std::string_view> memory_id = std::nullopt) const;

  // Skills (agent_tools/skill_tools.cpp).
  awaitable<mcp::CallOutcome> upsert_skill(UpsertSkillParams params) const;
  awaitable<mcp::CallOutcome> reload_skills() const;

  void add_tools();

  std::string assistant_id_;
  std::optional<std::string> execution_id_;
  mcp::ToolTable tools_;
};

}  // namespace zq::task_tool_server
