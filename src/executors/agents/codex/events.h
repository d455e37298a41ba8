// The members of the Codex app server's messages that the log normalizer
// reads, declared as records so the strict reader checks their shape: an
// event whose members do not read is ignored as a whole. Unknown members are
// ignored. Plain values.
#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "utils/json/value.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::codex::event {

// The enumerator names are the texts in the JSON, so renaming one changes what is accepted.
enum class ReasoningEffort { none, minimal, low, medium, high, xhigh };
// This list is kept by hand: an enumerator missing here has no description, and a reader working
// from descriptions cannot know it.
BOOST_DESCRIBE_ENUM(ReasoningEffort, none, minimal, low, medium, high, xhigh)

// The result of "newConversation" and "resumeConversation".
struct ConversationResponse {
  // Member names are the JSON keys, hence camelCase in the results and snake_case in the events
  // further down.
  std::string conversationId;
  std::string model;
  // An effort outside the enum fails this whole record, the conversation id included.
  std::optional<ReasoningEffort> reasoningEffort;
  std::string rolloutPath;
};
// As with the enums, a member left out of this list is invisible to the reader and keeps its
// default.
BOOST_DESCRIBE_STRUCT(ConversationResponse, (), (conversationId, model, reasoningEffort, rolloutPath))

// The result of "thread/start", "thread/fork" and "thread/resume": the
// session is the thread. Its model is read apart (ThreadModel), so that an
// effort this reader does not know never loses the session id.
struct ThreadInfo {
  // The one member needed to continue the session later, kept free of anything that could fail to
  // read.
  std::string id;
};
BOOST_DESCRIBE_STRUCT(ThreadInfo, (), (id))
struct ThreadResponse {
  ThreadInfo thread;
};
BOOST_DESCRIBE_STRUCT(ThreadResponse, (), (thread))
struct ThreadModel {
  std::string model;
  std::optional<ReasoningEffort> reasoningEffort;
};
BOOST_DESCRIBE_STRUCT(ThreadModel, (), (model, reasoningEffort))

struct SessionConfiguredParams {
  // Typed as a UUID, so another text fails the record, while conversationId above accepts any
  // string.
  utils::Uuid sessionId;
  std::string model;
  std::optional<ReasoningEffort> reasoningEffort;
};
BOOST_DESCRIBE_STRUCT(SessionConfiguredParams, (), (sessionId, model, reasoningEffort))

struct Message {
  std::string message;
};
BOOST_DESCRIBE_STRUCT(Message, (), (message))

// "error" and "stream_error".
struct ErrorMessage {
  std::string message;
  // Kept as raw JSON, so its shape cannot fail the record. Error replies made by the executor send
  // it as null.
  std::optional<utils::json::Value> codex_error_info;
};
BOOST_DESCRIBE_STRUCT(ErrorMessage, (), (message, codex_error_info))

struct TokenUsage {
  std::int64_t input_tokens = 0;
  std::int64_t output_tokens = 0;
  std::int64_t total_tokens = 0;
};
BOOST_DESCRIBE_STRUCT(TokenUsage, (), (input_tokens, output_tokens, total_tokens))

struct TokenInfo {
  TokenUsage last_token_usage;
  // May be unknown, so a share of the window can be worked out just when it is set.
  std::optional<std::int64_t> model_context_window;
};
BOOST_DESCRIBE_STRUCT(TokenInfo, (), (last_token_usage, model_context_window))

struct TokenCount {
  // A count without info still reads; users must check before taking the usage.
  std::optional<TokenInfo> info;
};
BOOST_DESCRIBE_STRUCT(TokenCount, (), (info))

struct Delta {
  std::string delta;
};
BOOST_DESCRIBE_STRUCT(Delta, (), (delta))

struct Reasoning {
  std::string text;
};
BOOST_DESCRIBE_STRUCT(Reasoning, (), (text))

struct SessionConfigured {
  // The same facts as SessionConfiguredParams under snake_case keys; two records are needed
  // because keys are matched by member name.
  utils::Uuid session_id;
  std::string model;
  std::optional<ReasoningEffort> reasoning_effort;
};
BOOST_DESCRIBE_STRUCT(SessionConfigured, (), (session_id, model, reasoning_effort))

struct McpInvocation {
  std::string server;
  std::string tool;
  // The shape depends on the tool, so the value stays unparsed.
  std::optional<utils::json::Value> arguments;
};
BOOST_DESCRIBE_STRUCT(McpInvocation, (), (server, tool, arguments))

struct McpToolCallBegin {
  // Links the call to its end event, which has no server or tool name: these must be remembered
  // from here.
  std::string call_id;
  McpInvocation invocation;
};
BOOST_DESCRIBE_STRUCT(McpToolCallBegin, (), (call_id, invocation))

struct CallToolResult {
  std::vector<utils::json::Value> content;
  std::optional<utils::json::Value> structuredContent;
  // A call that arrives under "Ok" can still report a failure of the tool here, so the tag alone
  // does not mean success.
  std::optional<bool> isError;
};
BOOST_DESCRIBE_STRUCT(CallToolResult, (), (content, structuredContent, isError))

enum class McpResultTag { Ok, Err };
// The enumerators stand in the order of McpResult's alternatives: Ok for the call result, Err for
// the text. Keep the two in step.
BOOST_DESCRIBE_ENUM(McpResultTag, Ok, Err)

// {"Ok": call result} or {"Err": text}.
struct McpResult : std::variant<CallToolResult, std::string> {
  using variant::variant;
  using json_tag_type = McpResultTag;
};

struct McpToolCallEnd {
  std::string call_id;
  McpResult result;
};
BOOST_DESCRIBE_STRUCT(McpToolCallEnd, (), (call_id, result))

struct CallId {
  std::string call_id;
};
BOOST_DESCRIBE_STRUCT(CallId, (), (call_id))

struct WebSearchEnd {
  std::string call_id;
  // Read at the end of the search, so an entry made earlier has to be completed by call_id.
  std::string query;
};
BOOST_DESCRIBE_STRUCT(WebSearchEnd, (), (call_id, query))

struct ExecCommandBegin {
  std::string call_id;
  // Separate arguments, not one shell line; joining them for display needs quoting.
  std::vector<std::string> command;
};
BOOST_DESCRIBE_STRUCT(ExecCommandBegin, (), (call_id, command))

// "stream" is "stdout" or "stderr"; "chunk" standard base64.
struct ExecCommandOutputDelta {
  std::string call_id;
  std::string stream;
  // Chunks are cut by bytes, so a decoded one may end inside a UTF-8 character.
  std::string chunk;
};
BOOST_DESCRIBE_STRUCT(ExecCommandOutputDelta, (), (call_id, stream, chunk))

struct ExecCommandEnd {
  std::string call_id;
  std::int32_t exit_code = 0;
  std::string formatted_output;
};
BOOST_DESCRIBE_STRUCT(ExecCommandEnd, (), (call_id, exit_code, formatted_output))

struct ViewImage {
  std::string call_id;
  std::string path;
};
BOOST_DESCRIBE_STRUCT(ViewImage, (), (call_id, path))

struct ExecApprovalRequest {
  std::string call_id;
  std::vector<std::string> command;
  std::optional<std::string> reason;
};
BOOST_DESCRIBE_STRUCT(ExecApprovalRequest, (), (call_id, command, reason))

namespace change {
// Add and Delete have the same members, so just the tag tells them apart.
struct Add {
  std::string content;
};
struct Delete {
  std::string content;
};
struct Update {
  std::string unified_diff;
  std::optional<std::string> move_path;
};
BOOST_DESCRIBE_STRUCT(Add, (), (content))
BOOST_DESCRIBE_STRUCT(Delete, (), (content))
BOOST_DESCRIBE_STRUCT(Update, (), (unified_diff, move_path))

enum class Tag { add, delete_, update };
// The trailing underscore is there because delete is a C++ keyword.
BOOST_DESCRIBE_ENUM(Tag, add, delete_, update)
}  // namespace change

struct FileChange : std::variant<change::Add, change::Delete, change::Update> {
  using variant::variant;
  using json_tag_type = change::Tag;
  // The tag sits among the members, as in {"type": "add", "content": "x"}, whereas McpResult uses
  // its tag as the outer key.
  static constexpr std::string_view json_tag_key = "type";
};

// "changes" as parsed, in the object's order, which a map would not keep.
struct PatchChanges {
  std::string call_id;
  // Reading the event does not check the entries; each still has to be read as a FileChange.
  utils::json::Node changes;
};
BOOST_DESCRIBE_STRUCT(PatchChanges, (), (call_id, changes))

struct PatchApplyEnd {
  std::string call_id;
  bool success = false;
};
BOOST_DESCRIBE_STRUCT(PatchApplyEnd, (), (call_id, success))

enum class StepStatus { pending, in_progress, completed };
BOOST_DESCRIBE_ENUM(StepStatus, pending, in_progress, completed)

struct PlanItem {
  std::string step;
  // The three states are a closed set: another text fails the item and with it the whole plan.
  StepStatus status = StepStatus::pending;
};
BOOST_DESCRIBE_STRUCT(PlanItem, (), (step, status))

struct PlanUpdate {
  std::vector<PlanItem> plan;
  std::optional<std::string> explanation;
};
BOOST_DESCRIBE_STRUCT(PlanUpdate, (), (plan, explanation))

struct EnteredReviewMode {
  std::optional<std::string> user_facing_hint;
};
BOOST_DESCRIBE_STRUCT(EnteredReviewMode, (), (user_facing_hint))

struct LineRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};
BOOST_DESCRIBE_STRUCT(LineRange, (), (start, end))

struct CodeLocation {
  std::string absolute_file_path;
  LineRange line_range;
};
BOOST_DESCRIBE_STRUCT(CodeLocation, (), (absolute_file_path, line_range))

struct Finding {
  std::string title;
  std::string body;
  double confidence_score = 0;
  std::int64_t priority = 0;
  CodeLocation code_location;
};
BOOST_DESCRIBE_STRUCT(Finding, (), (title, body, confidence_score, priority, code_location))

struct ReviewOutput {
  std::vector<Finding> findings;
  // Free text rather than an enum, so an unfamiliar verdict does not lose the findings.
  std::string overall_correctness;
  std::string overall_explanation;
  double overall_confidence_score = 0;
};
BOOST_DESCRIBE_STRUCT(ReviewOutput, (), (findings, overall_correctness, overall_explanation, overall_confidence_score))

struct ExitedReviewMode {
  // Null when the review ended without a result.
  std::optional<ReviewOutput> review_output;
};
BOOST_DESCRIBE_STRUCT(ExitedReviewMode, (), (review_output))

}  // namespace zq::executors::agents::codex::event
