// What one tool call of an agent does, in the same terms for every agent: the
// `action_type` of a tool-use entry, written with its tag "action" first and
// every field after it (absent values as null). Plain values; thread-safe to
// share read-only.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "executors/logs/action_payloads.h"
#include "executors/logs/command_category.h"
#include "utils/json/value.h"

namespace zq::executors::logs {

namespace action {
struct FileRead {
  std::string path;
  bool operator==(const FileRead&) const = default;
};
struct FileEdit {
  std::string path;
  std::vector<FileChange> changes;
  bool operator==(const FileEdit&) const = default;
};
// `result` is absent while the command runs or when the agent reports none.
struct CommandRun {
  std::string command;
  std::optional<CommandRunResult> result;
  CommandCategory category = CommandCategory::other;
  static constexpr std::array json_optional_keys{std::string_view("category")};
  bool operator==(const CommandRun&) const = default;
};
struct Search {
  std::string query;
  bool operator==(const Search&) const = default;
};
struct WebFetch {
  std::string url;
  bool operator==(const WebFetch&) const = default;
};
// Any other named tool (an MCP tool, for one), with its arguments as given.
struct Tool {
  std::string tool_name;
  std::optional<utils::json::Value> arguments;
  std::optional<ToolResult> result;
  bool operator==(const Tool&) const = default;
};
// A sub-task handed to a sub-agent.
struct TaskCreate {
  std::string description;
  std::optional<std::string> subagent_type;
  std::optional<ToolResult> result;
  bool operator==(const TaskCreate&) const = default;
};
struct PlanPresentation {
  std::string plan;
  bool operator==(const PlanPresentation&) const = default;
};
// A plan from the planning mode; `tree_json` is the raw task tree text.
struct SddPlanPresentation {
  std::string plan;
  std::optional<std::string> plan_id;
  std::optional<std::string> tree_json;
  bool operator==(const SddPlanPresentation&) const = default;
};
// `operation` in the producer's words ("write", "read").
struct TodoManagement {
  std::vector<TodoItem> todos;
  std::string operation;
  bool operator==(const TodoManagement&) const = default;
};
struct Other {
  std::string description;
  bool operator==(const Other&) const = default;
};
BOOST_DESCRIBE_STRUCT(FileRead, (), (path))
BOOST_DESCRIBE_STRUCT(FileEdit, (), (path, changes))
BOOST_DESCRIBE_STRUCT(CommandRun, (), (command, result, category))
BOOST_DESCRIBE_STRUCT(Search, (), (query))
BOOST_DESCRIBE_STRUCT(WebFetch, (), (url))
BOOST_DESCRIBE_STRUCT(Tool, (), (tool_name, arguments, result))
BOOST_DESCRIBE_STRUCT(TaskCreate, (), (description, subagent_type, result))
BOOST_DESCRIBE_STRUCT(PlanPresentation, (), (plan))
BOOST_DESCRIBE_STRUCT(SddPlanPresentation, (), (plan, plan_id, tree_json))
BOOST_DESCRIBE_STRUCT(TodoManagement, (), (todos, operation))
BOOST_DESCRIBE_STRUCT(Other, (), (description))

enum class Tag {
  file_read,
  file_edit,
  command_run,
  search,
  web_fetch,
  tool,
  task_create,
  plan_presentation,
  sdd_plan_presentation,
  todo_management,
  other
};
BOOST_DESCRIBE_ENUM(Tag, file_read, file_edit, command_run, search, web_fetch, tool, task_create, plan_presentation,
                    sdd_plan_presentation, todo_management, other)
}  // namespace action

struct ActionType
    : std::variant<action::FileRead, action::FileEdit, action::CommandRun, action::Search, action::WebFetch,
                   action::Tool, action::TaskCreate, action::PlanPresentation, action::SddPlanPresentation,
                   action::TodoManagement, action::Other> {
  using variant::variant;
  using json_tag_type = action::Tag;
  static constexpr std::string_view json_tag_key = "action";
};

}  // namespace zq::executors::logs
