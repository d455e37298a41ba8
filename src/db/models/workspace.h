// Workspaces (attempts at a task): the `workspaces` record, its status view,
// naming from the first prompt, and every query of the table. Stateless; the
// queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/models/executor_action_field.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace_repo.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

// The error of the module's composite operations; every user shows its text.
struct WorkspaceError {
  struct TaskNotFound {};
  struct ProjectNotFound {};
  struct ValidationError {
    std::string text;
  };
  struct BranchNotFound {
    std::string branch;
  };
  using Value = std::variant<DbError, TaskNotFound, ProjectNotFound, ValidationError, BranchNotFound>;

  template <class V>
  requires std::constructible_from<Value, V> WorkspaceError(V v) : value(std::move(v)) {}

  Value value;
  std::string to_string() const;
};

struct CreateWorkspace {
  std::string branch;
  std::optional<std::string> agent_working_dir;
};

// What a directory path resolves to.
struct ContainerInfo {
  utils::Uuid workspace_id;
  utils::Uuid task_id;
  utils::Uuid project_id;
  bool operator==(const ContainerInfo&) const = default;
};
BOOST_DESCRIBE_STRUCT(ContainerInfo, (), (workspace_id, task_id, project_id))

struct WorkspaceWithStatus;
struct WorkspaceContext;

struct Workspace {
  utils::Uuid id;
  utils::Uuid task_id;
  std::optional<std::string> container_ref;  // the workspace directory, once it exists
  std::string branch;
  std::optional<std::string> agent_working_dir;
  std::optional<utils::Timestamp> setup_completed_at;
  std::optional<utils::Timestamp> setup_failed_at;
  std::optional<std::string> setup_error;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;
  bool archived = false;
  bool pinned = false;
  std::optional<std::string> name;

  bool operator==(const Workspace&) const = default;
  static constexpr bool json_reads_array = true;

  // ---- naming from the first prompt (no database access) ----
  // At most `limit` characters of the trimmed text, cut back to its last blank
  // and followed by "..." when it was longer.
  static std::string truncate_to_name(std::string_view text, std::size_t limit);
  // The text without a leading "<project-context>…</project-context>" block.
  static std::string strip_project_context_prefix(std::string_view text);
  // The prompt of the chain's first action that is not a script.
  static std::optional<std::string> extract_first_prompt_from_executor_action(const ExecutorAction& action);
  static constexpr std::size_t kNameLimit = 60;

  // ---- queries ----
  static std::expected<std::optional<Workspace>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  static std::expected<std::optional<Workspace>, DbError> find_by_rowid(Executor ex, std::int64_t rowid);
  // Newest first; every workspace, or those of one task.
  static std::expected<std::vector<Workspace>, WorkspaceError> fetch_all(Executor ex,
                                                                         const std::optional<utils::Uuid>& task_id);
  static std::expected<Workspace, DbError> create(Executor ex, const CreateWorkspace& data, const utils::Uuid& id,
                                                  const utils::Uuid& task_id);
  // The ones below return the number of rows changed.
  static std::expected<std::int64_t, DbError> update_container_ref(Executor ex, const utils::Uuid& id,
                                                                   std::string_view container_ref);
  static std::expected<std::int64_t, DbError> clear_container_ref(Executor ex, const utils::Uuid& id);
  static std::expected<std::int64_t, DbError> touch(Executor ex, const utils::Uuid& id);
  static std::expected<std::int64_t, DbError> mark_setup_failed(Executor ex, const utils::Uuid& id,
                                                                std::string_view error);
  static std::expected<std::int64_t, DbError> set_archived(Executor ex, const utils::Uuid& id, bool archived);
  // Absent flags keep their value; a given name is stored, an empty one clears it.
  static std::expected<std::int64_t, DbError> update(Executor ex, const utils::Uuid& id, std::optional<bool> archived,
                                                     std::optional<bool> pinned,
                                                     const std::optional<std::string>& name);
  static std::expected<std::int64_t, WorkspaceError> update_branch_name(Executor ex, const utils::Uuid& id,
                                                                        std::string_view branch);
  static std::expected<std::int64_t, DbError> delete_(Executor ex, const utils::Uuid& id);
  static std::expected<bool, DbError> container_ref_exists(Executor ex, std::string_view container_ref);

  // Status reads; the first two name unnamed workspaces from their first prompt.
  static std::expected<std::optional<WorkspaceWithStatus>, DbError> find_by_id_with_status(Executor ex,
                                                                                           const utils::Uuid& id);
  // Most recently updated first, optionally only archived or unarchived ones,
  // at most `limit` of them (a negative limit keeps all).
  static std::expected<std::vector<WorkspaceWithStatus>, DbError> find_all_with_status(
      Executor ex, std::optional<bool> archived, std::optional<std::int64_t> limit);
  static std::expected<std::vector<WorkspaceWithStatus>, DbError> fetch_all_with_status_for_task(
      Executor ex, const utils::Uuid& task_id);

  // Idle workspaces whose directories the clean-up may remove, oldest activity first.
  static std::expected<std::vector<Workspace>, DbError> find_expired_for_cleanup(Executor ex);
  // The first prompt of the workspace's processes, without its project-context block.
  static std::expected<std::optional<std::string>, DbError> find_first_prompt(Executor ex, const utils::Uuid& id);
  // The workspace whose directory is the path or its nearest ancestor;
  // row-not-found when there is none.
  static std::expected<ContainerInfo, DbError> resolve_container_ref(Executor ex, std::string_view path);
  // The task this workspace is an attempt of.
  std::expected<std::optional<Task>, DbError> parent_task(Executor ex) const;
  // The workspace with its task, project and repositories; an unknown
  // workspace is TaskNotFound.
  static std::expected<WorkspaceContext, WorkspaceError> load_context(Executor ex, const utils::Uuid& id);
};

BOOST_DESCRIBE_STRUCT(Workspace, (),
                      (id, task_id, container_ref, branch, agent_working_dir, setup_completed_at, setup_failed_at,
                       setup_error, created_at, updated_at, archived, pinned, name))

// A workspace with its run state; its JSON form is the workspace's keys
// followed by "is_running" and "is_errored".
struct WorkspaceWithStatus : Workspace {
  bool is_running = false;  // a setup, clean-up or agent process runs
  bool is_errored = false;  // the newest such process failed or was killed

  bool operator==(const WorkspaceWithStatus&) const = default;
};

BOOST_DESCRIBE_STRUCT(WorkspaceWithStatus, (Workspace), (is_running, is_errored))

// Everything an agent-side tool needs about one workspace.
struct WorkspaceContext {
  Workspace workspace;
  Task task;
  Project project;
  std::vector<RepoWithTargetBranch> workspace_repos;  // by display name
};
BOOST_DESCRIBE_STRUCT(WorkspaceContext, (), (workspace, task, project, workspace_repos))

}  // namespace zq::db::models
