/*
 * Builds the assistant's MCP server: its name and instructions, and the table that ties each tool
 * name to a method of this object. The constructor stores the identity of the assistant and its
 * execution, then fills the table once. A call then runs through the table: the handler reads the
 * JSON arguments into a parameter record, moves the record into the matching method and returns
 * that method's awaitable. Arguments that cannot be read end the call before the method starts.
 * `pass_on` is the plain route to the local API, handing back the reply data or the request's
 * error.
 */
#include "task_tool_server/agent_server.h"

#include <nlohmann/json.hpp>

#include "utils/json/value.h"

namespace zq::task_tool_server {

namespace {

// Names the same tools that `add_tools` registers. Nothing ties the two lists together, so a tool
// that is added, renamed or removed must be changed in both. The neighbouring literals are joined
// without a separator, which is why a piece that ends between words keeps a space before its
// closing quote; the same holds for the tool descriptions below.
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

// The address and time limit go to the `LocalApiClient` base, while the assistant and execution
// ids stay here. The execution id may be none, for a server that is not tied to a run.
AgentServer::AgentServer(std::string base_url, std::string assistant_id, std::optional<std::string> execution_id,
                         std::chrono::milliseconds request_limit)
    : LocalApiClient(std::move(base_url), request_limit),
      assistant_id_(std::move(assistant_id)),
      execution_id_(std::move(execution_id)) {
  // Runs in the body, when the base and the members are already built. The handlers stored here
  // keep the raw `this` pointer, so the object must stay at its address and outlive every call
  // made through the table. A handler copied elsewhere would still call this object.
  add_tools();
}

// Builds a new value on each call. The instructions need the explicit `std::string` because a
// `string_view` does not convert to one implicitly.
mcp::ServerInfo AgentServer::info() const {
  return mcp::ServerInfo{"zelqo-agent", "1.0.0", std::string(kAgentInstructions)};
}

// In the order of the tool set's documentation.
void AgentServer::add_tools() {
  // The pattern for nearly all entries: `typed_tool<P>` reads the JSON arguments into a `P` before
  // the lambda runs, so the method receives a complete record. The lambda takes it by value and
  // moves it on, avoiding a second copy of its strings. The name and description are what a
  // client's model sees, so the rules written there are part of the tool's behaviour. This tool
  // starts the approval flow, and its `approval_id` is the key for the next two.
  tools_.add(mcp::typed_tool<RequestApprovalParams>(
      "zelqo_request_approval",
      "Submit an action for human approval before executing. Use this before publishing content, sending messages, "
      "making payments, or any irreversible action. Returns an approval_id to poll with zelqo_check_approval.",
      [this](RequestApprovalParams p) { return request_approval(std::move(p)); }));
  // The polling pace is only advice to the caller in the description; the lambda makes one check
  // per call and does not wait for a decision. `zelqo_ask_user` relies on this tool as well, so
  // its result has to keep carrying `edited_content`.
  tools_.add(mcp::typed_tool<CheckApprovalParams>(
      "zelqo_check_approval",
      "Check the status of a pending approval request. Returns 'pending', 'approved', 'rejected', or 'expired'. "
      "Poll every 5 seconds, up to 5 minutes.",
      [this](CheckApprovalParams p) { return check_approval(std::move(p)); }));
  // Meant to be called after the status has become 'approved'. Its result record holds the edited
  // and the original text side by side, with `has_edits` to tell whether there was a change.
  tools_.add(mcp::typed_tool<GetEditedContentParams>(
      "zelqo_get_edited_content",
      "Retrieve user-edited content from an approved request. Use this after an approval is approved to get the "
      "final version of editable content (the user may have modified it).",
      [this](GetEditedContentParams p) { return get_edited_content(std::move(p)); }));
  // `limit` must be a JSON integer when given: 20 is read, while 20.0 and "20" are refused before
  // `memory_search` runs. A value of -1 also passes the reading step, so the range is not settled
  // there.
  tools_.add(mcp::typed_tool<MemorySearchParams>(
      "zelqo_memory_search",
      "Search your memory bank for relevant past knowledge using full-text search. Use this at the start of each "
      "execution to recall relevant context.",
      [this](MemorySearchParams p) { return memory_search(std::move(p)); }));
  // The one-letter memory types are explained only in this description, so a caller learns them
  // here. `confidence` is a double and takes an integer too: 1 is read as 1.0, while the text
  // "0.9" is refused.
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
  // Works on the assistant's own memory bank; the unified entries further down are a separate set
  // of tools.
  tools_.add(mcp::typed_tool<MemoryDeleteParams>(
      "zelqo_memory_delete",
      "Delete a memory entry from your memory bank. Use this to remove outdated or incorrect memories.",
      [this](MemoryDeleteParams p) { return memory_delete(std::move(p)); }));
  // Built as a plain `mcp::Tool` because it has no parameter record. It publishes an empty object
  // schema itself, and the lambda ignores whatever arguments arrive, so this call cannot fail on
  // its arguments.
  tools_.add(mcp::Tool{"zelqo_get_context",
                       "Get your current assistant metadata and execution context. Returns your assistant ID, "
                       "execution ID, and assistant configuration.",
                       mcp::empty_object_schema(), [this](const nlohmann::ordered_json&) { return get_context(); }});
  // First half of a two-step loop: the caller fetches chunks, writes the summaries itself, and
  // sends them back with the next tool. The chunk ids must survive that round trip, as they are
  // what the summaries are filed under.
  tools_.add(mcp::typed_tool<GetChunksForSummaryParams>(
      "zelqo_memory_get_chunks_for_summary",
      "Fetch code chunks that need natural-language summaries. Returns chunk content with metadata for "
      "AI summarization. Use this to get batches of unsummarized code, then generate summaries and "
      "write them back with zelqo_memory_write_summaries.",
      [this](GetChunksForSummaryParams p) { return get_chunks_for_summary(std::move(p)); }));
  // Each entry needs both `chunk_id` and `summary`. One bad entry refuses the whole call while the
  // arguments are read, so no part of the batch reaches `write_summaries`. An empty list is read
  // without error.
  tools_.add(mcp::typed_tool<WriteSummariesParams>(
      "zelqo_memory_write_summaries",
      "Write AI-generated summaries back to memory chunks. Each summary should be 1-2 sentences "
      "describing what the code does in natural language. This enables semantic search by transforming "
      "code into natural language descriptions.",
      [this](WriteSummariesParams p) { return write_summaries(std::move(p)); }));
  // Differs from `zelqo_memory_search` in reach: this one covers global, project and assistant
  // scopes, so the two descriptions must stay distinct enough for a model to choose between them.
  tools_.add(mcp::typed_tool<UnifiedMemorySearchParams>(
      "zelqo_unified_memory_search",
      "Search unified memory entries across all scopes (global, project, assistant). Returns matching "
      "entries with title, text, category, and score. Use this for cross-system memory searches.",
      [this](UnifiedMemorySearchParams p) { return unified_memory_search(std::move(p)); }));
  tools_.add(mcp::typed_tool<UnifiedMemoryWriteParams>(
      "zelqo_unified_memory_write",
      "Write a new unified memory entry. Use this to save project knowledge, technical decisions, user "
      "preferences, or any persistent information. Choose appropriate scope ('global' for "
      "cross-project, 'project' for project-specific) and category.",
      [this](UnifiedMemoryWriteParams p) { return unified_memory_write(std::move(p)); }));
  tools_.add(mcp::typed_tool<ResearchPlanSaveParams>(
      "zelqo_research_plan_save",
      "Save a research plan as a unified memory entry. Links a markdown plan file with related source "
      "files for future retrieval and staleness checking.",
      [this](ResearchPlanSaveParams p) { return research_plan_save(std::move(p)); }));
  tools_.add(mcp::typed_tool<ResearchPlanReadParams>(
      "zelqo_research_plan_read",
      "Read the full content of a research plan's markdown file. Use after searching to get detailed "
      "plan information.",
      [this](ResearchPlanReadParams p) { return research_plan_read(std::move(p)); }));
  // The hashes to compare against are those stored for the plan's related files, so the plan has
  // to be saved before this check means anything.
  tools_.add(mcp::typed_tool<ResearchPlanCheckFreshnessParams>(
      "zelqo_research_plan_check_freshness",
      "Check if a research plan is stale by comparing file hashes of related source files against the "
      "stored hashes.",
      [this](ResearchPlanCheckFreshnessParams p) { return research_plan_check_freshness(std::move(p)); }));
  // Takes `files` as an array of strings next to `workspace_dir`. An empty array passes the
  // reading step, and a number inside it is refused.
  tools_.add(mcp::typed_tool<KgReindexParams>(
      "zelqo_kg_reindex",
      "Trigger on-demand reindexing of specific files in the knowledge graph. Use when you discover "
      "that indexed content is stale (outdated content_hash or indexed_at).",
      [this](KgReindexParams p) { return kg_reindex(std::move(p)); }));
  // The arrows in these descriptions are non-ASCII characters in ordinary literals, so this file
  // must stay saved as UTF-8: by default nlohmann's `dump` throws on a string that is not valid
  // UTF-8.
  tools_.add(mcp::typed_tool<CreatePlanParams>(
      "zelqo_create_plan",
      "Create an execution plan (mind map) for a project. Plans go through phases: specify → plan → "
      "tasks → confirmed → executing → completed. Use this as the starting point for any complex goal.",
      [this](CreatePlanParams p) { return create_plan(std::move(p)); }));
  tools_.add(mcp::typed_tool<GetPlanParams>(
      "zelqo_get_plan",
      "Get an execution plan with all its nodes and edges. Returns the full plan structure including "
      "the mind map tree.",
      [this](GetPlanParams p) { return get_plan(std::move(p)); }));
  tools_.add(mcp::typed_tool<UpdatePlanParams>(
      "zelqo_update_plan",
      "Update an execution plan's metadata (title, description, run mode).",
      [this](UpdatePlanParams p) { return update_plan(std::move(p)); }));
  // The phase order is repeated from `zelqo_create_plan`, so a change to the phases has to be made
  // in both descriptions.
  tools_.add(mcp::typed_tool<AdvancePlanParams>(
      "zelqo_advance_plan",
      "Advance an execution plan to the next phase. Phase progression: specify → plan → tasks → "
      "confirmed → executing → completed. Use 'cancelled' to abort.",
      [this](AdvancePlanParams p) { return advance_plan(std::move(p)); }));
  // Described as needing a plan already in the 'executing' phase, so the caller is expected to use
  // `zelqo_advance_plan` first. The lambda does not check the phase itself.
  tools_.add(mcp::typed_tool<StartPlanExecutionParams>(
      "zelqo_start_plan_execution",
      "Start automated execution of a plan. Creates a recurring cron job that schedules actionable "
      "nodes (marks pending nodes as in_progress when all blocking predecessors are done). The plan "
      "must be in 'executing' phase. Default: polls every 120 seconds.",
      [this](StartPlanExecutionParams p) { return start_plan_execution(std::move(p)); }));
  // The tree comes from `parent_id` and is separate from the dependency edges added below: a
  // node's place in the tree says nothing about what must finish before it.
  tools_.add(mcp::typed_tool<AddPlanNodeParams>(
      "zelqo_add_plan_node",
      "Add a node to an execution plan. Nodes form a tree (via parent_id) and represent specs, groups, "
      "tasks, or milestones. Use groups to organize, tasks for actionable items.",
      [this](AddPlanNodeParams p) { return add_plan_node(std::move(p)); }));
  tools_.add(mcp::typed_tool<UpdatePlanNodeParams>(
      "zelqo_update_plan_node",
      "Update a plan node's properties (title, description, status, priority, task link, "
      "clarification). Use status to track progress: pending → in_progress → completed/failed/skipped.",
      [this](UpdatePlanNodeParams p) { return update_plan_node(std::move(p)); }));
  tools_.add(mcp::typed_tool<RemovePlanNodeParams>(
      "zelqo_remove_plan_node",
      "Remove a node from an execution plan. Also removes any edges connected to it.",
      [this](RemovePlanNodeParams p) { return remove_plan_node(std::move(p)); }));
  // Direction matters: with 'blocks', A must finish before B, so swapping the two ends reverses
  // the order of the work.
  tools_.add(mcp::typed_tool<AddPlanEdgeParams>(
      "zelqo_add_plan_edge",
      "Add a dependency edge between two plan nodes. Types: 'blocks' (A must finish before B), "
      "'requires' (B needs A's output), 'related' (informational). Rejects cycles.",
      [this](AddPlanEdgeParams p) { return add_plan_edge(std::move(p)); }));
  tools_.add(mcp::typed_tool<RemovePlanEdgeParams>(
      "zelqo_remove_plan_edge",
      "Remove a dependency edge from an execution plan.",
      [this](RemovePlanEdgeParams p) { return remove_plan_edge(std::move(p)); }));
  tools_.add(mcp::typed_tool<GetPlanMermaidParams>(
      "zelqo_get_plan_mermaid",
      "Get a Mermaid diagram of the execution plan. Format: 'mindmap' (tree visualization) or "
      "'flowchart' (dependency graph with status colors). Useful for visualizing plans.",
      [this](GetPlanMermaidParams p) { return get_plan_mermaid(std::move(p)); }));
  tools_.add(mcp::typed_tool<CreateSignalMonitorParams>(
      "zelqo_create_signal_monitor",
      "Create a signal monitor for a project. Monitors watch for external events (GitHub issues, "
      "social feedback, error spikes, etc.). Set monitor_type freely — the system imposes no "
      "constraints on type names.",
      [this](CreateSignalMonitorParams p) { return create_signal_monitor(std::move(p)); }));
  tools_.add(mcp::typed_tool<ListSignalMonitorsParams>(
      "zelqo_list_signal_monitors",
      "List all signal monitors for a project.",
      [this](ListSignalMonitorsParams p) { return list_signal_monitors(std::move(p)); }));
  tools_.add(mcp::typed_tool<UpdateSignalMonitorParams>(
      "zelqo_update_signal_monitor",
      "Update a signal monitor's configuration, name, or enabled state.",
      [this](UpdateSignalMonitorParams p) { return update_signal_monitor(std::move(p)); }));
  // Both filters are optional, and an empty argument object is valid.
  tools_.add(mcp::typed_tool<ListSignalEventsParams>(
      "zelqo_list_signal_events",
      "List signal events. Filter by monitor_id and/or status. Returns events sorted by creation time "
      "(newest first).",
      [this](ListSignalEventsParams p) { return list_signal_events(std::move(p)); }));
  tools_.add(mcp::typed_tool<CreateSignalEventParams>(
      "zelqo_create_signal_event",
      "Record a signal event. Use this to manually report an observation (e.g. a spike in errors, a "
      "new GitHub issue, social media mention). Set severity: 'info', 'low', 'medium', 'high', "
      "'critical'.",
      [this](CreateSignalEventParams p) { return create_signal_event(std::move(p)); }));
  tools_.add(mcp::typed_tool<UpdateSignalEventParams>(
      "zelqo_update_signal_event",
      "Update a signal event's status, severity, or link it to an execution plan. Statuses: 'new' → "
      "'triaged' → 'planned' → 'executing' → 'resolved'/'ignored'.",
      [this](UpdateSignalEventParams p) { return update_signal_event(std::move(p)); }));
  // Links kanban tasks, not plan nodes, though it uses the same three type names as
  // `zelqo_add_plan_edge`. The ids of the two kinds of edge belong to different removal tools.
  tools_.add(mcp::typed_tool<AddTaskDependencyParams>(
      "zelqo_add_task_dependency",
      "Add a dependency between two kanban tasks. from_task_id blocks to_task_id. Types: 'blocks' "
      "(hard dependency), 'requires' (needs output), 'related' (informational).",
      [this](AddTaskDependencyParams p) { return add_task_dependency(std::move(p)); }));
  tools_.add(mcp::typed_tool<GetTaskDependenciesParams>(
      "zelqo_get_task_dependencies",
      "Get all dependencies for a task (both as source and target). Returns a list of dependency edges.",
      [this](GetTaskDependenciesParams p) { return get_task_dependencies(std::move(p)); }));
  tools_.add(mcp::typed_tool<RemoveTaskDependencyParams>(
      "zelqo_remove_task_dependency",
      "Remove a task dependency by its ID.",
      [this](RemoveTaskDependencyParams p) { return remove_task_dependency(std::move(p)); }));
  // The record has no fields, so any keys sent are ignored and the lambda drops it unnamed. It
  // still goes through `typed_tool`, unlike `zelqo_get_context`.
  tools_.add(mcp::typed_tool<ListProjectsParams>(
      "zelqo_list_projects",
      "List all visible projects with their associated git repositories. Returns project IDs, names, "
      "metadata, and repos (id, name, display_name, path).",
      [this](ListProjectsParams) { return list_projects(); }));
  tools_.add(mcp::typed_tool<CreateProjectParams>(
      "zelqo_create_project",
      "Create a new project. Provide git_repo_path for a coding project, or omit it for a general "
      "(non-git) project.",
      [this](CreateProjectParams p) { return create_project(std::move(p)); }));
  tools_.add(mcp::typed_tool<ListTasksParams>(
      "zelqo_list_tasks",
      "List all tasks in a project. Returns task IDs, titles, statuses. Supports optional filtering by "
      "status and external_source.",
      [this](ListTasksParams p) { return list_tasks(std::move(p)); }));
  // The description stresses the string form because models tend to send an object:
  // `{"type":"daily"}` passed as an object is refused with "invalid type: map, expected a string",
  // and the same rule passed as quoted text is read. The backslashes here only escape quotes for
  // C++; the caller sees plain JSON.
  tools_.add(mcp::typed_tool<CreateTaskParams>(
      "zelqo_create_task",
      "Create a new task in a project. Set 'executor' (e.g. 'CLAUDE_CODE') to queue for auto "
      "execution. For recurring tasks, set 'planned_date' (YYYY-MM-DD) and 'recurrence_rule' (a "
      "JSON-encoded STRING, not an object). Example recurrence_rule values: '{\"type\":\"daily\"}', "
      "'{\"type\":\"custom\",\"basedOn\":\"planned\",\"interval\":2,\"unit\":\"minute\",\"endType\":\"never\"}'.",
      [this](CreateTaskParams p) { return create_task(std::move(p)); }));
  // Needs the project id as well as the task id; with only `task_id` the call is refused for the
  // missing `project_id`.
  tools_.add(mcp::typed_tool<UpdateTaskStatusParams>(
      "zelqo_update_task_status",
      "Update the status of a task. Valid statuses: todo, inprogress, inreview, done, cancelled.",
      [this](UpdateTaskStatusParams p) { return update_task_status(std::move(p)); }));
  // Returns before the user has answered. The answer arrives through the approval flow, so the
  // caller must keep the `approval_id` and poll `zelqo_check_approval` with it, then take the
  // answer from `edited_content`.
  tools_.add(mcp::typed_tool<AskUserParams>(
      "zelqo_ask_user",
      "Ask the user a question via an interactive A2UI form rendered in the chat. Supports 'choice' (multiple "
      "choice select, default) and 'text' (free text input). Returns an approval_id. After calling this tool, poll "
      "zelqo_check_approval every 5 seconds until status is 'approved', then read the edited_content field which "
      "contains the user's answer.",
      [this](AskUserParams p) { return ask_user(std::move(p)); }));
  // The returned form lets the user type the token directly, so it need not appear in the tool
  // arguments. `config_json` is JSON carried in a string, like a recurrence rule. The change takes
  // effect only after `zelqo_reload_skills`, which is why the description names that as the next
  // step.
  tools_.add(mcp::typed_tool<UpsertSkillParams>(
      "zelqo_upsert_skill",
      "Create or update a skill configuration. For MCP skills, this writes the server config (type, url, command, "
      "args, etc.) to the database. Returns an A2UI surface with a token input form so the user can enter "
      "credentials directly (token never passes through AI). After the user submits the token, call "
      "zelqo_reload_skills to activate.",
      [this](UpsertSkillParams p) { return upsert_skill(std::move(p)); }));
  // Has no inputs to pass on, so the lambda drops the record. It reloads all skills, not just the
  // one last changed.
  tools_.add(mcp::typed_tool<ReloadSkillsParams>(
      "zelqo_reload_skills",
      "Reload all skills to apply configuration changes. Call this after creating/updating skills or after the "
      "user has submitted a token via the A2UI form.",
      [this](ReloadSkillsParams) { return reload_skills(); }));
}

// Sends one request and returns its data without reshaping it. The request is taken by value so
// that the coroutine owns it while suspended; a reference could dangle by the time it is used.
awaitable<mcp::CallOutcome> AgentServer::pass_on(utils::http::Request request) const {
  // Asking for a generic JSON value means the reply needs no record type, and members this code
  // does not know still reach the caller.
  auto op = send_request<utils::json::Value>(std::move(request));
  auto data = co_await std::move(op);
  // The request's error becomes the outcome of the tool call, and leaving here keeps `*data` from
  // being read when it holds no value.
  if (!data) co_return std::move(data.error());
  co_return success(*data);
}

}  // namespace zq::task_tool_server
