/*
 * Gathers the updates of one tool call and turns the result into a log entry. set_tool_name picks
 * the kind of details that fits the tool, apply_update merges input, output, metadata and error
 * into it, and to_normalized_entry reads the state without changing it. Updates may come before a
 * known name: they collect in Generic details and are replayed once the name resolves. The name
 * and the updates can thus arrive in either order.
 */
#include "executors/agents/opencode/tool_call_state.h"

#include "executors/logs/command_category.h"
#include "executors/logs/entries.h"
#include "utils/fs/path.h"
#include "utils/text/diff.h"
#include "utils/text/text.h"

#include <boost/describe.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace zq::executors::agents::opencode {

namespace {

struct BashInput {
  std::string command;
};
BOOST_DESCRIBE_STRUCT(BashInput, (), (command))

struct WriteInput {
  // The member names are the JSON keys being read, so renaming one changes what is accepted.
  std::string filePath;
  std::string content;
};
BOOST_DESCRIBE_STRUCT(WriteInput, (), (filePath, content))

struct FilePathInput {
  std::string filePath;
};
BOOST_DESCRIBE_STRUCT(FilePathInput, (), (filePath))

struct TodosContainer {
  std::vector<logs::TodoItem> todos;
  static constexpr std::array json_optional_keys{std::string_view("todos")};
};
BOOST_DESCRIBE_STRUCT(TodosContainer, (), (todos))

// A tool input as a record; nothing when it does not read.
template <class T>
std::optional<T> opencode_read_input(const utils::json::Value& value) {
  // A failed read is not reported; callers skip the assignment and keep what they had.
  auto read = utils::json::from_ordered_json<T>(value.get());
  if (!read) return std::nullopt;
  return std::move(*read);
}

std::optional<std::string> opencode_string_member(const utils::json::Value& value, std::string_view key) {
  const auto& json = value.get();
  if (!json.is_object()) return std::nullopt;
  const auto found = json.find(key);
  // The type is tested first because get would throw on a value that is not a string.
  if (found == json.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Matches the exact lower-case name. The three edit tools share FileEdit and differ by mode, and
// four search tools share Search. Nothing is returned for other tools, which then stay without a
// kind of their own.
std::optional<ToolDetails> opencode_details_for_name(std::string_view name) {
  using namespace tool_details;
  const auto edit = [](EditMode mode) {
    FileEdit d;
    d.mode = mode;
    return d;
  };
  const auto todo = [](bool write) {
    Todo d;
    d.write = write;
    return d;
  };
  if (name == "bash") return Bash{};
  if (name == "read") return Read{};
  if (name == "edit") return edit(EditMode::edit);
  if (name == "write") return edit(EditMode::write);
  if (name == "multiedit") return edit(EditMode::multiedit);
  if (name == "grep" || name == "glob" || name == "websearch" || name == "codesearch") return Search{};
  if (name == "webfetch") return WebFetch{};
  if (name == "todowrite") return todo(true);
  if (name == "todoread") return todo(false);
  if (name == "task") return Task{};
  return std::nullopt;
}

std::optional<logs::ToolResult> opencode_markdown(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return logs::ToolResult::markdown(*text);
}

}  // namespace

std::optional<std::string> extract_diff(const utils::json::Value& metadata) {
  // A diff at the top level wins. Otherwise the last of the results alone is looked at: for diffs
  // "A" then "B" the answer is "B", and if the last has none, earlier ones are not tried.
  if (auto diff = opencode_string_member(metadata, "diff")) return diff;
  const auto& json = metadata.get();
  if (!json.is_object()) return std::nullopt;
  const auto results = json.find("results");
  // The order matters: back() may not be called on an empty array, and the lookup below needs an
  // object.
  if (results == json.end() || !results->is_array() || results->empty() || !results->back().is_object())
    return std::nullopt;
  const auto diff = results->back().find("diff");
  if (diff == results->back().end() || !diff->is_string()) return std::nullopt;
  return diff->get<std::string>();
}

void ToolCallState::set_tool_name(const std::string& name) {
  // A blank name neither replaces an earlier one nor affects the details.
  if (utils::trim_whitespace(name).empty()) return;
  tool_name = name;
  const bool generic = std::holds_alternative<tool_details::Generic>(details);
  // Once the details belong to a particular tool their kind is fixed, and a later name changes
  // tool_name alone.
  if (!generic && !std::holds_alternative<tool_details::Unresolved>(details)) return;
  auto resolved = opencode_details_for_name(name);
  // For an unknown tool, Generic details keep what they have collected, and a later name can still
  // resolve them.
  if (!resolved) return;
  if (!generic) {
    details = std::move(*resolved);
    return;
  }
  // The collected values must be moved out first, because assigning the new details destroys the
  // Generic they live in. Replaying them lets the new kind pick its own fields: an input
  // {"command":"ls"} held in Generic becomes the command of Bash.
  const auto old = std::get<tool_details::Generic>(std::move(details));
  details = std::move(*resolved);
  apply_update(old.input, old.output, old.metadata, old.error);
}

void ToolCallState::apply_update(const std::optional<utils::json::Value>& input,
                                 const std::optional<std::string>& output,
                                 const std::optional<utils::json::Value>& metadata,
                                 const std::optional<std::string>& error) {
  using namespace tool_details;
  // Any update, even one with nothing set, ends the unresolved state, so the visit below always
  // finds details that can store values.
  if (std::holds_alternative<Unresolved>(details)) details = Generic{};
  std::visit(
      [&](auto& d) {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, Generic>) {
          if (input) d.input = input;
          if (metadata) d.metadata = metadata;
          // New output clears an older error. The error is stored after that, so an update
          // carrying both keeps both.
          if (output) {
            d.output = output;
            d.error.reset();
          }
          if (error) d.error = error;
        } else if constexpr (std::is_same_v<D, Bash>) {
          // Input that does not read as a command leaves the earlier command in place.
          if (input)
            if (auto read = opencode_read_input<BashInput>(*input)) d.command = std::move(read->command);
          if (output) {
            d.output = output;
            d.error.reset();
          }
          if (error) d.error = error;
          // Unlike the other fields, the exit code is rewritten by any metadata that arrives:
          // without an integer "exit" it is cleared, not kept.
          if (metadata) {
            const auto& json = metadata->get();
            const auto exit = json.is_object() ? json.find("exit") : json.end();
            // The object test has to come first, as the iterator means nothing otherwise. The
            // conversion keeps the low 32 bits, so 4294967295 is stored as -1.
            if (json.is_object() && exit != json.end() && exit->is_number_integer())
              d.exit_code = static_cast<std::int32_t>(static_cast<std::uint32_t>(exit->get<std::int64_t>()));
            else
              d.exit_code.reset();
          }
        } else if constexpr (std::is_same_v<D, Read>) {
          if (input)
            if (auto read = opencode_read_input<FilePathInput>(*input)) d.path = std::move(read->filePath);
        } else if constexpr (std::is_same_v<D, FileEdit>) {
          // A write takes path and content from one read of the input, so both change or neither
          // does.
          if (d.mode == EditMode::write) {
            if (input)
              if (auto read = opencode_read_input<WriteInput>(*input)) {
                d.path = std::move(read->filePath);
                d.content = std::move(read->content);
              }
          } else {
            if (input)
              if (auto read = opencode_read_input<FilePathInput>(*input)) d.path = std::move(read->filePath);
            // The diff comes from the metadata, not the input; metadata without one leaves the
            // earlier diff standing.
            if (metadata)
              if (auto diff = extract_diff(*metadata)) d.diff = std::move(diff);
          }
        } else if constexpr (std::is_same_v<D, WebFetch>) {
          if (input)
            if (auto url = opencode_string_member(*input, "url")) d.url = std::move(url);
        } else if constexpr (std::is_same_v<D, Search>) {
          if (input) {
            // Each input sets the query anew, "query" before "pattern": {"pattern":"foo"} gives
            // "foo", and an input with neither clears it.
            d.query = opencode_string_member(*input, "query");
            if (!d.query) d.query = opencode_string_member(*input, "pattern");
          }
        } else if constexpr (std::is_same_v<D, Todo>) {
          // Writing has its list in the input, while reading gets it back in the metadata. Both
          // are the same type, so this binds a reference and copies nothing.
          const auto& source = d.write ? input : metadata;
          if (source)
            if (auto read = opencode_read_input<TodosContainer>(*source)) d.todos = std::move(read->todos);
        } else if constexpr (std::is_same_v<D, Task>) {
          if (input) {
            // Taken separately, so an input with one of the two members updates that one and keeps
            // the other.
            if (auto description = opencode_string_member(*input, "description")) d.description = std::move(description);
            if (auto type = opencode_string_member(*input, "subagent_type")) d.subagent_type = std::move(type);
          }
          if (output) d.output = output;
        }
      },
      details);
}

// Builds the entry in three steps: the visit makes the action and a short content text, the
// content falls back to a title or name if blank, and the status is worked out from the approval
// and run state.
logs::NormalizedEntry ToolCallState::to_normalized_entry(std::string_view worktree_path) const {
  using namespace tool_details;
  const std::string root = utils::utf8_lossy(worktree_path);
  const auto relative = [&](const std::optional<std::string>& path) {
    // A path not yet known is treated as empty text.
    return utils::make_path_relative(path.value_or(""), root);
  };
  std::string content;
  logs::ActionType action = std::visit(
      [&](const auto& d) -> logs::ActionType {
        using D = std::decay_t<decltype(d)>;
        if constexpr (std::is_same_v<D, Unresolved>) {
          return logs::action::Tool{tool_name, std::nullopt, std::nullopt};
        } else if constexpr (std::is_same_v<D, Generic>) {
          // Output is preferred to the error when both are stored. Content stays empty here, so
          // the title or tool name is used below.
          return logs::action::Tool{tool_name, d.input, opencode_markdown(d.output ? d.output : d.error)};
        } else if constexpr (std::is_same_v<D, Bash>) {
          const std::string command = d.command.value_or("");
          content = command;
          std::optional<logs::CommandExitStatus> exit;
          // Stays empty when no exit code was reported, which keeps "unknown" apart from an exit
          // code of 0.
          if (d.exit_code) exit = logs::exit_status::ExitCode{*d.exit_code};
          return logs::action::CommandRun{command, logs::CommandRunResult{exit, d.output ? d.output : d.error},
                                          logs::from_command(command)};
        } else if constexpr (std::is_same_v<D, Read>) {
          content = relative(d.path);
          return logs::action::FileRead{content};
        } else if constexpr (std::is_same_v<D, FileEdit>) {
          content = relative(d.path);
          std::vector<logs::FileChange> changes;
          if (d.mode == EditMode::write) {
            // Missing or empty content adds no change, but the entry is still a file edit with its
            // path.
            if (d.content && !d.content->empty()) changes.emplace_back(logs::file_change::Write{*d.content});
          } else if (d.diff) {
            // At this point content holds the relative path, which is what the diff is normalized
            // against.
            changes.emplace_back(logs::file_change::Edit{utils::normalize_unified_diff(content, *d.diff), true});
          }
          return logs::action::FileEdit{content, std::move(changes)};
        } else if constexpr (std::is_same_v<D, WebFetch>) {
          content = d.url.value_or("");
          return logs::action::WebFetch{content};
        } else if constexpr (std::is_same_v<D, Search>) {
          content = d.query.value_or("");
          return logs::action::Search{content};
        } else if constexpr (std::is_same_v<D, Todo>) {
          content = "TODO list updated";
          return logs::action::TodoManagement{d.todos, d.write ? "write" : "read"};
        } else {
          // Task is the one kind left for this branch; a new kind of details would land here too
          // unless given its own.
          const std::string description = d.description.value_or("");
          content = description.empty() ? "Task" : fmt::format("Task: `{}`", description);
          return logs::action::TaskCreate{description, d.subagent_type, opencode_markdown(d.output)};
        }
      },
      details);
  // The action already holds its own copies, so trimming changes the displayed text alone. A Bash
  // call with no command and no title shows its tool name.
  content = std::string(utils::trim_whitespace(content));
  if (content.empty()) content = title.value_or(tool_name);

  logs::ToolStatus status = logs::tool_status::Created{};
  using Kind = utils::ApprovalStatus::Kind;
  // A denied or timed-out approval outranks the run state, so a denied call that also ended in
  // error shows as denied. Any other approval leaves the choice to the run state, and a call
  // neither completed nor failed stays Created.
  if (approval && approval->kind == Kind::denied) status = logs::tool_status::Denied{approval->reason};
  else if (approval && approval->kind == Kind::timed_out) status = logs::tool_status::TimedOut{};
  else if (run_state == ToolRunState::completed) status = logs::tool_status::Success{};
  else if (run_state == ToolRunState::error) status = logs::tool_status::Failed{};

  return logs::make_entry(logs::entry_type::ToolUse{tool_name, std::move(action), std::move(status)},
                          std::move(content), logs::tool_call_metadata(call_id));
}

}  // namespace zq::executors::agents::opencode
