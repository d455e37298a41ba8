// The task starter: turns a task into a started attempt. It prepares the
// workspace (project kind, branch, agent directory, the workspace row with its
// repository rows in one transaction, the worktrees) and starts the attempt in
// a detached task whose outcome each caller records its own way. Used by the
// create-and-start and attempt-creation routes and the scheduler. Stateless;
// any task may call it, and database work runs on the blocking pool.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "api_records/task_requests.h"
#include "db/error.h"
#include "db/models/task.h"
#include "db/models/workspace.h"
#include "records/profile_id.h"
#include "utils/async/runtime.h"
#include "utils/async/task_group.h"
#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::services::container {
class ContainerService;
}

namespace zq::services::task_starter {

using boost::asio::awaitable;

using api_records::RepoInput;

inline constexpr std::string_view kRepositoryRequired = "At least one repository is required";

struct TaskStartError {
  struct BadRequest {
    std::string text;
  };
  struct WorktreeCreation {
    std::string text;  // the container error's text and the hints under it
  };
  struct ProjectNotFound {};
  struct RepoNotFound {};
  using Value = std::variant<db::DbError, BadRequest, WorktreeCreation, ProjectNotFound, RepoNotFound>;

  template <class V>
    requires std::constructible_from<Value, V>
  TaskStartError(V v) : value(std::move(v)) {}
  // The database kind stays a database error; every other kind is a bad request with its text.
  static TaskStartError from(db::models::WorkspaceError e);

  // "Database error: …", "Bad request: …", "Worktree creation error: …",
  // "Project not found", "Repository not found".
  std::string to_string() const;

  Value value;
};

// What the new workspace looks like, decided before anything is written.
struct WorkspacePlan {
  bool general = false;  // a project without repositories
  std::optional<std::string> agent_working_dir;
};

// Everything a start can check before anything is written, so a refused
// request leaves nothing behind: target branches git could misread (an
// option, say); the project; unless it is "general", at least one
// repository, each known, named once and holding its target branch; the
// profile naming a configured agent variant. With exactly one repository the
// agent works in that repository's directory.
// Refusals carry the worktree hints in the settings' language.
awaitable<std::expected<WorkspacePlan, TaskStartError>> check_start(
    std::shared_ptr<container::ContainerService> containers, utils::Uuid project_id, std::vector<RepoInput> repos,
    executors::ExecutorProfileId profile);

// Prepares the new attempt's workspace for `task` as `plan` says: a "general"
// project gets a "no-branch-" placeholder branch and neither repository rows
// nor worktrees. The workspace row and its repository rows are inserted
// together or not at all; when the worktrees cannot be made the row is
// deleted again.
awaitable<std::expected<db::models::Workspace, TaskStartError>> prepare_workspace(
    std::shared_ptr<container::ContainerService> containers, db::models::Task task, std::vector<RepoInput> repos,
    WorkspacePlan plan);

// How the caller records a background start.
struct StartReporting {
  // The failure's log line, written before the failure is recorded on the workspace.
  std::function<void(const db::models::Workspace&, const std::string& error)> log_failure;
  // Runs last, with the failure's text or nothing.
  std::function<awaitable<void>(std::optional<std::string> error)> finish;
};

// The log line of a failed start of the attempt routes.
void log_start_failure(const db::models::Workspace& workspace, const std::string& error);

// Starts the attempt (set-up scripts, then the agent) on `executor`, as a
// task of `tasks`, without waiting for it. A failure is logged and recorded
// on the workspace (set-up failed, with its text) before `finish` runs.
void spawn_start(utils::TaskGroup& tasks, const utils::Executor& executor,
                 std::shared_ptr<container::ContainerService> containers,
                 db::models::Workspace workspace, executors::ExecutorProfileId profile, StartReporting reporting);

}  // namespace zq::services::task_starter
