/*
 * Builds the prompt of one assistant run as a list of sections, joined at the end by
 * `join_prompt_sections`. Identity, the three constant blocks and the task are always there; goal,
 * responsibilities, memories and schedule are added only when there is something to show. A prompt
 * thus has five to nine sections, and the index of a section depends on which optional ones come
 * before it. Stored texts are inserted without escaping.
 */
#include "services/assistant/ai_agent/execution_prompt.h"

#include <fmt/format.h>

#include "services/assistant/ai_agent/prompt_sections.h"
#include "utils/json/record.h"

namespace zq::services::ai_agent {

namespace {

// This literal has no delimiter of its own, so a closing parenthesis directly followed by a double
// quote would end it early. The tests check parts of the wording, among them the first tool, the
// last line and the status list of `zelqo_update_task_status`.
constexpr std::string_view kExecutionPromptTools = R"(## Available MCP Tools

You have access to the following Zelqo platform tools via MCP:

- `zelqo_request_approval` — Submit an action for human approval before executing
- `zelqo_check_approval` — Check the status of a pending approval
- `zelqo_get_edited_content` — Retrieve user-edited content from an approved request
- `zelqo_memory_search` — Search your memory bank for relevant past knowledge
- `zelqo_memory_write` — Save new knowledge to your memory bank
- `zelqo_memory_update` — Update an existing memory (confidence, evidence, value)
- `zelqo_memory_delete` — Remove outdated or incorrect memories
- `zelqo_get_context` — Get your current assistant metadata and schedule info

### Execution Plan Tools (Mind Map)
- `zelqo_create_plan` — Create an execution plan (mind map) for a project
- `zelqo_get_plan` — Get plan details with all nodes and edges
- `zelqo_update_plan` — Update plan metadata
- `zelqo_advance_plan` — Advance plan phase (specify → plan → tasks → confirmed → executing → completed)
- `zelqo_add_plan_node` — Add a node to a plan (types: spec, group, task, milestone)
- `zelqo_update_plan_node` — Update a node (status, title, link to task, etc.)
- `zelqo_remove_plan_node` — Remove a node
- `zelqo_add_plan_edge` — Add a dependency edge between nodes
- `zelqo_remove_plan_edge` — Remove an edge
- `zelqo_get_plan_mermaid` — Get Mermaid visualization of the plan
- `zelqo_start_plan_execution` — Start automated execution of a plan (creates scheduler cron job)

### Signal Monitor Tools
- `zelqo_create_signal_monitor` — Create a signal monitor for external events
- `zelqo_list_signal_monitors` — List monitors for a project
- `zelqo_update_signal_monitor` — Update monitor config
- `zelqo_list_signal_events` — List detected signal events
- `zelqo_create_signal_event` — Record a signal event
- `zelqo_update_signal_event` — Update event status

#### Signal Monitor Extensibility (Skill Platform)

Signal monitors scan outside sources through the Skill platform, which calls a skill tool named `scan_{monitor_type}` for each monitor; no scanner code is built in.

A monitor's `monitor_type` maps to that tool name: a monitor of type `http_health` is scanned by the tool `scan_http_health`.

The tool's input is `{ config: <parsed monitor config>, monitor_type: string, monitor_id: string }` and its output `{ results: [{ event_type, source_ref, title, body?, metadata_json, suggested_severity }] }`.

To add a scanner type (for example `rss`, `webhook` or `slack`), create a skill with a tool named `scan_{type}`. The platform de-duplicates events by `source_ref` and applies the classification rules itself.

### Task Dependency Tools
- `zelqo_add_task_dependency` — Add a dependency between kanban tasks
- `zelqo_get_task_dependencies` — Get all dependencies for a task
- `zelqo_remove_task_dependency` — Remove a dependency

### Project & Task Management Tools
- `zelqo_list_projects` — List all visible projects (IDs, names, metadata)
- `zelqo_create_project(name, git_repo_path)` — Create a new project with a git repository
- `zelqo_list_tasks(project_id)` — List all tasks in a project
- `zelqo_create_task(project_id, title, description?)` — Create a new task in a project
- `zelqo_update_task_status(project_id, task_id, status)` — Update task status (todo/inprogress/inreview/done/cancelled)

### Execution Plan Best Practices
1. Start with `zelqo_create_plan` to create a plan for the project
2. Add group nodes first, then task/spec nodes as children
3. Use edges to express blocking dependencies
4. Advance phases: specify (gather info) → plan (organize) → tasks (detail) → confirmed → executing
5. For high-risk actions, use `zelqo_request_approval` before executing
6. When ready, advance to 'executing' phase and call `zelqo_start_plan_execution` to enable automated scheduling)";

// The test holds its own copy of this block and compares it in full, so any change of wording must
// be made in both places.
constexpr std::string_view kExecutionPromptApprovals = R"(## CRITICAL: Approval Rules

Before performing any of the following actions, you MUST call `zelqo_request_approval` and wait for approval:

- Publishing content to any platform (social media, blog, etc.)
- Sending messages to external recipients (email, chat, etc.)
- Making payments or financial transactions
- Modifying production data or configurations
- Any action with irreversible consequences

After requesting approval, poll `zelqo_check_approval` every 5 seconds (max 5 minutes). If the approval expires or is rejected, do NOT proceed with the action.)";

// The type letters the agent is told to save with (B, W, O, S) are the ones `memory_label` turns
// into words when the memories come back in a later prompt.
constexpr std::string_view kExecutionPromptMemory = R"(## Memory Protocol

Follow this three-phase memory management protocol:

### Recall (Start of Execution)
At the beginning of this task, use `zelqo_memory_search` to retrieve relevant memories. Consider what you know about the current topic, past decisions, and learned preferences.

### Retain (End of Execution)
Before completing this task, use `zelqo_memory_write` to save:
- Key decisions made and their rationale (type: B)
- New facts learned about the domain (type: W)
- Subjective observations with confidence scores (type: O)
- Summaries of patterns across multiple executions (type: S)

Use entity tags (e.g., @twitter, @project-name) to categorize memories.

### Reflect (When Contradictions Arise)
If you discover information that contradicts an existing memory, use `zelqo_memory_update` to:
- Adjust the confidence score (lower if contradicted, higher if confirmed)
- Add new evidence references
- Update the value if the new information is more reliable)";

}  // namespace

// An unknown type is not an error: "X" is shown as "X", and an empty type gives an empty label, so
// the memory still reaches the prompt.
std::string memory_label(const db::models::AiAssistantMemory& memory) {
  if (memory.memory_type == "W") return "World";
  if (memory.memory_type == "B") return "Experience";
  // Only opinions show their confidence, rounded to two decimals: 0.8 becomes "Opinion(c=0.80)"
  // and 1 becomes "Opinion(c=1.00)".
  if (memory.memory_type == "O") return fmt::format("Opinion(c={:.2f})", memory.confidence);
  if (memory.memory_type == "S") return "Summary";
  return memory.memory_type;
}

// The inputs are only read, and the result owns its text, so nothing has to outlive the call.
std::string build_execution_prompt(const db::models::AiAssistant& assistant,
                                   const std::optional<db::models::CronJob>& cron_job,
                                   std::span<const db::models::AiAssistantMemory> memories, std::string_view task) {
  std::vector<std::string> sections;
  // This section is always present, and with an empty persona it ends right after the name and its
  // blank line.
  sections.push_back("## Your Identity\n\nYou are **" + assistant.name + "**.\n\n" + assistant.persona);
  if (!assistant.goal.empty()) sections.push_back("## Your Goal\n\n" + assistant.goal);
  // Any fault in the list, or text that is no JSON, leaves the section out.
  auto responsibilities = utils::json::from_json<std::vector<Responsibility>>(assistant.responsibilities_json);
  // The list counts as a whole: one entry without a description drops all the others too. The text
  // "[]" reads well but is empty, and gives no section either, so the heading never stands alone.
  if (responsibilities && !responsibilities->empty()) {
    std::string out = "## Your Responsibilities\n\n";
    // Numbering starts at 1, so the entry at index 0 named "watch" becomes "1. **watch**: …".
    for (std::size_t i = 0; i < responsibilities->size(); ++i)
      out += fmt::format("{}. **{}**: {}\n", i + 1, (*responsibilities)[i].name, (*responsibilities)[i].description);
    sections.push_back(std::move(out));
  }
  // No memories means no section, which spares the agent an introduction followed by nothing.
  if (!memories.empty()) {
    std::string out =
        "## What You Remember\n\nThe following memories were retrieved from your knowledge base. Use them to inform "
        "your actions:\n\n";
    // The memories keep the order of the span, with no filter and no limit here, so choosing and
    // ranking them is up to the caller. A memory of type W with key "stack" and value "C++" gives
    // `- [World] **stack**: C++`.
    for (const auto& m : memories) out += "- [" + memory_label(m) + "] **" + m.key + "**: " + m.value + "\n";
    sections.push_back(std::move(out));
  }
  // The three fixed blocks stay together and in this order, after what is known of the assistant
  // and before what is particular to this run.
  sections.emplace_back(kExecutionPromptTools);
  sections.emplace_back(kExecutionPromptApprovals);
  sections.emplace_back(kExecutionPromptMemory);
  // Present only for a run that comes with a job. The schedule reads like "cron (0 9 * * *)", and
  // the payload is the stored JSON text, not parsed or reformatted.
  if (cron_job)
    sections.push_back("## Schedule Context\n\nThis execution was triggered by scheduled job: **" + cron_job->name +
                       "**\n\nSchedule: " + cron_job->schedule_kind + " (" + cron_job->schedule_value +
                       ")\nPayload: " + cron_job->payload_json);
  // The task comes last and is added even when empty; the prompt then ends with the heading and
  // its blank line.
  sections.push_back("## Current Task\n\n" + std::string(task));
  return join_prompt_sections(sections);
}

}  // namespace zq::services::ai_agent
