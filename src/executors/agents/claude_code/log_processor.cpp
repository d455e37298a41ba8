/*
 * Turns the stdout of a Claude Code or Amp run into patches of a normalized conversation, and
 * passes its stderr through a filter to the shared stderr normalizer. The stdout task collects
 * chunks into lines, reads each line as JSON, and hands the results in order to one
 * ClaudeLogProcessor, whose patches go to the message store. That processor keeps state between
 * lines: streamed blocks by message id, tool calls by call id, the last assistant text and the
 * token counts. Later lines therefore replace entries that earlier ones added, so lines must be
 * normalized one at a time and in the order they came. Entry numbers come from an index provider,
 * and a patch that updates an entry must reuse the number it was first given.
 */
#include "executors/agents/claude_code/log_processor.h"

#include <fmt/format.h>
#include <algorithm>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "executors/logs/entries.h"
#include "executors/logs/normalizer_pump.h"
#include "executors/logs/stderr_processor.h"
#include "utils/async/msg_store.h"
#include "utils/async/parallel_slices.h"
#include "utils/async/stream_lines.h"
#include "utils/text/ansi.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"

namespace zq::executors::agents::claude_code {

namespace {

using logs::ConversationPatch;
using logs::NormalizedEntry;
using logs::NormalizedEntryType;
using utils::json::Value;

template <class T>
Value claude_metadata(const T& value) {
  return Value(utils::json::to_ordered_json(value));
}

// Takes the index in the same step that appends the patch, so patches stand in `out` in the order
// their indexes were given. Code that will update the entry later needs the index itself and calls
// next() on its own, as on_assistant and on_delta do.
void claude_add_entry(const logs::EntryIndexProvider& provider, NormalizedEntry entry, std::vector<logs::JsonPatch>& out) {
  out.push_back(ConversationPatch::add_normalized_entry(provider.next(), std::move(entry)));
}

// A missing flag counts as success; only an explicit true gives Failed.
logs::ToolStatus claude_tool_status(const std::optional<bool>& is_error) {
  if (is_error.value_or(false)) return logs::tool_status::Failed{};
  return logs::tool_status::Success{};
}

std::string_view streaming_kind_name(StreamingContentKind kind) {
  return kind == StreamingContentKind::Text ? "Text" : "Thinking";
}

// Every match of `pattern` taken out of `text`.
std::string claude_remove_matches(const utils::Regex& pattern, std::string text) {
  std::string out;
  std::string_view rest = text;
  while (auto match = pattern.find(rest)) {
    // The match is a view into `rest`, so the distance between the two data pointers is the length
    // of the text kept before it.
    const auto whole = match->whole();
    const auto at = static_cast<std::size_t>(whole.data() - rest.data());
    out.append(rest.substr(0, at));
    if (whole.empty()) {  // cannot happen with these patterns; never loop forever
      if (at >= rest.size()) break;
      out += rest[at];
      rest.remove_prefix(at + 1);
      continue;
    }
    rest.remove_prefix(at + whole.size());
  }
  out.append(rest);
  return out;
}

// Amp echoes the prompt with the context blocks the system added to it.
std::string amp_user_text(std::string text) {
  // The `(?s)` flag lets a block span several lines, and the lazy `.*?` ends at the first closing
  // tag, so text between two blocks survives. "Fix it\n<system-reminder>x</system-reminder>\n"
  // comes out as "Fix it". Being static, each pattern is compiled once, on first use.
  static const auto project_context =
      utils::Regex::compile_builtin(R"((?s)\n?<project-context>.*?</project-context>\s*)");
  static const auto system_reminder =
      utils::Regex::compile_builtin(R"((?s)\n?<system-reminder>.*?</system-reminder>\s*)");
  text = claude_remove_matches(project_context, std::move(text));
  text = claude_remove_matches(system_reminder, std::move(text));
  return std::string(utils::trim_whitespace(text));
}

constexpr std::string_view kLocalOutputOpen = "<local-command-stdout>", kLocalOutputClose = "</local-command-stdout>";

// Both tags must be there. Text that merely begins with the opening tag is not taken as a
// command's output.
bool is_local_command_output(std::string_view text) {
  return text.size() > kLocalOutputOpen.size() && text.starts_with(kLocalOutputOpen) &&
         text.ends_with(kLocalOutputClose);
}

// Text without the full wrapper comes back unchanged, so callers may pass any user text. The loops
// strip repeated tags at either end, and a wrapper around nothing gives an empty string.
std::string local_command_output(std::string text) {
  static constexpr std::string_view kOpen = kLocalOutputOpen, kClose = kLocalOutputClose;
  if (!is_local_command_output(text)) return text;
  std::string_view rest = text;
  while (rest.starts_with(kOpen)) rest.remove_prefix(kOpen.size());
  while (rest.ends_with(kClose)) rest.remove_suffix(kClose.size());
  return std::string(rest);
}

// The text of a member that should hold one.
std::optional<std::string> system_text(const std::optional<Value>& value) {
  // Missing, not a string and blank all give nullopt, so a caller needs a single check before
  // showing the text.
  if (!value || !value->get().is_string()) return std::nullopt;
  auto text = std::string(utils::trim_whitespace(value->get().get_ref<const std::string&>()));
  if (text.empty()) return std::nullopt;
  return text;
}

// A member as text: a string as it is, anything else as JSON.
std::string system_member_text(const Value& value) {
  // dump() would put quotes around a string, so strings are copied as they are: 529 gives "529",
  // and "overloaded" gives overloaded without quotes.
  return value.get().is_string() ? value.get().get<std::string>() : value.get().dump();
}

// "API request failed (529 overloaded); retrying in 587 ms (attempt 1 of 10)".
std::string api_retry_text(const ClaudeJson::System& line) {
  std::string why;
  // Each member may be missing, and the sentence shrinks to fit. With neither status nor error the
  // brackets go too, leaving "API request failed; retrying" when there is no delay either.
  if (line.error_status) why = system_member_text(*line.error_status);
  if (line.error) why += (why.empty() ? "" : " ") + system_member_text(*line.error);
  std::string text = why.empty() ? "API request failed" : "API request failed (" + why + ")";
  if (line.retry_delay_ms) text += "; retrying in " + system_member_text(*line.retry_delay_ms) + " ms";
  else text += "; retrying";
  // The limit is shown only together with an attempt number: attempt 1 without max_retries reads
  // "(attempt 1)".
  if (line.attempt) {
    text += " (attempt " + system_member_text(*line.attempt);
    if (line.max_retries) text += " of " + system_member_text(*line.max_retries);
    text += ")";
  }
  return text;
}

// The texts of a message's text items, a blank line between two.
std::string message_text(const ClaudeMessage& message) {
  if (const auto* text = std::get_if<ClaudeMessageContent::Text>(&message.content)) return *text;
  std::string joined;
  for (const auto& item : std::get<ClaudeMessageContent::Items>(message.content))
    if (const auto* text = std::get_if<ClaudeContentItem::Text>(&item)) {
      if (!joined.empty()) joined += "\n\n";
      joined += text->text;
    }
  return joined;
}

// A missing code, or one that is not a string, is no sign-in failure; get_ref would throw on
// another JSON type, so the type is tested first.
bool is_sign_in_failure(const std::optional<Value>& code) {
  if (!code || !code->get().is_string()) return false;
  const auto& text = code->get().get_ref<const std::string&>();
  return text == "authentication_failed" || text == "no_credential";
}

// Both kinds carry the same text and metadata. Only the entry type differs, so that a failed
// sign-in shows up as setup to be done instead of a plain error.
NormalizedEntry api_error_entry(std::string content, bool sign_in, Value metadata) {
  if (!sign_in) return logs::error_entry(std::move(content), std::move(metadata));
  return logs::setup_required_entry(std::move(content), std::move(metadata));
}

// Gives the session id a line may report, or nothing. The kinds listed first give theirs as it is,
// while a result that failed withholds its id, so a failed run does not name a session through
// that line. Other kinds, system lines among them, give none, and the caller goes on looking in
// later lines.
std::optional<std::string> line_session_id(const ClaudeJson& line) {
  return std::visit(
      [](const auto& l) -> std::optional<std::string> {
        using L = std::remove_cvref_t<decltype(l)>;
        if constexpr (std::is_same_v<L, ClaudeJson::Assistant> || std::is_same_v<L, ClaudeJson::User> ||
                      std::is_same_v<L, ClaudeJson::ToolUse> || std::is_same_v<L, ClaudeJson::ToolResult> ||
                      std::is_same_v<L, ClaudeJson::RateLimitEvent>)
          return l.session_id;
        else if constexpr (std::is_same_v<L, ClaudeJson::Result>)
          return l.is_error.value_or(false) ? std::nullopt : l.session_id;
        else
          return std::nullopt;
      },
      static_cast<const ClaudeJson::variant&>(line));
}

bool is_router_text(std::string_view line) {
  return line.starts_with("Service not running, starting service") ||
         line.find("claude code router service has been successfully stopped") != std::string_view::npos;
}

// The state of one stdout task: the processor, the unfinished line and what
// has been reported of the session.
struct ClaudeStdoutTask {
  // Lives as long as the task, since its maps tie later lines to entries made by earlier ones.
  ClaudeLogProcessor processor;
  std::string worktree;
  logs::EntryIndexProvider provider;
  // Holds the bytes not yet handed on as lines. The views in `lines` and in each ReadLine point
  // into it, so it must not change between splitting a chunk and handling its last line.
  std::string buffer;
  bool session_reported = false;
  // Uuid of the latest assistant message, held back until the next user or result line decides
  // whether it is reported.
  std::optional<std::string> pending_message_id;
  std::size_t scanned = 0;  // bytes of `buffer` known to hold no line feed
  std::vector<std::string_view> lines;  // of the chunk at hand, into `buffer`

  // Below this many bytes, or lines per slice, a chunk is read here alone:
  // handing it to other threads would cost more than it saves.
  static constexpr std::size_t kParallelBytes = 16 << 10, kSliceLines = 8, kMaxSlices = 8, kHelpers = 2;

  // One line as read, before it is normalized: what it held, or its text
  // when that is no stream JSON. Pure, so lines are read on any thread.
  struct ReadLine {
    std::string_view text;  // trimmed; empty for a line to skip
    std::optional<ClaudeJson> json;
  };
  // Touches no member, which is what lets several threads call it at once. Blank lines and router
  // notes come back with empty text, which handle_line skips; a line that does not parse keeps its
  // text and no JSON.
  static ReadLine read_line(std::string_view raw) {
    const auto line = utils::trim_whitespace(raw);
    if (line.empty() || is_router_text(line)) return {};
    auto parsed = utils::json::from_json<ClaudeJson>(line);
    if (!parsed) return {line, std::nullopt};
    return {line, std::move(*parsed)};
  }

  // Must run on one thread and in line order: it takes entry indexes, changes the processor's
  // state and pushes to the store.
  void handle_line(ReadLine line, utils::MsgStore& store) {
    if (line.text.empty()) return;
    if (!line.json) {
      // The backend's own notes on how a run failed are errors; other text is shown as it came.
      auto entry = line.text.starts_with("Error: ") ? logs::error_entry(std::string(line.text))
                                                    : logs::system_entry(std::string(line.text));
      store.push(utils::LogMsg{ConversationPatch::add_normalized_entry(provider.next(), std::move(entry))});
      return;
    }
    const auto& parsed = line.json;
    // Only the first id found is pushed. Lines without one leave the flag unset, so the search
    // goes on with the next line.
    if (!session_reported)
      if (auto id = line_session_id(*parsed)) {
        store.push(utils::LogMsg::session_id(std::move(*id)));
        session_reported = true;
      }
    // Ids go to the store ahead of the patches made from the same line.
    report_message_id(*parsed, store);
    for (auto& patch : processor.normalize_entries(*parsed, worktree, provider)) store.push(utils::LogMsg{std::move(patch)});
  }

  // The id of an assistant message is reported only when the run's result
  // follows it: that is the message a follow-up may resume at.
  void report_message_id(const ClaudeJson& line, utils::MsgStore& store) {
    // For assistant A1, user U1, assistant A2, result, the store gets U1 and then A2. A1 is
    // dropped when the user line arrives, because no result followed it directly. Line kinds not
    // named here leave the pending id as it is.
    if (const auto* assistant = std::get_if<ClaudeJson::Assistant>(&line)) {
      pending_message_id = assistant->uuid;
    } else if (const auto* user = std::get_if<ClaudeJson::User>(&line)) {
      // Cleared even when the user line has no uuid: the assistant message before it is no longer
      // the last one.
      pending_message_id.reset();
      if (user->uuid) store.push(utils::LogMsg::message_id(*user->uuid));
    } else if (std::holds_alternative<ClaudeJson::Result>(line)) {
      if (pending_message_id) store.push(utils::LogMsg::message_id(std::move(*pending_message_id)));
      // Moving the string out leaves the optional engaged, so it has to be reset or a second
      // result would push a leftover value.
      pending_message_id.reset();
    }
  }

  // Whole lines, and pieces of a line longer than the bound. A large chunk's
  // lines are read on other threads too (reading is most of a line's cost)
  // and normalized here in order.
  void operator()(std::string_view chunk, utils::MsgStore& store) {
    // Appending may move the buffer's storage, so the views of the previous chunk are dropped and
    // new ones taken only after this line.
    buffer.append(chunk);
    const std::string_view text = buffer;
    lines.clear();
    std::size_t start = 0;
    for (;;) {
      // Bytes already searched in earlier calls are skipped. A long line arriving in many small
      // chunks is thus searched once, not again from its start with each chunk.
      const auto end = text.find('\n', std::max(start, scanned));
      const std::size_t line_end = end == std::string_view::npos ? text.size() : end;
      // Applies with or without a line feed in sight, which bounds how much of an unfinished line
      // is kept. The cut falls on a character boundary, and each piece is then handled as a line
      // of its own; a line of exactly the bound is not cut.
      if (line_end - start > utils::kMaxLineBytes) {
        const auto piece = utils::truncate_to_char_boundary(text.substr(start), utils::kMaxLineBytes);
        lines.push_back(piece);
        start += piece.size();
      } else if (end != std::string_view::npos) {
        lines.push_back(text.substr(start, end - start));
        // Steps over the line feed, so it belongs to neither the line before nor the one after.
        start = scanned = end + 1;
      } else {
        break;
      }
    }
    // `start` is now the number of bytes taken by the lines found, so an unfinished tail does not
    // count towards the size. Both limits must be reached before helpers are used, and the line
    // limit also guarantees at least two slices.
    if (start < kParallelBytes || lines.size() < 2 * kSliceLines) {
      for (const auto line : lines) handle_line(read_line(line), store);
    } else {
      // Slices are read ahead on other threads while this one normalizes the
      // slices before them.
      std::vector<ReadLine> read(lines.size());
      // 20 lines give min(8, 20 / 8) = 2 slices, and 100 lines give the maximum of 8.
      const std::size_t slices = std::min(kMaxSlices, lines.size() / kSliceLines);
      // Multiplying before dividing spreads the remainder and makes first(slices) equal the line
      // count. With 17 lines in 2 slices the bounds are 0, 8 and 17, so no line is lost or read
      // twice.
      const auto first = [&](std::size_t slice) { return slice * lines.size() / slices; };
      // Each slice writes only its own elements of `read`, whose size is fixed beforehand, so the
      // threads share no element and need no lock for it.
      utils::SlicesAhead ahead(slices, kHelpers, [&](std::size_t slice) {
        for (std::size_t i = first(slice); i < first(slice + 1); ++i) read[i] = read_line(lines[i]);
      });
      for (std::size_t slice = 0; slice < slices; ++slice) {
        // A slice's elements may be used only after this call. Taking the slices by ascending
        // number keeps the entries in line order, whichever was read first.
        ahead.ready(slice);
        for (std::size_t i = first(slice); i < first(slice + 1); ++i) handle_line(std::move(read[i]), store);
      }
    }
    // Comes after the last handle_line, because erasing shifts the bytes that the lines' views
    // point to.
    buffer.erase(0, start);
    // What is left was searched to its end without finding a line feed, so the next call starts
    // its search at the newly added bytes.
    scanned = buffer.size();
  }

  void finish(utils::MsgStore& store) {
    const auto rest = utils::trim_whitespace(buffer);
    if (rest.empty()) return;
    store.push(
        utils::LogMsg{ConversationPatch::add_normalized_entry(provider.next(), logs::system_entry(std::string(rest)))});
  }
};

}  // namespace

ClaudeLogProcessor::ClaudeLogProcessor(bool amp_dialect) : amp_dialect_(amp_dialect) {}

void ClaudeLogProcessor::process_logs(const std::shared_ptr<utils::MsgStore>& store,
                                      const std::filesystem::path& worktree_path, logs::EntryIndexProvider provider,
                                      bool amp_dialect, const utils::Executor& ex) {
  // The values follow the order in which ClaudeStdoutTask declares its members; a member added or
  // moved there must be matched here.
  ClaudeStdoutTask task{ClaudeLogProcessor(amp_dialect), utils::utf8_lossy(worktree_path.string()),
                        std::move(provider), {}, false, std::nullopt, 0, {}};
  logs::spawn_normalizer(ex, store, store->stdout_chunked_stream(), "claude stdout normalizer", std::move(task));
}

void normalize_claude_stderr_logs(const std::shared_ptr<utils::MsgStore>& store, logs::EntryIndexProvider provider,
                                  const utils::Executor& ex, logs::MonotonicClock clock) {
  static constexpr std::string_view kNativeBinaryWarning = "[WARN] Fast mode requires the native binary";
  // Drops a line if the warning stands anywhere in it, so a prefix or colour codes around it do
  // not matter.
  auto filter = [](std::vector<std::string>& lines) {
    std::erase_if(lines, [](const std::string& l) { return l.find(kNativeBinaryWarning) != std::string::npos; });
  };
  logs::normalize_stderr_logs(store, logs::stderr_processor(std::move(provider), filter, std::move(clock)), ex);
}

void ClaudeCode::normalize_logs(const std::shared_ptr<utils::MsgStore>& store,
                                const std::filesystem::path& worktree_path, const utils::Executor& ex) const {
  // Both streams get their provider from this one, which is built from the store before either
  // normalizer starts.
  const auto provider = logs::EntryIndexProvider::start_from(*store);
  ClaudeLogProcessor::process_logs(store, worktree_path, provider, false, ex);
  normalize_claude_stderr_logs(store, provider, ex);
}

// Returns the patches for one line in the order they must be applied; many lines give none. The
// call also updates the processor's state, so a line must not be passed in twice. Kinds without a
// branch here, such as a top-level tool result or a rate limit event, produce nothing.
std::vector<logs::JsonPatch> ClaudeLogProcessor::normalize_entries(const ClaudeJson& line,
                                                                   std::string_view worktree_path,
                                                                   const logs::EntryIndexProvider& provider) {
  Patches out;
  if (const auto* system = std::get_if<ClaudeJson::System>(&line)) {
    on_system(*system, line, provider, out);
  } else if (const auto* assistant = std::get_if<ClaudeJson::Assistant>(&line)) {
    on_assistant(*assistant, worktree_path, provider, out);
  } else if (const auto* user = std::get_if<ClaudeJson::User>(&line)) {
    on_user(*user, provider, out);
  } else if (const auto* tool_use = std::get_if<ClaudeJson::ToolUse>(&line)) {
    // A tool use that comes as a line of its own is shown but not entered in tool_map_ here,
    // unlike one inside an assistant message.
    const auto& tool = tool_use->tool_data;
    auto action = extract_action_type(tool, worktree_path);
    auto content = tool_call_content(tool, action, worktree_path);
    claude_add_entry(provider,
                     logs::make_entry(logs::entry_type::ToolUse{std::string(tool.get_name()), std::move(action),
                                                                logs::tool_status::Created{}},
                                      std::move(content), claude_metadata(line)),
                     out);
  } else if (const auto* event = std::get_if<ClaudeJson::StreamEvent>(&line)) {
    on_stream_event(*event, provider, out);
  } else if (const auto* result = std::get_if<ClaudeJson::Result>(&line)) {
    on_result(*result, line, provider, out);
  } else if (const auto* approval = std::get_if<ClaudeJson::ApprovalResponse>(&line)) {
    using Kind = utils::ApprovalStatus::Kind;
    const auto& status = approval->approval_status;
    // Denial leaves two traces: a mark on the recorded call, which on_tool_result puts before the
    // result's own flag, and a feedback entry. The feedback is added even if the call id is
    // unknown. Statuses other than denied and timed out show nothing.
    if (status.kind == Kind::denied) {
      if (auto call = tool_map_.find(approval->call_id); call != tool_map_.end())
        call->second.denied = logs::ToolStatus::from_approval_status(status);
      const std::string given = status.reason.value_or("");
      // The view points into `given`, which is why the reason is first copied to a named string
      // that outlives it.
      const auto reason = utils::trim_whitespace(given);
      claude_add_entry(provider,
                       logs::make_entry(logs::entry_type::UserFeedback{approval->tool_name},
                                        reason.empty() ? "User denied this tool use request" : std::string(reason)),
                       out);
    } else if (status.kind == Kind::timed_out) {
      claude_add_entry(provider, logs::error_entry(fmt::format("Approval timed out for tool {}", approval->tool_name)),
                       out);
    }
  } else if (const auto* unknown = std::get_if<ClaudeJson::Unknown>(&line)) {
    claude_add_entry(
        provider, logs::system_entry(fmt::format("Unrecognized JSON message: {}", utils::json::to_json(unknown->data))),
        out);
  }
  return out;
}

// Shows the model at most once per processor. Both on_assistant and on_stream_event call it, so
// whichever line names a model first makes the entry.
void ClaudeLogProcessor::announce_model(const std::optional<std::string>& model,
                                        const logs::EntryIndexProvider& provider, Patches& out) {
  if (announced_model_ || !model) return;
  // A message the program wrote itself (a local command's output, an API
  // error) names no model: the session's is the one to announce.
  const auto& named = *model == kSyntheticModel ? session_model_ : model;
  // Returns without marking anything as announced, so a later message that names a real model
  // still gets its entry.
  if (!named) return;
  announced_model_ = named;
  claude_add_entry(provider, logs::system_entry(fmt::format("System initialized with model: {}", *named)), out);
}

void ClaudeLogProcessor::on_system(const ClaudeJson::System& line, const ClaudeJson& whole,
                                   const logs::EntryIndexProvider& provider, Patches& out) {
  // Checked apart from the subtype, so the billing warning comes in addition to whatever the
  // subtype shows, and ahead of it.
  if (line.apiKeySource == "ANTHROPIC_API_KEY") {
    spdlog::warn("ANTHROPIC_API_KEY env variable detected, your Anthropic subscription is not being used");
    claude_add_entry(
        provider,
        logs::error_entry(
            "Claude Code + ANTHROPIC_API_KEY detected. Usage will be billed via Anthropic pay-as-you-go instead "
            "of your Claude subscription. If this is unintended, please select the `disable_api_key` checkbox "
            "in the conding-agent-configurations settings page."),
        out);
  }
  if (!line.subtype) {
    claude_add_entry(provider, logs::system_entry("System message", claude_metadata(whole)), out);
  } else if (*line.subtype == "init") {
    // The first model named is kept, and nothing is shown yet. announce_model falls back on it for
    // synthetic messages, and on_result uses it as the key to the model usage.
    if (!session_model_ && line.model) session_model_ = line.model;
  } else if (*line.subtype == "api_retry") {
    claude_add_entry(provider, logs::system_entry(api_retry_text(line), claude_metadata(whole)), out);
  } else if (*line.subtype == "notification" && system_text(line.text)) {
    // A notification whose text is missing or blank does not match here and falls through to the
    // general branch, which shows "System: notification".
    claude_add_entry(provider, logs::system_entry(*system_text(line.text), claude_metadata(whole)), out);
  } else if (*line.subtype != "status" && *line.subtype != "task_started" && *line.subtype != "task_notification" &&
             *line.subtype != "compact_boundary") {
    // Status lines ("requesting" before every call, "compacting") and the
    // notes around a tool's task say nothing the conversation does not.
    claude_add_entry(provider, logs::system_entry(fmt::format("System: {}", *line.subtype), claude_metadata(whole)),
                     out);
  }
}

// Makes the entry for a text or thinking item; other items, and text from a role other than
// assistant, give nullopt. The metadata is a lambda so that the JSON is written only when an entry
// is really made.
std::optional<NormalizedEntry> ClaudeLogProcessor::content_entry(const ClaudeContentItem& item,
                                                                 std::string_view role) {
  // Written straight to text: it holds the message's whole text so far, and
  // is only ever written.
  const auto metadata = [&] { return Value::from_written(utils::json::to_json(item)); };
  if (const auto* text = std::get_if<ClaudeContentItem::Text>(&item)) {
    if (role != "assistant") return std::nullopt;
    // Remembered so that on_result can tell when the result merely repeats this text.
    last_assistant_text_ = text->text;
    return logs::make_entry(logs::entry_type::AssistantMessage{}, text->text, metadata());
  }
  if (const auto* thinking = std::get_if<ClaudeContentItem::Thinking>(&item))
    return logs::make_entry(logs::entry_type::Thinking{}, thinking->thinking, metadata());
  return std::nullopt;
}

void ClaudeLogProcessor::on_assistant(const ClaudeJson::Assistant& line, std::string_view worktree,
                                      const logs::EntryIndexProvider& provider, Patches& out) {
  const auto& message = line.message;
  // Comes before the message's own entries, so the model line stands above the first answer.
  announce_model(message.model, provider, out);
  // Takes the streaming state out of the map, so each streamed block is matched at most once. From
  // then on current() in on_stream_event finds nothing for this id, and further deltas of the
  // message are ignored.
  std::optional<StreamingMessageState> streamed;
  if (message.id)
    if (auto node = streaming_messages_.extract(*message.id)) streamed = std::move(node.mapped());
  if (line.error || line.is_api_error_message.value_or(false)) {
    // The program's own answer in place of the model's: an error, a setup
    // one when it is not signed in. The result repeats its text.
    auto text = message_text(message);
    last_assistant_text_ = text;
    auto entry = api_error_entry(std::move(text), is_sign_in_failure(line.error), claude_metadata(ClaudeJson(line)));
    claude_add_entry(provider, std::move(entry), out);
    return;
  }
  const auto* items = std::get_if<ClaudeMessageContent::Items>(&message.content);
  if (!items) return;
  // An item's position is its streamed block's index. Take thinking, text and a tool use, where
  // blocks 0 and 1 were streamed as entries 5 and 6: the first two items replace those entries,
  // and the tool use, for which no block was kept, is added under the next free index.
  for (std::uint64_t i = 0; i < items->size(); ++i) {
    const auto& item = (*items)[i];
    std::optional<std::uint64_t> streamed_index;
    if (streamed)
      if (auto block = streamed->content_blocks.find(i); block != streamed->content_blocks.end())
        streamed_index = block->second.entry_index;

    if (const auto* tool_use = std::get_if<ClaudeContentItem::ToolUse>(&item)) {
      const auto& tool = tool_use->tool_data;
      std::string name(tool.get_name());
      auto action = extract_action_type(tool, worktree);
      auto content = tool_call_content(tool, action, worktree);
      auto metadata = utils::json::to_ordered_json(item);
      // The subscript would throw on JSON that is neither an object nor null, so the id is added
      // only to an object.
      if (metadata.is_object()) metadata["tool_call_id"] = tool_use->id;
      const std::uint64_t index = streamed_index ? *streamed_index : provider.next();
      // Records the call before its name, action and content are moved into the entry below.
      // on_tool_result needs them, along with the index, to rebuild the entry when the result
      // arrives. An id seen again overwrites the earlier record.
      tool_map_.insert_or_assign(tool_use->id, ClaudeToolCallInfo{name, content, tool, index, action, std::nullopt});
      auto entry =
          logs::make_entry(logs::entry_type::ToolUse{std::move(name), std::move(action), logs::tool_status::Created{}},
                           std::move(content), Value(std::move(metadata)));
      out.push_back(streamed_index ? ConversationPatch::replace(index, std::move(entry))
                                   : ConversationPatch::add_normalized_entry(index, std::move(entry)));
    } else if (auto entry = content_entry(item, message.role)) {
      if (streamed_index) out.push_back(ConversationPatch::replace(*streamed_index, std::move(*entry)));
      else claude_add_entry(provider, std::move(*entry), out);
    }
  }
}

void ClaudeLogProcessor::on_user(const ClaudeJson::User& line, const logs::EntryIndexProvider& provider, Patches& out) {
  if (line.isReplay) {
    // The prompt echoed back is already shown; a local command's output
    // ("Compacted") comes back the same way and is shown once.
    const auto* text = std::get_if<ClaudeMessageContent::Text>(&line.message.content);
    if (text && is_local_command_output(*text))
      claude_add_entry(provider, logs::system_entry(local_command_output(*text)), out);
    return;
  }
  // Null when the content is plain text, so each use of `items` below tests it first.
  const auto* items = std::get_if<ClaudeMessageContent::Items>(&line.message.content);
  const auto is_text = [](const ClaudeContentItem& item) { return std::holds_alternative<ClaudeContentItem::Text>(item); };
  if (amp_dialect_ && items && std::ranges::any_of(*items, is_text)) {
    // Amp shows every turn as a new conversation: clear what is shown.
    for (auto shown = provider.current(); shown > 0; --shown) out.push_back(ConversationPatch::remove_diff("0"));
    // Must follow the loop above, which reads how many entries are shown. With three shown, index
    // 0 is removed three times, because every removal moves the rest up by one.
    provider.reset();
    // The recorded calls point at entries that no longer exist; a late result for one of them
    // would otherwise overwrite an entry of the new turn.
    tool_map_.clear();
    for (const auto& item : *items)
      if (const auto* text = std::get_if<ClaudeContentItem::Text>(&item))
        claude_add_entry(
            provider,
            logs::make_entry(logs::entry_type::UserMessage{}, amp_user_text(text->text), claude_metadata(item)), out);
  }
  if (line.isSynthetic && items)
    for (const auto& item : *items)
      if (const auto* text = std::get_if<ClaudeContentItem::Text>(&item))
        claude_add_entry(provider, logs::system_entry(text->text), out);
  // Plain text that is not a replay is shown as a system entry, with the local command tags taken
  // off when it has them.
  if (const auto* text = std::get_if<ClaudeMessageContent::Text>(&line.message.content))
    claude_add_entry(provider, logs::system_entry(local_command_output(*text)), out);
  if (items)
    for (const auto& item : *items)
      if (const auto* result = std::get_if<ClaudeContentItem::ToolResult>(&item)) on_tool_result(*result, out);
}

// Rebuilds the entry of the call the result belongs to and replaces it at its recorded index; no
// new index is taken. A result for an unknown call is ignored.
void ClaudeLogProcessor::on_tool_result(const ClaudeContentItem::ToolResult& item, Patches& out) {
  const auto found = tool_map_.find(item.tool_use_id);
  if (found == tool_map_.end()) return;
  const auto& call = found->second;
  // The program answers a denied call with an error result: the call stays denied.
  const auto status = call.denied ? *call.denied : claude_tool_status(item.is_error);
  using T = ClaudeToolData;
  std::optional<logs::entry_type::ToolUse> tool_use;
  // The output is first tried as Amp's JSON result, which carries an exit code: output "ok" with
  // exitCode 2 shows "ok" and code 2. Anything else is shown as it came, and the exit status then
  // rests on is_error alone.
  if (std::holds_alternative<T::Bash>(call.tool_data)) {
    const auto& content = item.content.get();
    const std::string output = content.is_string() ? content.get<std::string>() : content.dump();
    logs::CommandRunResult result;
    if (auto amp = utils::json::from_json<AmpBashResult>(output)) {
      result.output = std::move(amp->output);
      result.exit_status = logs::exit_status::ExitCode{amp->exitCode};
    } else {
      result.output = output;
      // Without the flag the exit status stays unset instead of being taken for success, although
      // the entry's tool status does count as success.
      if (item.is_error) result.exit_status = logs::exit_status::Success{!*item.is_error};
    }
    tool_use = logs::entry_type::ToolUse{
        call.tool_name, logs::action::CommandRun{call.content, std::move(result), logs::from_command(call.content)},
        status};
  } else if (std::holds_alternative<T::NotebookEdit>(call.tool_data) || std::holds_alternative<T::Oracle>(call.tool_data) ||
             std::holds_alternative<T::Mermaid>(call.tool_data) ||
             std::holds_alternative<T::CodebaseSearchAgent>(call.tool_data) ||
             std::holds_alternative<T::Unknown>(call.tool_data)) {
    auto label = mcp_tool_label(call.tool_name);
    // The typed tool data is written back to JSON and read again as a bare input, which gives the
    // arguments for every tool in this branch in one way. If that fails, the arguments are a
    // default Value.
    auto arguments = utils::json::from_ordered_json<ClaudeToolWithInput>(utils::json::to_ordered_json(call.tool_data));
    tool_use = logs::entry_type::ToolUse{
        label,
        logs::action::Tool{label, arguments ? arguments->input : Value(),
                           normalize_claude_tool_result_value(item.content)},
        status};
  } else if (const auto* task = std::get_if<T::Task>(&call.tool_data)) {
    tool_use = logs::entry_type::ToolUse{
        call.tool_name,
        logs::action::TaskCreate{call.content, task->subagent_type, normalize_claude_tool_result_value(item.content)},
        status};
  } else if (call.denied || item.is_error.value_or(false)) {
    // Any other tool shows its call as it was, and that it failed (or was denied).
    tool_use = logs::entry_type::ToolUse{call.tool_name, call.action_type, status};
  }
  // Still empty for a tool outside the branches above that succeeded: its entry needs no change,
  // so no patch is made.
  if (tool_use)
    out.push_back(ConversationPatch::replace(call.entry_index, logs::make_entry(std::move(*tool_use), call.content)));
}

void ClaudeLogProcessor::on_stream_event(const ClaudeJson::StreamEvent& line, const logs::EntryIndexProvider& provider,
                                         Patches& out) {
  // The events for blocks and deltas carry no message id, so they belong to the message started
  // last. Null means there is no such message or its state is gone, and the event is then dropped.
  const auto current = [&]() -> StreamingMessageState* {
    if (!stream_message_id_) return nullptr;
    auto found = streaming_messages_.find(*stream_message_id_);
    return found == streaming_messages_.end() ? nullptr : &found->second;
  };
  const auto& event = line.event;
  if (const auto* start = std::get_if<ClaudeStreamEvent::MessageStart>(&event)) {
    // Forgetting the id makes the blocks and deltas that follow find no message, so nothing of
    // another role's message is streamed.
    if (start->message.role != "assistant") {
      stream_message_id_.reset();
      return;
    }
    announce_model(start->message.model, provider, out);
    if (start->message.id) {
      // A message started again under the same id begins with no blocks, so text from the first
      // start is not carried over.
      streaming_messages_.insert_or_assign(*start->message.id, StreamingMessageState{start->message.role, {}});
      stream_message_id_ = start->message.id;
    } else {
      stream_message_id_.reset();
    }
  } else if (const auto* block = std::get_if<ClaudeStreamEvent::ContentBlockStart>(&event)) {
    // Records the block and any text it starts with, but leaves its entry index empty: a block is
    // shown from its first delta on. Other block types, tool uses among them, are not kept.
    auto* message = current();
    if (!message) return;
    if (const auto* text = std::get_if<ClaudeContentItem::Text>(&block->content_block))
      message->content_blocks.insert_or_assign(
          block->index, StreamingContentState{std::nullopt, logs::GrowingText(text->text), StreamingContentKind::Text});
    else if (const auto* thinking = std::get_if<ClaudeContentItem::Thinking>(&block->content_block))
      message->content_blocks.insert_or_assign(
          block->index,
          StreamingContentState{std::nullopt, logs::GrowingText(thinking->thinking), StreamingContentKind::Thinking});
  } else if (const auto* delta = std::get_if<ClaudeStreamEvent::ContentBlockDelta>(&event)) {
    if (auto* message = current()) on_delta(*message, delta->index, delta->delta, provider, out);
  } else if (const auto* message_delta = std::get_if<ClaudeStreamEvent::MessageDelta>(&event)) {
    // Usage reported from inside a tool's own conversation is left out, so the counts stay those
    // of the main one.
    if (line.parent_tool_use_id || !message_delta->usage) return;
    const auto& usage = *message_delta->usage;
    // Counts are kept in 32 bits; their sums wrap as such.
    const auto u32 = [](const std::optional<std::uint64_t>& v) { return static_cast<std::uint32_t>(v.value_or(0)); };
    // The counts replace the earlier ones and are not added up over messages. Input 10, cache
    // creation 200 and cache read 3000 make 3210; with 40 output tokens the total is 3250.
    input_tokens_ = u32(usage.input_tokens) + u32(usage.cache_creation_input_tokens) + u32(usage.cache_read_input_tokens);
    output_tokens_ = u32(usage.output_tokens);
    total_tokens_ = input_tokens_ + output_tokens_;
    claude_add_entry(provider, token_usage_entry(), out);
  } else if (std::holds_alternative<ClaudeStreamEvent::MessageStop>(event)) {
    if (!stream_message_id_) return;
    // Once this has run, a full assistant message with the same id finds no streamed state and
    // adds new entries. Replacing the streamed ones depends on that message coming before the
    // stop.
    streaming_messages_.erase(*stream_message_id_);
    stream_message_id_.reset();
  }
}

// Grows one block by a piece of text and sends the patch that shows it. Called only with the state
// current() found, which it changes in place.
void ClaudeLogProcessor::on_delta(StreamingMessageState& message, std::uint64_t index,
                                  const ClaudeContentBlockDelta& delta, const logs::EntryIndexProvider& provider,
                                  Patches& out) {
  // A delta may come for a block whose start was not kept. Its own kind then creates the block; a
  // delta that is neither text nor thinking is dropped, as nothing tells what to create.
  auto found = message.content_blocks.find(index);
  if (found == message.content_blocks.end()) {
    std::optional<StreamingContentKind> kind;
    if (std::holds_alternative<ClaudeContentBlockDelta::TextDelta>(delta)) kind = StreamingContentKind::Text;
    if (std::holds_alternative<ClaudeContentBlockDelta::ThinkingDelta>(delta)) kind = StreamingContentKind::Thinking;
    if (!kind) return;
    found = message.content_blocks.emplace(index, StreamingContentState{std::nullopt, {}, *kind}).first;
  }
  auto& block = found->second;
  const auto* text = std::get_if<ClaudeContentBlockDelta::TextDelta>(&delta);
  const auto* thinking = std::get_if<ClaudeContentBlockDelta::ThinkingDelta>(&delta);
  // Text is appended only when delta and block agree in kind. A signature delta on a thinking
  // block is expected and passes without a warning, as it adds no visible text.
  if (block.kind == StreamingContentKind::Text && text) {
    block.text.append(text->text);
  } else if (block.kind == StreamingContentKind::Thinking && thinking) {
    block.text.append(thinking->thinking);
  } else if (!(block.kind == StreamingContentKind::Thinking &&
               std::holds_alternative<ClaudeContentBlockDelta::SignatureDelta>(delta))) {
    spdlog::warn("Mismatched content types: delta {}, kind {}", utils::json::to_json(delta), streaming_kind_name(block.kind));
  }
  // The entry content_entry would make of the block's item, written from
  // the text kept escaped.
  const bool is_text = block.kind == StreamingContentKind::Text;
  if (is_text) {
    if (message.role != "assistant") return;
    // Kept up to date with each delta, so on_result recognizes a repeated answer even if the full
    // message never comes.
    last_assistant_text_ = block.text.text();
  }
  // The index is taken at the first delta and then kept. "Hel" and "lo" might make entry 4 with
  // is_new set, then update entry 4 to "Hello" with is_new unset.
  const bool is_new = !block.entry_index;
  if (is_new) block.entry_index = provider.next();
  out.push_back(is_text ? ConversationPatch::streamed(*block.entry_index, logs::entry_type::AssistantMessage{},
                                                      block.text, is_new, logs::TextMetadata{"text", "text"})
                        : ConversationPatch::streamed(*block.entry_index, logs::entry_type::Thinking{}, block.text,
                                                      is_new, logs::TextMetadata{"thinking", "thinking"}));
}

void ClaudeLogProcessor::on_result(const ClaudeJson::Result& line, const ClaudeJson& whole,
                                   const logs::EntryIndexProvider& provider, Patches& out) {
  // The window size is known only from the result, under the session's model. The usage entry is
  // then shown again with the new window and the token counts of the last message delta.
  if (line.model_usage && session_model_)
    if (auto usage = line.model_usage->find(*session_model_); usage != line.model_usage->end() &&
                                                              usage->second.contextWindow) {
      context_window_ = *usage->second.contextWindow;
      claude_add_entry(provider, token_usage_entry(), out);
    }
  // For Amp the whole line is shown as the error, ahead of the checks below, so it needs neither a
  // result text nor a certain subtype.
  if (amp_dialect_ && line.is_error.value_or(false)) {
    claude_add_entry(provider, logs::error_entry(utils::json::to_json(whole), claude_metadata(whole)), out);
    return;
  }
  // The type is checked before get_ref, which would throw for a result that is not a string.
  if (line.subtype != "success" || !line.result || !line.result->get().is_string()) return;
  const auto& text = line.result->get().get_ref<const std::string&>();
  // Shown once: the result repeats the last message, give or take the white
  // space around it, and an empty one says nothing.
  const auto said = utils::trim_whitespace(text);
  // Finding the text anywhere in the last one is enough: after "Done.\n", a result of " Done. " is
  // trimmed to "Done." and not shown again. This also hides an API error that on_assistant has
  // already shown, since it stores that text too.
  if (said.empty() || (last_assistant_text_ && last_assistant_text_->find(said) != std::string::npos)) return;
  if (line.is_error.value_or(false)) {
    // Either member can tell of a failed sign-in, and one is enough to turn the error into a setup
    // entry.
    const bool sign_in = is_sign_in_failure(line.api_error) || line.error == "authentication_failed";
    claude_add_entry(provider, api_error_entry(text, sign_in, claude_metadata(whole)), out);
    return;
  }
  // Reached when no earlier message held this text. The entry keeps the result's own white space;
  // trimming served only the comparison.
  claude_add_entry(provider, logs::make_entry(logs::entry_type::AssistantMessage{}, text, claude_metadata(whole)), out);
}

// Reads the members as they stand, so callers must store the new counts or window first.
logs::NormalizedEntry ClaudeLogProcessor::token_usage_entry() const {
  return logs::make_entry(logs::TokenUsageInfo{total_tokens_, context_window_, input_tokens_, output_tokens_},
                          fmt::format("Tokens used: {} / Context window: {}", total_tokens_, context_window_));
}

}  // namespace zq::executors::agents::claude_code
