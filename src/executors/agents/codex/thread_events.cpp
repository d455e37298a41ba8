/*
 * Rewrites one message of the thread protocol as conversation protocol events. thread_events picks
 * the reading by method name: started and completed items go on to a function each, which chooses
 * again by the item's type, while deltas, approvals, plans, usage and errors are built on the
 * spot. What matches none of these is tried as the end of a turn through turn_status. No state is
 * kept between calls, so the begin, output and end of one command are tied together only by the id
 * each carries as call_id. A required part that is missing gives an empty list, not a partial
 * event.
 */
#include "executors/agents/codex/thread_events.h"

#include <nlohmann/json.hpp>

#include "utils/json/member_text.h"
#include "utils/text/base64url.h"

namespace zq::executors::agents::codex {

namespace {

using Json = nlohmann::ordered_json;
using utils::json::text_member;
using utils::json::text_member_or;

// Puts "type" first, and the members follow in the order given, since ordered_json keeps insertion
// order. A member itself named "type" would overwrite the tag.
Json thread_event(const char* type, Json members = Json::object()) {
  Json event{{"type", type}};
  for (auto& [key, value] : members.items()) event[key] = std::move(value);
  return event;
}

// Treats a JSON null like an absent key, so callers test only for a null pointer. The pointer
// leads into `object` and must not outlive it.
const Json* thread_member(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// The texts of a list joined by blank lines; empty when there are none.
std::string thread_joined(const Json* list) {
  std::string out;
  if (!list || !list->is_array()) return out;
  // Empty strings and non-strings are passed over before the separator is added, so "a", "", "b"
  // gives a and b with a single blank line between them.
  for (const auto& piece : *list)
    if (piece.is_string() && !piece.get_ref<const std::string&>().empty())
      out += (out.empty() ? "" : "\n\n") + piece.get<std::string>();
  return out;
}

// {"inputTokens": …} as {"input_tokens": …}.
Json thread_usage(const Json* usage) {
  // A missing group, a missing counter and a non-integer such as 12.5 all count as 0, so the
  // result has its five keys even when `usage` is null.
  const auto count = [&](const char* key) -> Json {
    const Json* value = usage ? thread_member(*usage, key) : nullptr;
    return value && value->is_number_integer() ? *value : Json(0);
  };
  return Json{{"input_tokens", count("inputTokens")},
              {"cached_input_tokens", count("cachedInputTokens")},
              {"output_tokens", count("outputTokens")},
              {"reasoning_output_tokens", count("reasoningOutputTokens")},
              {"total_tokens", count("totalTokens")}};
}

// A file change list as the conversation protocol's map of path to change.
Json thread_changes(const Json* changes) {
  // Starts as an object, so a missing or malformed list still gives {} and not null. The path is
  // the key: when two changes name the same path, the later one replaces the earlier.
  Json out = Json::object();
  if (!changes || !changes->is_array()) return out;
  for (const auto& change : *changes) {
    const std::string* path = text_member(change, "path");
    if (!path) continue;
    const Json* kind = thread_member(change, "kind");
    const std::string type = kind ? text_member_or(*kind, "type") : std::string();
    const std::string diff = text_member_or(change, "diff");
    // For an added or deleted file the diff text is passed on as "content"; only an update names
    // it "unified_diff" and has a "move_path", null when the file stays in place. A change of
    // another kind, or with no kind, leaves no entry.
    if (type == "add") out[*path] = Json{{"type", "add"}, {"content", diff}};
    else if (type == "delete") out[*path] = Json{{"type", "delete"}, {"content", diff}};
    else if (type == "update")
      out[*path] = Json{{"type", "update"},
                        {"unified_diff", diff},
                        {"move_path", kind && text_member(*kind, "move_path") ? Json(*text_member(*kind, "move_path"))
                                                                              : Json(nullptr)}};
  }
  return out;
}

// Opens the calls that thread_item_completed later closes under the same id. Item types with
// nothing to announce at the start, such as "agentMessage" or "reasoning", give no event here.
std::vector<Json> thread_item_started(const Json& item) {
  const std::string type = text_member_or(item, "type");
  const std::string* id = text_member(item, "id");
  if (!id) return {};
  if (type == "commandExecution") {
    // The command line stays one string in a one-element array and is not split into words: "ls
    // -la" becomes ["ls -la"].
    const std::string* command = text_member(item, "command");
    if (!command) return {};
    return {thread_event("exec_command_begin", {{"call_id", *id}, {"command", Json::array({*command})}})};
  }
  if (type == "fileChange")
    return {thread_event("patch_apply_begin", {{"call_id", *id}, {"changes", thread_changes(thread_member(item, "changes"))}})};
  if (type == "mcpToolCall") {
    // Arguments are copied as they are, whatever their JSON type; absent ones become an explicit
    // null so that the key is still there.
    const Json* arguments = thread_member(item, "arguments");
    return {thread_event("mcp_tool_call_begin",
                         {{"call_id", *id},
                          {"invocation",
                           {{"server", text_member_or(item, "server")},
                            {"tool", text_member_or(item, "tool")},
                            {"arguments", arguments ? *arguments : Json(nullptr)}}}})};
  }
  if (type == "webSearch") return {thread_event("web_search_begin", {{"call_id", *id}})};
  if (type == "enteredReviewMode")
    return {thread_event("entered_review_mode", {{"user_facing_hint", text_member_or(item, "review", "Reviewing code...")}})};
  return {};
}

// The id is required of every item, even of types whose event doesn't carry it: an "agentMessage"
// without one is dropped.
std::vector<Json> thread_item_completed(const Json& item) {
  const std::string type = text_member_or(item, "type");
  const std::string* id = text_member(item, "id");
  if (!id) return {};
  const std::string status = text_member_or(item, "status");
  if (type == "agentMessage") return {thread_event("agent_message", {{"message", text_member_or(item, "text")}})};
  if (type == "reasoning") {
    // The summary wins over the full content, which is read only when the summary has no text.
    // With neither, no event is made, so no empty reasoning entry arises.
    std::string text = thread_joined(thread_member(item, "summary"));
    if (text.empty()) text = thread_joined(thread_member(item, "content"));
    if (text.empty()) return {};
    return {thread_event("agent_reasoning", {{"text", text}})};
  }
  if (type == "commandExecution") {
    const Json* code = thread_member(item, "exitCode");
    // A reported exit code is taken over whatever the status says. Without one the status decides:
    // "completed" gives 0, and "failed" or any other gives -1.
    const int exit_code = code && code->is_number_integer() ? code->get<int>() : status == "completed" ? 0 : -1;
    return {thread_event("exec_command_end", {{"call_id", *id},
                                              {"exit_code", exit_code},
                                              {"formatted_output", text_member_or(item, "aggregatedOutput")}})};
  }
  if (type == "fileChange") return {thread_event("patch_apply_end", {{"call_id", *id}, {"success", status == "completed"}})};
  if (type == "mcpToolCall") {
    // Takes the shape of a result that is either "Err" with a message or "Ok" with the tool's
    // output. An error object decides for "Err" whatever the status is; a "failed" status without
    // one still gives "Ok", with isError true.
    Json result;
    if (const Json* error = thread_member(item, "error")) {
      result = Json{{"Err", text_member_or(*error, "message")}};
    } else {
      const Json* ok = thread_member(item, "result");
      // Content that is not an array is replaced by an empty one, while structured content passes
      // through in any JSON form.
      const Json* content = ok ? thread_member(*ok, "content") : nullptr;
      const Json* structured = ok ? thread_member(*ok, "structuredContent") : nullptr;
      result = Json{{"Ok",
                     {{"content", content && content->is_array() ? *content : Json::array()},
                      {"structuredContent", structured ? *structured : Json(nullptr)},
                      {"isError", status == "failed"}}}};
    }
    return {thread_event("mcp_tool_call_end", {{"call_id", *id}, {"result", std::move(result)}})};
  }
  if (type == "webSearch")
    return {thread_event("web_search_end", {{"call_id", *id}, {"query", text_member_or(item, "query")}})};
  if (type == "imageView")
    return {thread_event("view_image_tool_call", {{"call_id", *id}, {"path", text_member_or(item, "path")}})};
  if (type == "exitedReviewMode") {
    // The review comes as text here, not as findings.
    std::vector<Json> events{thread_event("exited_review_mode", {{"review_output", nullptr}})};
    // The review text follows as an ordinary agent message, after the event that leaves review
    // mode; an empty review adds nothing.
    if (const std::string* review = text_member(item, "review"); review && !review->empty())
      events.push_back(thread_event("agent_message", {{"message", *review}}));
    return events;
  }
  if (type == "contextCompaction") return {thread_event("context_compacted")};
  return {};
}

// Only the spelling "inProgress" differs between the protocols; other values, "pending" for
// instance, pass through unchanged.
std::string thread_step_status(const std::string& status) { return status == "inProgress" ? "in_progress" : status; }

}  // namespace

std::string_view turn_status(std::string_view method, const Json& params) {
  if (method != "turn/completed") return {};
  const Json* turn = thread_member(params, "turn");
  const std::string* status = turn ? text_member(*turn, "status") : nullptr;
  if (!status) return {};
  // Returns the matching literal and not a view of the text in `params`, so the result stays valid
  // after `params` is gone. A status outside the three reads as empty.
  for (std::string_view known : {"completed", "interrupted", "failed"})
    if (*status == known) return known;
  return {};
}

std::vector<Json> thread_events(std::string_view method, const Json& params) {
  if (!params.is_object()) return {};
  if (method == "item/started" || method == "item/completed") {
    const Json* item = thread_member(params, "item");
    if (!item || !item->is_object()) return {};
    return method == "item/started" ? thread_item_started(*item) : thread_item_completed(*item);
  }
  if (method == "item/agentMessage/delta")
    return {thread_event("agent_message_delta", {{"delta", text_member_or(params, "delta")}})};
  if (method == "item/reasoning/summaryTextDelta")
    return {thread_event("agent_reasoning_delta", {{"delta", text_member_or(params, "delta")}})};
  if (method == "item/reasoning/summaryPartAdded") return {thread_event("agent_reasoning_section_break")};
  if (method == "item/commandExecution/outputDelta") {
    // Without the item's id the output could not be assigned to a command, so the delta is
    // dropped.
    const std::string* item = text_member(params, "itemId");
    if (!item) return {};
    const std::string delta = text_member_or(params, "delta");
    // The chunk is sent base64-encoded, and the stream is given as "stdout" in every case because
    // nothing is read here that would tell the two apart.
    return {thread_event("exec_command_output_delta",
                         {{"call_id", *item}, {"stream", "stdout"}, {"chunk", utils::base64_encode(delta)}})};
  }
  if (method == "item/commandExecution/requestApproval") {
    const std::string* item = text_member(params, "itemId");
    if (!item) return {};
    // Command and reason are optional: the request is still reported without them, with an empty
    // array and a null.
    const std::string* command = text_member(params, "command");
    const std::string* reason = text_member(params, "reason");
    return {thread_event("exec_approval_request", {{"call_id", *item},
                                                    {"command", command ? Json::array({*command}) : Json::array()},
                                                    {"reason", reason ? Json(*reason) : Json(nullptr)}})};
  }
  if (method == "turn/plan/updated") {
    // Stays an empty array when the steps are missing, so a plan update is still sent and its
    // explanation is not lost.
    Json plan = Json::array();
    if (const Json* steps = thread_member(params, "plan"); steps && steps->is_array())
      for (const auto& step : *steps)
        plan.push_back({{"step", text_member_or(step, "step")}, {"status", thread_step_status(text_member_or(step, "status"))}});
    const std::string* explanation = text_member(params, "explanation");
    return {thread_event("plan_update", {{"plan", std::move(plan)}, {"explanation", explanation ? Json(*explanation) : Json(nullptr)}})};
  }
  if (method == "thread/tokenUsage/updated") {
    const Json* usage = thread_member(params, "tokenUsage");
    if (!usage) return {};
    // The context window belongs to the usage as a whole, beside "total" and "last". If unknown it
    // is null, not 0, unlike the token counters.
    const Json* window = thread_member(*usage, "modelContextWindow");
    return {thread_event("token_count",
                         {{"info",
                           {{"total_token_usage", thread_usage(thread_member(*usage, "total"))},
                            {"last_token_usage", thread_usage(thread_member(*usage, "last"))},
                            {"model_context_window", window && window->is_number_integer() ? *window : Json(nullptr)}}}})};
  }
  if (method == "warning") return {thread_event("warning", {{"message", text_member_or(params, "message")}})};
  if (method == "error") {
    const Json* error = thread_member(params, "error");
    if (!error) return {};
    // Only a boolean true makes this a "stream_error", the kind for an error that will be retried;
    // a missing flag or the text "true" gives a plain "error".
    const Json* retrying = thread_member(params, "willRetry");
    const Json* info = thread_member(*error, "codexErrorInfo");
    return {thread_event(retrying && retrying->is_boolean() && retrying->get<bool>() ? "stream_error" : "error",
                         {{"message", text_member_or(*error, "message")}, {"codex_error_info", info ? *info : Json(nullptr)}})};
  }
  // Methods not handled above arrive here too; turn_status answers them with an empty view, and
  // they fall through to the empty list.
  const std::string_view status = turn_status(method, params);
  if (status == "completed") return {thread_event("task_complete", {{"last_agent_message", nullptr}})};
  if (status == "interrupted") return {thread_event("turn_aborted", {{"reason", "interrupted"}})};
  if (status == "failed") {
    std::vector<Json> events;
    const Json* turn = thread_member(params, "turn");
    // A failed turn gives up to two events, the error first and then the same "task_complete" as a
    // successful turn. The second is sent even without error details, so the turn still ends for
    // the reader.
    if (const Json* error = turn ? thread_member(*turn, "error") : nullptr) {
      const Json* info = thread_member(*error, "codexErrorInfo");
      events.push_back(thread_event("error", {{"message", text_member_or(*error, "message")},
                                              {"codex_error_info", info ? *info : Json(nullptr)}}));
    }
    events.push_back(thread_event("task_complete", {{"last_agent_message", nullptr}}));
    return events;
  }
  return {};
}

}  // namespace zq::executors::agents::codex
