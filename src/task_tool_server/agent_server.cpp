#include "task_tool_server/agent_server.h"

#include <nlohmann/json.hpp>

namespace zq::task_tool_server {

namespace {

constexpr std::string_view kAgentInstructions =
    "Zelqo AI Agent platform tools. Use these tools to manage approvals, memories, code summarization, execution "
    "plans (mind maps), signal monitors, task dependencies, projects, tasks, skills, and get context about your "
    "assistant configuration. TOOLS: 'zelqo_request_approval', 'zelqo_check_approval', 'zelqo_get_edited_content', "
    "'zelqo_memory_search', 'zelqo_memory_write', 'zelqo_memory_update', 'zelqo_memory_delete', 'zelqo_get_context', "
    "'zelqo_memory_get_chunks_for_summary', 'zelqo_memory_write_summaries', 'zelqo_create_plan', 'zelqo_get_plan', "
    "'zelqo_update_plan', 'zelqo_advance_plan', 'zelqo_add_plan_node', 'zelqo_update_plan_node', "
    "'zelqo_remove_plan_node', 'zelqo_add_plan_edge', 'zelqo_remove_plan_edge', 'zelqo_get_plan_mermaid', "
    "'zelqo_create_signal_monitor', 'zelqo_list_signal_monitors', 'zelqo_update_signal_monitor', "
    "'zelqo_list_signal_events', 'zelqo_create_signal_event', 'zelqo_update_signal_event', "
    "'zelqo_add_task_dependency', 'zelqo_get_task_dependencies', 'zelqo_remove_task_dependency', "
    "'zelqo_start_plan_execution', 'zelqo_list_projects', 'zelqo_create_project', 'zelqo_list_tasks', "
    "'zelqo_create_task', 'zelqo_update_task_status', 'zelqo_unified_memory_search', 'zelqo_unified_memory_write', "
    "'zelqo_research_plan_save', 'zelqo_research_plan_read', 'zelqo_research_plan_check_freshness', "
    "'zelqo_kg_reindex', 'zelqo_ask_user', 'zelqo_upsert_skill', 'zelqo_reload_skills'.";

}  // namespace

AgentServer::AgentServer(std::string base_url, std::string assistant_id, std::optional<std::string> execution_id,
                         std::chrono::milliseconds request_limit)
    : LocalApiClient(std::move(base_url), request_limit),
      assistant_id_(std::move(assistant_id)),
      execution_id_(std::move(execution_id)) {
  add_tools();
}

mcp::ServerInfo AgentServer::info() const {
  return mcp::ServerInfo{"zelqo-agent", "1.0.0", std::string(kAgentInstructions)};
}

// In the order of the tool set's documentation.
void AgentServer::add_tools() {
  tools_.add(mcp::typed_tool<RequestApprovalParams>(
      "zelqo_request_approval",
      "Submit an action for human approval before executing. Use this before publishing content, sending messages, "
      "making payments, or any irreversible action. Returns an approval_id to poll with zelqo_check_approval.",
      [this](RequestApprovalParams p) { return request_approval(std::move(p)); }));
  tools_.add(mcp::typed_tool<CheckApprovalParams>(
      "zelqo_check_approval",
      "Check the status of a pending approval request. Returns 'pending', 'approved', 'rejected', or 'expired'. "
      "Poll every 5 seconds, up to 5 minutes.",
      [this](CheckApprovalParams p) { return check_approval(std::move(p)); }));
  tools_.add(mcp::typed_tool<GetEditedContentParams>(
      "zelqo_get_edited_content",
      "Retrieve user-edited content from an approved request. Use this after an approval is approved to get the "
      "final version of editable content (the user may have modified it).",
      [this](GetEditedContentParams p) { return get_edited_content(std::move(p)); }));
  tools_.add(mcp::typed_tool<MemorySearchParams>(
      "zelqo_memory_search",
      "Search your memory bank for relevant past knowledge using full-text search. Use this at the start of each "
      "execution to recall relevant context.",
      [this](MemorySearchParams p) { return memory_search(std::move(p)); }));
  tools_.add(mcp::typed_tool<MemoryWriteParams>(
      "zelqo_memory_write",
      "Save new knowledge to your memory bank. Use memory types: W (world/fact), B (biographical/experience), O "
      "(opinion with confidence), S (summary). Tag with entities like @twitter, @project-name.",
      [this](MemoryWriteParams p) { return memory_write(std::move(p)); }));
  tools_.add(mcp::typed_tool<MemoryUpdateParams>(
      "zelqo_memory_update",
      "Update an existing memory entry. Use this to adjust confidence scores when evidence confirms or contradicts "
      "a memory, update values with new information, or add evidence references.",
      [this](MemoryUpdateParams p) { return memory_update(std::move(p)); }));
  tools_.add(mcp::typed_tool<MemoryDeleteParams>(
      "zelqo_memory_delete",
      "Delete a memory entry from your memory bank. Use this to remove outdated or incorrect memories.",
      [this](MemoryDeleteParams p) { return memory_delete(std::move(p)); }));
  tools_.add(mcp::typed_tool<AskUserParams>(
      "zelqo_ask_user",
      "Ask the user a question via an interactive A2UI form rendered in the chat. Supports 'choice' (multiple "
      "choice select, default) and 'text' (free text input). Returns an approval_id. After calling this tool, poll "
      "zelqo_check_approval every 5 seconds until status is 'approved', then read the edited_content field which "
      "contains the user's answer.",
      [this](AskUserParams p) { return ask_user(std::move(p)); }));
  tools_.add(mcp::typed_tool<UpsertSkillParams>(
      "zelqo_upsert_skill",
      "Create or update a skill configuration. For MCP skills, this writes the server config (type, url, command, "
      "args, etc.) to the database. Returns an A2UI surface with a token input form so the user can enter "
      "credentials directly (token never passes through AI). After the user submits the token, call "
      "zelqo_reload_skills to activate.",
      [this](UpsertSkillParams p) { return upsert_skill(std::move(p)); }));
  tools_.add(mcp::typed_tool<ReloadSkillsParams>(
      "zelqo_reload_skills",
      "Reload all skills to apply configuration changes. Call this after creating/updating skills or after the "
      "user has submitted a token via the A2UI form.",
      [this](ReloadSkillsParams) { return reload_skills(); }));
}

}  // namespace zq::task_tool_server
