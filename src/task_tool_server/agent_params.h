// The parameter records of the assistant tools: what `tools/call` arguments
// are read into (keys in their order, unknown and differently capitalised
// keys skipped, null as not given for optional members, type errors before
// the first missing field) and what `tools/list` advertises as their input
// schemas, each description quoted from the tool's documentation. Integers
// are 64-bit and refuse a fraction or an exponent; numbers take integers.
// Plain values.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json/record.h"

namespace zq::task_tool_server {

// N is the number of described members of the record. std::array accepts fewer initialisers than N
// and leaves the rest as empty views, so a forgotten text compiles silently, whereas one too many
// is a compile error. AgentDescriptions<4> with three texts has a fourth of length zero.
template <std::size_t N>
using AgentDescriptions = std::array<std::string_view, N>;
using OptionalText = std::optional<std::string>;
using OptionalTexts = std::optional<std::vector<std::string>>;

// ---- approvals and questions to the user ----------------------------------------

struct RequestApprovalParams {
  // Members without std::optional are the required ones: a call lacking action_type or
  // action_summary is refused, while the other three may be left at nullopt.
  std::string action_type;
  std::string action_summary;
  OptionalText action_detail;
  OptionalText editable_content;
  // Plain text, so the timestamp format is not checked by the type, and the five minutes named in
  // the description are not filled in: nullopt reaches whoever uses the record.
  OptionalText expires_at;
  static constexpr std::string_view json_struct_name = "RequestApprovalParams";
  // Texts belong to members by position alone. A new member needs its text at the same place and a
  // larger N. Two literals without a comma between them merge into one text and shift those that
  // follow.
  static constexpr AgentDescriptions<5> json_descriptions{
      "The type of action being requested (e.g., 'publish', 'send', 'payment', 'data_update')",
      "A short summary of what you want to do", "Detailed description of the action",
      "Content that the user can edit before approving (e.g., tweet text, email body)",
      "ISO 8601 timestamp when this approval request expires (default: 5 minutes from now)"};
};
// Reflection sees just the members in this list, in this order. A member declared above but left
// out here stays invisible to code that walks the description, so the declaration, the texts and
// this list have to change together.
BOOST_DESCRIBE_STRUCT(RequestApprovalParams, (),
                      (action_type, action_summary, action_detail, editable_content, expires_at))

struct CheckApprovalParams {
  std::string approval_id;
  static constexpr std::string_view json_struct_name = "CheckApprovalParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The approval ID returned from zelqo_request_approval"};
};
BOOST_DESCRIBE_STRUCT(CheckApprovalParams, (), (approval_id))

struct GetEditedContentParams {
  // The same shape as CheckApprovalParams, yet one struct could not serve both: json_struct_name
  // and json_descriptions are static, one value per type.
  std::string approval_id;
  static constexpr std::string_view json_struct_name = "GetEditedContentParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The approval ID to get edited content from"};
};
BOOST_DESCRIBE_STRUCT(GetEditedContentParams, (), (approval_id))

struct AskUserParams {
  std::string question;
  // 'choice' and 'text' are known to the description, not to the type, so another word is read
  // without complaint and has to be dealt with by the user of the record.
  OptionalText input_type;
  // options and placeholder belong to different input types, but nothing ties them to input_type
  // here: a 'text' question with an options array is a valid record, with placeholder at nullopt.
  OptionalTexts options;
  OptionalText placeholder;
  static constexpr std::string_view json_struct_name = "AskUserParams";
  static constexpr AgentDescriptions<4> json_descriptions{
      "The question to ask the user", "Input type: 'choice' for multiple choice (default), 'text' for free text",
      "For 'choice' type: list of option strings", "For 'text' type: placeholder text"};
};
BOOST_DESCRIBE_STRUCT(AskUserParams, (), (question, input_type, options, placeholder))

// ---- skills ---------------------------------------------------------------------

struct UpsertSkillParams {
  std::string skill_id;
  std::string skill_type;
  // JSON inside a JSON string. Reading the record yields the text unparsed, so a malformed
  // configuration shows up only where that text is parsed; a nested object in its place is a type
  // error.
  std::string config_json;
  // Three states: true, false and not given. Testing the optional itself asks for presence, so an
  // explicit false would pass as yes; value_or(true) gives the advertised default.
  std::optional<bool> enabled;
  // An array encoded as text, unlike the real arrays that OptionalTexts members take. Nullopt and
  // an empty string remain two different values.
  OptionalText agent_profiles;
  static constexpr std::string_view json_struct_name = "UpsertSkillParams";
  // The raw literals keep the quotes of the JSON examples unescaped. Such a literal ends at the
  // first closing parenthesis followed by a quote, so an example containing that pair needs a
  // custom delimiter.
  static constexpr AgentDescriptions<5> json_descriptions{
      "Unique skill identifier, e.g. 'mcp-github'. Use 'mcp-' prefix for MCP skills.",
      "Skill type. Use 'mcp' for MCP server skills.",
      R"(Skill configuration as JSON string. For HTTP MCP: {"type":"http","url":"https://..."}. For stdio MCP: {"type":"stdio","command":"npx","args":["-y","@pkg/name"]})",
      "Whether to enable the skill immediately (default: true)",
      R"(Agent profiles as JSON array string, e.g. '["CLAUDE_CODE"]'. Empty = all agents.)"};
};
BOOST_DESCRIBE_STRUCT(UpsertSkillParams, (), (skill_id, skill_type, config_json, enabled, agent_profiles))

struct ReloadSkillsParams {
  static constexpr std::string_view json_struct_name = "ReloadSkillsParams";
  // Size zero matches the empty list below. Whatever keys a call sends are unknown ones, and so
  // are skipped.
  static constexpr AgentDescriptions<0> json_descriptions{};
};
// The empty pairs stand for no bases and no members. The macro is needed all the same, since
// Boost.Describe has no member list for a type that was not described.
BOOST_DESCRIBE_STRUCT(ReloadSkillsParams, (), ())

// ---- the assistant's own memories -------------------------------------------------

struct MemorySearchParams {
  std::string query;
  // No range applies: 0 and -5 are read as given, while 20.0 and 2e1 are refused for their
  // fraction and exponent. The default of 20 is left to the user of the record.
  std::optional<std::int64_t> limit;
  static constexpr std::string_view json_struct_name = "MemorySearchParams";
  static constexpr AgentDescriptions<2> json_descriptions{
      "Search query to find relevant memories (uses full-text search)",
      "Maximum number of results to return (default: 20)"};
};
BOOST_DESCRIBE_STRUCT(MemorySearchParams, (), (query, limit))

struct MemoryWriteParams {
  // Optional although it comes first: the order fixes the position of the texts, not which members
  // are required.
  OptionalText memory_type;
  std::string key;
  std::string value;
  // An integer 1 is read as 1.0. The range from 0.0 to 1.0 is advertised but not part of the type,
  // so 1.5 comes through unchanged.
  std::optional<double> confidence;
  // The caller sends one string whose content is an array, such as ["@twitter"]; sending the array
  // itself is a type error. The same goes for evidence_refs.
  OptionalText entities;
  OptionalText evidence_refs;
  static constexpr std::string_view json_struct_name = "MemoryWriteParams";
  static constexpr AgentDescriptions<6> json_descriptions{
      "Memory type: 'W' (World/fact), 'B' (Biographical/experience), 'O' (Opinion/judgment), 'S' (Summary)",
      "Short key/label for this memory", "The memory content",
      "Confidence score from 0.0 to 1.0 (default: 1.0, mainly used for Opinion type)",
      R"(Entity tags as JSON array, e.g. '["@twitter", "@project-x"]')",
      R"(Evidence references as JSON array, e.g. '["execution:abc123"]')"};
};
BOOST_DESCRIBE_STRUCT(MemoryWriteParams, (), (memory_type, key, value, confidence, entities, evidence_refs))

struct MemoryUpdateParams {
  // Only the ID is required, and nullopt means no new value was given. As null reads the same as
  // absence, it cannot ask for a field to be cleared. There is no memory_type here, so a call that
  // sends one has the key skipped without an error.
  std::string memory_id;
  OptionalText key;
  OptionalText value;
  std::optional<double> confidence;
  OptionalText entities;
  OptionalText evidence_refs;
  static constexpr std::string_view json_struct_name = "MemoryUpdateParams";
  static constexpr AgentDescriptions<6> json_descriptions{
      "The memory ID to update", "Updated key/label", "Updated memory content",
      "Updated confidence score (0.0 to 1.0)", "Updated entity tags as JSON array",
      "Updated evidence references as JSON array"};
};
BOOST_DESCRIBE_STRUCT(MemoryUpdateParams, (), (memory_id, key, value, confidence, entities, evidence_refs))

struct MemoryDeleteParams {
  std::string memory_id;
  static constexpr std::string_view json_struct_name = "MemoryDeleteParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The memory ID to delete"};
};
BOOST_DESCRIBE_STRUCT(MemoryDeleteParams, (), (memory_id))

// ---- unified memory, code chunks and the knowledge graph ----------------------------

struct GetChunksForSummaryParams {
  // The default of 20 and the maximum of 100 stand in the description alone: 500 is read as 500,
  // so the bound has to be applied after reading.
  std::optional<std::int64_t> limit;
  static constexpr std::string_view json_struct_name = "GetChunksForSummaryParams";
  static constexpr AgentDescriptions<1> json_descriptions{
      "Maximum number of chunks to return (default: 20, max: 100)"};
};
BOOST_DESCRIBE_STRUCT(GetChunksForSummaryParams, (), (limit))

// One element of `summaries`: an object, or [chunk_id, summary].
struct SummaryEntry {
  // In the array form the position picks the member: ["c1","Parses dates"] gives chunk_id c1.
  // Swapping the two members would silently swap the meaning of such arrays, as both are strings.
  std::string chunk_id;
  std::string summary;
  // No other record in this header declares these two switches; the rest are not marked as
  // readable from an array.
  static constexpr bool json_reads_array = true;
  static constexpr bool json_array_says_fewer = true;
  static constexpr std::string_view json_struct_name = "SummaryEntry";
  static constexpr AgentDescriptions<2> json_descriptions{"The chunk ID to write summary for",
                                                          "Natural language summary of the code chunk"};
};
BOOST_DESCRIBE_STRUCT(SummaryEntry, (), (chunk_id, summary))

struct WriteSummariesParams {
  // Required, yet an empty array satisfies that, so the code using it must cope with zero entries.
  std::vector<SummaryEntry> summaries;
  OptionalText model;
  static constexpr std::string_view json_struct_name = "WriteSummariesParams";
  // The first two literals have no comma between them and form one text. A comma there would make
  // three initialisers for an array of two and fail to compile.
  static constexpr AgentDescriptions<2> json_descriptions{
      "Array of objects with 'chunk_id' and 'summary' fields. Each summary should be 1-2 sentences describing "
      "what the code does in natural language.",
      "Model name that generated these summaries (e.g. 'claude-opus-4-6')"};
};
BOOST_DESCRIBE_STRUCT(WriteSummariesParams, (), (summaries, model))

struct UnifiedMemorySearchParams {
  std::string query;
  // For scope and category, nullopt and an empty string stay distinct, so a filter left out can be
  // told from one given as empty text.
  OptionalText scope;
  OptionalText category;
  // Typed like MemorySearchParams::limit but advertised with a default of 5 instead of 20, so the
  // two tools cannot share one fallback value.
  std::optional<std::int64_t> limit;
  static constexpr std::string_view json_struct_name = "UnifiedMemorySearchParams";
  static constexpr AgentDescriptions<4> json_descriptions{
      "Search query for unified memory entries", "Filter by scope: 'global', 'project', 'assistant', 'session'",
      "Filter by category (e.g. 'preference', 'decision', 'research', 'competitor')",
      "Maximum number of results (default: 5)"};
};
BOOST_DESCRIBE_STRUCT(UnifiedMemorySearchParams, (), (query, scope, category, limit))

struct UnifiedMemoryWriteParams {
  // The one required member. A call with just a text leaves scope, memory_type and importance at
  // nullopt, not at the advertised 'global', 'F' and 0.7.
  std::string text;
  OptionalText title;
  OptionalText scope;
  OptionalText category;
  // Shares its name with MemoryWriteParams::memory_type but not its letters: 'F' and 'R' are
  // advertised here and not there.
  OptionalText memory_type;
  std::optional<double> importance;
  OptionalText source;
  OptionalText metadata;
  static constexpr std::string_view json_struct_name = "UnifiedMemoryWriteParams";
  static constexpr AgentDescriptions<8> json_descriptions{
      "The text content of the memory entry", "A short title for this memory",
      "Scope: 'global', 'project', 'assistant', 'session' (default: 'global')",
      "Category label (e.g. 'preference', 'decision', 'research', 'competitor', 'experience')",
      "Memory type: 'W' (world), 'B' (biographical), 'O' (opinion), 'S' (summary), 'F' (fact), 'R' (research). "
      "Default: 'F'",
      "Importance score 0.0 to 1.0 (default: 0.7)", "Source of the memory: 'user', 'ai_extracted', 'auto_capture'",
      "JSON metadata string for extended fields"};
};
BOOST_DESCRIBE_STRUCT(UnifiedMemoryWriteParams, (),
                      (text, title, scope, category, memory_type, importance, source, metadata))

struct KgReindexParams {
  std::string workspace_dir;
  // A real array of strings, not one encoded as text. It must be present but may be empty.
  std::vector<std::string> files;
  OptionalText repo_id;
  static constexpr std::string_view json_struct_name = "KgReindexParams";
  static constexpr AgentDescriptions<3> json_descriptions{
      "Workspace directory path", "List of relative file paths to reindex", "Optional repository ID"};
};
BOOST_DESCRIBE_STRUCT(KgReindexParams, (), (workspace_dir, files, repo_id))

// ---- research plans ---------------------------------------------------------------

struct ResearchPlanSaveParams {
  std::string workspace_dir;
  std::string title;
  std::string file_path;
  // Unlike KgReindexParams::files this list may be missing: absence gives nullopt and [] an
  // engaged, empty vector, so check for a value before iterating.
  OptionalTexts related_files;
  static constexpr std::string_view json_struct_name = "ResearchPlanSaveParams";
  static constexpr AgentDescriptions<4> json_descriptions{
      "Workspace directory path", "Title of the research plan", "Path to the research plan markdown file",
      "List of related source code file paths"};
};
BOOST_DESCRIBE_STRUCT(ResearchPlanSaveParams, (), (workspace_dir, title, file_path, related_files))

struct ResearchPlanReadParams {
  std::string id;
  static constexpr std::string_view json_struct_name = "ResearchPlanReadParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The research plan entry ID"};
};
BOOST_DESCRIBE_STRUCT(ResearchPlanReadParams, (), (id))

// The staleness route joins the saved relative paths to `workspace_dir`.
struct ResearchPlanCheckFreshnessParams {
  std::string id;
  // Reading a plan takes the ID alone, but here the directory is required too, and a call without
  // it already fails while the record is read.
  std::string workspace_dir;
  static constexpr std::string_view json_struct_name = "ResearchPlanCheckFreshnessParams";
  static constexpr AgentDescriptions<2> json_descriptions{"The research plan entry ID", "Workspace directory path"};
};
BOOST_DESCRIBE_STRUCT(ResearchPlanCheckFreshnessParams, (), (id, workspace_dir))

// ---- execution plans ----------------------------------------------------------------

struct CreatePlanParams {
  std::string project_id;
  std::string title;
  OptionalText description;
  // project_type and run_mode are plain strings, not enumerations: a word outside the advertised
  // pairs is read like any other, and a missing one arrives as nullopt rather than as the
  // advertised default.
  OptionalText project_type;
  OptionalText run_mode;
  OptionalText source_prompt;
  static constexpr std::string_view json_struct_name = "CreatePlanParams";
  static constexpr AgentDescriptions<6> json_descriptions{
      "The project ID to create the plan for", "Plan title", "Plan description",
      "Plan type: 'general' or 'coding' (default: 'coding')",
      "Run mode: 'collaborative' (human reviews) or 'autonomous' (AI decides, default: 'collaborative')",
      "The user prompt that triggered this plan"};
};
BOOST_DESCRIBE_STRUCT(CreatePlanParams, (), (project_id, title, description, project_type, run_mode, source_prompt))

struct GetPlanParams {
  std::string plan_id;
  static constexpr std::string_view json_struct_name = "GetPlanParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The execution plan ID"};
};
BOOST_DESCRIBE_STRUCT(GetPlanParams, (), (plan_id))

struct UpdatePlanParams {
  // A call with nothing but plan_id is valid and carries no change. project_type and source_prompt
  // from CreatePlanParams have no counterpart, so sending them here is skipped, not refused.
  std::string plan_id;
  OptionalText title;
  OptionalText description;
  OptionalText run_mode;
  static constexpr std::string_view json_struct_name = "UpdatePlanParams";
  static constexpr AgentDescriptions<4> json_descriptions{"The execution plan ID", "Updated title",
                                                          "Updated description",
                                                          "Updated run mode: 'collaborative' or 'autonomous'"};
};
BOOST_DESCRIBE_STRUCT(UpdatePlanParams, (), (plan_id, title, description, run_mode))

struct AdvancePlanParams {
  std::string plan_id;
  // The seven phases are listed in the text alone, and which may follow which is not expressed
  // here, so any string gets through reading.
  std::string phase;
  static constexpr std::string_view json_struct_name = "AdvancePlanParams";
  static constexpr AgentDescriptions<2> json_descriptions{
      "The execution plan ID",
      "Target phase: 'specify','plan','tasks','confirmed','executing','completed','cancelled'"};
};
BOOST_DESCRIBE_STRUCT(AdvancePlanParams, (), (plan_id, phase))

struct StartPlanExecutionParams {
  std::string plan_id;
  // The kind decides how schedule_value is to be understood, but the two are read independently:
  // 'cron' without a value is a valid record, and the pairing has to be checked afterwards.
  OptionalText schedule_kind;
  // Text even for seconds, as one member serves three kinds: "120" is accepted, the bare number
  // 120 is a type error.
  OptionalText schedule_value;
  static constexpr std::string_view json_struct_name = "StartPlanExecutionParams";
  static constexpr AgentDescriptions<3> json_descriptions{
      "ID of the execution plan to start scheduling", "Schedule kind: 'every' (default), 'at', 'cron'",
      "Schedule value: seconds for 'every' (default '120'), ISO datetime for 'at', cron expr for 'cron'"};
};
BOOST_DESCRIBE_STRUCT(StartPlanExecutionParams, (), (plan_id, schedule_kind, schedule_value))

struct AddPlanNodeParams {
  std::string plan_id;
  // Null and absence both give nullopt, advertised as a root-level node. An empty string is an
  // engaged value and so not the same thing.
  OptionalText parent_id;
  std::string title;
  OptionalText description;
  OptionalText node_type;
  // Higher means more important, so an ascending sort puts the important nodes last. Negative
  // numbers are read as they are.
  std::optional<std::int64_t> priority;
  std::optional<std::int64_t> estimated_minutes;
  static constexpr std::string_view json_struct_name = "AddPlanNodeParams";
  static constexpr AgentDescriptions<7> json_descriptions{
      "The execution plan ID", "Parent node ID (null for root-level nodes)", "Node title", "Node description",
      "Node type: 'spec', 'group', 'task', or 'milestone' (default: 'spec')",
      "Priority (0=normal, higher=more important)", "Estimated duration in minutes"};
};
BOOST_DESCRIBE_STRUCT(AddPlanNodeParams, (),
                      (plan_id, parent_id, title, description, node_type, priority, estimated_minutes))

struct UpdatePlanNodeParams {
  // The node is named by its own ID, with neither plan_id nor parent_id among the members: a call
  // that sends parent_id to move a node has that key skipped without an error.
  std::string node_id;
  OptionalText title;
  OptionalText description;
  OptionalText status;
  OptionalText node_type;
  std::optional<std::int64_t> priority;
  // Null cannot undo a link, since it reads the same as not mentioning task_id.
  OptionalText task_id;
  // An engaged false differs from nullopt. Look at the contained value, not just at the optional,
  // or a call that takes the mark off looks like one that sets it. The note is independent and may
  // come without the flag.
  std::optional<bool> needs_clarification;
  OptionalText clarification_note;
  static constexpr std::string_view json_struct_name = "UpdatePlanNodeParams";
  static constexpr AgentDescriptions<9> json_descriptions{
      "The node ID to update",
      "Updated title",
      "Updated description",
      "Updated status: 'pending','in_progress','completed','skipped','failed'",
      "Updated node type",
      "Updated priority",
      "Link to a kanban task ID",
      "Mark as needing clarification",
      "Clarification note"};
};
BOOST_DESCRIBE_STRUCT(UpdatePlanNodeParams, (),
                      (node_id, title, description, status, node_type, priority, task_id, needs_clarification,
                       clarification_note))

struct RemovePlanNodeParams {
  std::string node_id;
  static constexpr std::string_view json_struct_name = "RemovePlanNodeParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The node ID to remove"};
};
BOOST_DESCRIBE_STRUCT(RemovePlanNodeParams, (), (node_id))

struct AddPlanEdgeParams {
  std::string plan_id;
  // Direction matters: if design must precede build, from_node_id is design and to_node_id is
  // build. Both are strings, so a swapped pair is not noticed while reading.
  std::string from_node_id;
  std::string to_node_id;
  OptionalText dependency_type;
  static constexpr std::string_view json_struct_name = "AddPlanEdgeParams";
  static constexpr AgentDescriptions<4> json_descriptions{
      "The execution plan ID", "Source node ID (the node that blocks)", "Target node ID (the node that is blocked)",
      "Dependency type: 'blocks', 'requires', or 'related' (default: 'blocks')"};
};
BOOST_DESCRIBE_STRUCT(AddPlanEdgeParams, (), (plan_id, from_node_id, to_node_id, dependency_type))

struct RemovePlanEdgeParams {
  // An edge is removed by its own ID, not by the two node IDs it was added with, so the caller has
  // to know that ID first.
  std::string edge_id;
  static constexpr std::string_view json_struct_name = "RemovePlanEdgeParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The edge ID to remove"};
};
BOOST_DESCRIBE_STRUCT(RemovePlanEdgeParams, (), (edge_id))

struct GetPlanMermaidParams {
  std::string plan_id;
  // Not given means nullopt, not 'mindmap'; the default has to be supplied where the record is
  // used.
  OptionalText format;
  static constexpr std::string_view json_struct_name = "GetPlanMermaidParams";
  static constexpr AgentDescriptions<2> json_descriptions{
      "The execution plan ID", "Output format: 'mindmap' or 'flowchart' (default: 'mindmap')"};
};
BOOST_DESCRIBE_STRUCT(GetPlanMermaidParams, (), (plan_id, format))

// ---- signal monitors and events -------------------------------------------------------

struct CreateSignalMonitorParams {
  std::string project_id;
  std::string monitor_type;
  std::string name;
  // Optional here but required in UpsertSkillParams, so code handling this one needs a branch for
  // nullopt.
  OptionalText config_json;
  // The two flags are independent: auto_execute can be true while auto_plan is false or missing.
  // Their texts advertise no default for either.
  std::optional<bool> auto_plan;
  std::optional<bool> auto_execute;
  static constexpr std::string_view json_struct_name = "CreateSignalMonitorParams";
  static constexpr AgentDescriptions<6> json_descriptions{
      "The project ID", "Monitor type (free-form, e.g. 'github_issues', 'social_comments', 'error_logs')",
      "Human-readable name", "Configuration JSON string",
      "Whether to auto-create execution plans for detected events", "Whether to auto-execute the created plans"};
};
BOOST_DESCRIBE_STRUCT(CreateSignalMonitorParams, (),
                      (project_id, monitor_type, name, config_json, auto_plan, auto_execute))

struct ListSignalMonitorsParams {
  std::string project_id;
  static constexpr std::string_view json_struct_name = "ListSignalMonitorsParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The project ID to list monitors for"};
};
BOOST_DESCRIBE_STRUCT(ListSignalMonitorsParams, (), (project_id))

struct UpdateSignalMonitorParams {
  std::string monitor_id;
  OptionalText name;
  OptionalText config_json;
  // Can be changed here but not chosen at creation, as CreateSignalMonitorParams has no such
  // member. monitor_type is the reverse case: given at creation and absent here.
  std::optional<bool> enabled;
  std::optional<bool> auto_plan;
  std::optional<bool> auto_execute;
  static constexpr std::string_view json_struct_name = "UpdateSignalMonitorParams";
  static constexpr AgentDescriptions<6> json_descriptions{
      "The monitor ID", "Updated name", "Updated configuration JSON", "Enable/disable monitor",
      "Updated auto_plan setting", "Updated auto_execute setting"};
};
BOOST_DESCRIBE_STRUCT(UpdateSignalMonitorParams, (),
                      (monitor_id, name, config_json, enabled, auto_plan, auto_execute))

struct ListSignalEventsParams {
  // Both members are optional, so an empty object is a valid call, whereas
  // ListSignalMonitorsParams insists on its project_id.
  OptionalText monitor_id;
  OptionalText status;
  static constexpr std::string_view json_struct_name = "ListSignalEventsParams";
  static constexpr AgentDescriptions<2> json_descriptions{
      "The monitor ID to list events for (optional)",
      "Filter by status: 'new','triaged','planned','executing','resolved','ignored'"};
};
BOOST_DESCRIBE_STRUCT(ListSignalEventsParams, (), (monitor_id, status))

struct CreateSignalEventParams {
  std::string monitor_id;
  std::string event_type;
  // Advertised as unique, but to the record it is just a required string; an empty or repeated
  // reference is not noticed while reading.
  std::string source_ref;
  std::string title;
  OptionalText body;
  OptionalText metadata_json;
  // The ranking of the levels exists in the text alone. Compared as strings they sort critical,
  // high, info, low, medium, so ordering by severity needs a mapping of its own.
  OptionalText severity;
  static constexpr std::string_view json_struct_name = "CreateSignalEventParams";
  static constexpr AgentDescriptions<7> json_descriptions{
      "The monitor ID this event belongs to",
      "Event type (free-form, e.g. 'new_issue', 'error_spike')",
      "Unique reference to the source (e.g. issue URL, error hash)",
      "Event title",
      "Event body/details",
      "Additional metadata as JSON string",
      "Severity: 'info','low','medium','high','critical' (default: 'info')"};
};
BOOST_DESCRIBE_STRUCT(CreateSignalEventParams, (),
                      (monitor_id, event_type, source_ref, title, body, metadata_json, severity))

struct UpdateSignalEventParams {
  std::string event_id;
  // CreateSignalEventParams has no status, so a caller can set one only through this record. In
  // turn, title, body and source_ref cannot be altered here: those keys are skipped.
  OptionalText status;
  OptionalText plan_id;
  OptionalText severity;
  static constexpr std::string_view json_struct_name = "UpdateSignalEventParams";
  static constexpr AgentDescriptions<4> json_descriptions{
      "The event ID", "Updated status: 'new','triaged','planned','executing','resolved','ignored'",
      "Link to an execution plan", "Updated severity"};
};
BOOST_DESCRIBE_STRUCT(UpdateSignalEventParams, (), (event_id, status, plan_id, severity))

// ---- projects, tasks and task dependencies ------------------------------------------------

struct AddTaskDependencyParams {
  // The blocking side comes first, as in AddPlanEdgeParams, but these are task IDs. Node IDs are
  // strings as well, so the type does not catch a mix-up.
  std::string from_task_id;
  std::string to_task_id;
  OptionalText dependency_type;
  // Optional here, whereas AddPlanEdgeParams requires its plan_id: a dependency can be given
  // without naming a plan.
  OptionalText plan_id;
  static constexpr std::string_view json_struct_name = "AddTaskDependencyParams";
  static constexpr AgentDescriptions<4> json_descriptions{
      "The task that blocks (source)", "The task that is blocked (target)",
      "Dependency type: 'blocks', 'requires', or 'related' (default: 'blocks')",
      "Optional plan ID to associate this dependency with"};
};
BOOST_DESCRIBE_STRUCT(AddTaskDependencyParams, (), (from_task_id, to_task_id, dependency_type, plan_id))

struct GetTaskDependenciesParams {
  std::string task_id;
  static constexpr std::string_view json_struct_name = "GetTaskDependenciesParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The task ID to get dependencies for"};
};
BOOST_DESCRIBE_STRUCT(GetTaskDependenciesParams, (), (task_id))

struct RemoveTaskDependencyParams {
  std::string dependency_id;
  static constexpr std::string_view json_struct_name = "RemoveTaskDependencyParams";
  static constexpr AgentDescriptions<1> json_descriptions{"The dependency ID to remove"};
};
BOOST_DESCRIBE_STRUCT(RemoveTaskDependencyParams, (), (dependency_id))

struct ListProjectsParams {
  static constexpr std::string_view json_struct_name = "ListProjectsParams";
  static constexpr AgentDescriptions<0> json_descriptions{};
};
BOOST_DESCRIBE_STRUCT(ListProjectsParams, (), ())

struct CreateProjectParams {
  std::string name;
  // Absence carries meaning: nullopt asks for a project without a repository. An empty string is
  // not nullopt, so the user of the record has to decide whether it counts as omitted.
  OptionalText git_repo_path;
  static constexpr std::string_view json_struct_name = "CreateProjectParams";
  static constexpr AgentDescriptions<2> json_descriptions{
      "Project name", "Absolute path to a git repository on disk. Omit to create a general (non-git) project."};
};
BOOST_DESCRIBE_STRUCT(CreateProjectParams, (), (name, git_repo_path))

struct ListTasksParams {
  std::string project_id;
  // Task statuses are written without a separator, 'inprogress', where UpdatePlanNodeParams
  // advertises 'in_progress'. Both are plain strings, so copying one to the other gives a word
  // outside the advertised set.
  OptionalText status;
  OptionalText external_source;
  static constexpr std::string_view json_struct_name = "ListTasksParams";
  static constexpr AgentDescriptions<3> json_descriptions{
      "Project ID (UUID)",
      "Filter by task status: 'todo', 'inprogress', 'inreview', 'done', 'cancelled'. Omit to return all.",
      "Filter by external source (e.g. 'github', 'gitee'). Omit to return all."};
};
BOOST_DESCRIBE_STRUCT(ListTasksParams, (), (project_id, status, external_source))

struct CreateTaskParams {
  std::string project_id;
  std::string title;
  OptionalText description;
  OptionalText executor;
  // An empty array and a missing key differ: the first is an engaged vector of size zero, the
  // second nullopt. The same holds for image_ids.
  OptionalTexts repo_ids;
  OptionalText external_item_id;
  OptionalText external_source;
  // The date is a bare day and planned_time a full UTC datetime; neither format is checked by the
  // type. That a recurrence based on 'planned' needs this date spans two members, so reading them
  // one by one cannot catch it.
  OptionalText planned_date;
  OptionalText planned_time;
  // The outer value is a string, so its inner quotes are escaped in the call:
  // "{\"type\":\"daily\"}". The bare object is refused as a type error.
  OptionalText recurrence_rule;
  OptionalTexts image_ids;
  static constexpr std::string_view json_struct_name = "CreateTaskParams";
  // Several of the eleven texts run over two literals without a comma, so count texts, not lines.
  // The space at the end of the first literal keeps the joined words apart.
  static constexpr AgentDescriptions<11> json_descriptions{
      "Project ID (UUID)",
      "Task title",
      "Task description (optional)",
      "Executor profile for automated execution (e.g. 'CLAUDE_CODE', 'GEMINI_CLI'). When set, the task will be "
      "queued for automatic scheduling by the TaskScheduler.",
      "Git repository IDs (UUIDs) for the task workspace. Only needed for code-related tasks.",
      "External item identifier for linking to third-party systems (e.g. 'owner/repo#123' for GitHub issues). "
      "Used for deduplication.",
      "External source type (e.g. 'github', 'gitee', 'yunxiao'). Open string field for any integration channel.",
      "Scheduled date for the task. Format: YYYY-MM-DD (e.g. '2026-03-03'). Required when recurrence_rule is set "
      "with basedOn='planned'.",
      "Scheduled time for the task. Format: ISO 8601 UTC datetime (e.g. '2026-03-03T15:30:00Z'). Do NOT use "
      "'HH:mm' format. Usually null.",
      R"(Recurrence rule as a JSON string (NOT a JSON object). Presets: '{"type":"daily"}', '{"type":"weekly"}', '{"type":"monthly"}', '{"type":"hourly"}', '{"type":"every15min"}', '{"type":"every30min"}'. Custom: '{"type":"custom","basedOn":"planned","interval":2,"unit":"minute","endType":"never"}'. basedOn: 'planned' (next task created when status changes to inprogress) or 'completed' (when done/cancelled). unit: minute|hour|day|week|month|year. endType: 'never' or 'date' (requires endDate as YYYY-MM-DD). IMPORTANT: value must be a JSON-encoded string, not an object.)",
      "Image IDs (UUIDs) to associate with the task. Upload images first via the image upload API, then pass the "
      "returned UUIDs here."};
};
BOOST_DESCRIBE_STRUCT(CreateTaskParams, (),
                      (project_id, title, description, executor, repo_ids, external_item_id, external_source,
                       planned_date, planned_time, recurrence_rule, image_ids))

struct UpdateTaskStatusParams {
  // Required next to task_id, so the task's ID alone does not make a valid call.
  std::string project_id;
  std::string task_id;
  // The same five words that ListTasksParams advertises as a filter, but required here, so there
  // is no reading of absence to handle.
  std::string status;
  static constexpr std::string_view json_struct_name = "UpdateTaskStatusParams";
  static constexpr AgentDescriptions<3> json_descriptions{"Project ID (UUID)", "Task ID (UUID)",
                                                          "New status: todo, inprogress, inreview, done, cancelled"};
};
BOOST_DESCRIBE_STRUCT(UpdateTaskStatusParams, (), (project_id, task_id, status))

}  // namespace zq::task_tool_server
