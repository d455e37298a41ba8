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

  // The board and the assistant's context (agent_tools/board_tools.cpp).
  awaitable<mcp::CallOutcome> list_projects() const;
  awaitable<mcp::CallOutcome> create_project(CreateProjectParams params) const;
  awaitable<mcp::CallOutcome> list_tasks(ListTasksParams params) const;
  awaitable<mcp::CallOutcome> create_task(CreateTaskParams params) const;
  awaitable<mcp::CallOutcome> update_task_status(UpdateTaskStatusParams params) const;
  awaitable<mcp::CallOutcome> add_task_dependency(AddTaskDependencyParams params) const;
  awaitable<mcp::CallOutcome> get_task_dependencies(GetTaskDependenciesParams params) const;
  awaitable<mcp::CallOutcome> remove_task_dependency(RemoveTaskDependencyParams params) const;
  awaitable<mcp::CallOutcome> get_context() const;

  // Execution plans (agent_tools/plan_tools.cpp).
  awaitable<mcp::CallOutcome> create_plan(CreatePlanParams params) const;
  awaitable<mcp::CallOutcome> get_plan(GetPlanParams params) const;
  awaitable<mcp::CallOutcome> update_plan(UpdatePlanParams params) const;
  awaitable<mcp::CallOutcome> advance_plan(AdvancePlanParams params) const;
  awaitable<mcp::CallOutcome> start_plan_execution(StartPlanExecutionParams params) const;
  awaitable<mcp::CallOutcome> add_plan_node(AddPlanNodeParams params) const;
  awaitable<mcp::CallOutcome> update_plan_node(UpdatePlanNodeParams params) const;
  awaitable<mcp::CallOutcome> remove_plan_node(RemovePlanNodeParams params) const;
  awaitable<mcp::CallOutcome> add_plan_edge(AddPlanEdgeParams params) const;
  awaitable<mcp::CallOutcome> remove_plan_edge(RemovePlanEdgeParams params) const;
  awaitable<mcp::CallOutcome> get_plan_mermaid(GetPlanMermaidParams params) const;

  // Signal monitors and events (agent_tools/signal_tools.cpp).
  awaitable<mcp::CallOutcome> create_signal_monitor(CreateSignalMonitorParams params) const;
  awaitable<mcp::CallOutcome> list_signal_monitors(ListSignalMonitorsParams params) const;
  awaitable<mcp::CallOutcome> update_signal_monitor(UpdateSignalMonitorParams params) const;
  awaitable<mcp::CallOutcome> list_signal_events(ListSignalEventsParams params) const;
  awaitable<mcp::CallOutcome> create_signal_event(CreateSignalEventParams params) const;
  awaitable<mcp::CallOutcome> update_signal_event(UpdateSignalEventParams params) const;

  // Unified memory, code chunks and the knowledge graph (agent_tools/knowledge_tools.cpp).
  awaitable<mcp::CallOutcome> unified_memory_write(UnifiedMemoryWriteParams params) const;
  awaitable<mcp::CallOutcome> unified_memory_search(UnifiedMemorySearchParams params) const;
  awaitable<mcp::CallOutcome> get_chunks_for_summary(GetChunksForSummaryParams params) const;
  awaitable<mcp::CallOutcome> write_summaries(WriteSummariesParams params) const;
  awaitable<mcp::CallOutcome> kg_reindex(KgReindexParams params) const;

  // Research plans (agent_tools/research_plan_tools.cpp).
  awaitable<mcp::CallOutcome> research_plan_save(ResearchPlanSaveParams params) const;
  awaitable<mcp::CallOutcome> research_plan_read(ResearchPlanReadParams params) const;
  awaitable<mcp::CallOutcome> research_plan_check_freshness(ResearchPlanCheckFreshnessParams params) const;

  // The request's data as it came, or its failure.
  awaitable<mcp::CallOutcome> pass_on(utils::http::Request request) const;

  void add_tools();

  std::string assistant_id_;
  std::optional<std::string> execution_id_;
  mcp::ToolTable tools_;
};

}  // namespace zq::task_tool_server
