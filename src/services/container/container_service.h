// ContainerService: the life cycle of attempts (workspaces) and of their
// execution processes, written once over the operations a host supplies.
// The required operations (pure virtual) are the host's: workspace
// directories, child processes, commits, diffs, the live message stores. The
// provided operations (non-virtual) are the orchestration itself: script
// chains, branch names, execution start, prompt context, log persistence.
// Until the local host exists `NoContainerService` stands in.
// One instance is shared by every request and background task: hosts must be
// thread-safe. The provided operations hold no lock of their own; the message
// store registry's lock is taken for single lookups only.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db_service.h"
#include "db/models/execution_process.h"
#include "db/models/repo.h"
#include "db/models/session.h"
#include "db/models/workspace.h"
#include "db/models/workspace_repo.h"
#include "executors/actions/executor_action.h"
#include "executors/logs/patch.h"
#include "executors/profile_id.h"
#include "services/config/shared_config.h"
#include "services/container/container_error.h"
#include "services/container/entry_steps.h"
#include "services/container/msg_stores.h"
#include "services/container/token_recording_hint.h"
#include "services/recurrence/recurrence.h"
#include "services/workspace_manager/workspace_manager.h"
#include "utils/log_msg.h"
#include "utils/runtime.h"
#include "utils/stream.h"
#include "utils/task_handle.h"
#include "utils/uuid.h"

namespace zq::git {
class GitService;
}

namespace zq::services::container {

using boost::asio::awaitable;

// Services of later subsystems that the provided operations call; each
// defaults to a stand-in that does nothing. Set once, when the host is built.
struct ContainerHooks {
  std::shared_ptr<recurrence::Recurrence> recurrence = std::make_shared<recurrence::NoRecurrence>();
  std::shared_ptr<EntrySteps> entry_steps = std::make_shared<NoEntrySteps>();
};

class ContainerService {
 public:
  explicit ContainerService(ContainerHooks hooks = {}) : hooks_(std::move(hooks)) {}
  virtual ~ContainerService() = default;
  ContainerService(const ContainerService&) = delete;
  ContainerService& operator=(const ContainerService&) = delete;

  // ---- required: the host's state ----
  virtual const db::DBService& db() const = 0;
  // Filled by start_execution_inner; shared with the approval registry.
  virtual std::shared_ptr<MsgStores> msg_stores() const = 0;
  virtual const config::SharedConfig& config() const = 0;
  virtual const git::GitService& git() const = 0;

  // ---- required: the host's operations ----
  // The workspace directory, made with one worktree or link per repository.
  virtual awaitable<ContainerResult<std::string>> create(db::models::Workspace workspace) = 0;
  // The workspace directory, with whatever of it was missing made again.
  virtual awaitable<ContainerResult<std::string>> ensure_container_exists(db::models::Workspace workspace) = 0;
  virtual awaitable<ContainerResult<bool>> is_container_clean(db::models::Workspace workspace) = 0;
  // Spawns the child of the action's first link, registers its live store in
  // msg_stores() and watches its exit. A missing agent program fails with the
  // executor's ExecutableNotFound.
  virtual awaitable<ContainerResult<void>> start_execution_inner(db::models::Workspace workspace,
                                                                 db::models::ExecutionProcess process,
                                                                 executors::ExecutorAction action) = 0;
  // Ends the process group and records `status`.
  virtual awaitable<ContainerResult<void>> stop_execution(db::models::ExecutionProcess process,
                                                          db::models::ExecutionProcessStatus status) = 0;
  // Whether anything was committed.
  virtual awaitable<ContainerResult<bool>> try_commit_changes(db::models::ExecutionContext context) = 0;
  // Copies the files `copy_files` names from `source` into `target`, never over an existing file.
  virtual awaitable<ContainerResult<void>> copy_project_files(std::filesystem::path source,
                                                              std::filesystem::path target,
                                                              std::string copy_files) = 0;
  virtual awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(db::models::Workspace workspace,
                                                                                 bool stats_only) = 0;
  virtual awaitable<ContainerResult<void>> interrupt_for_send_now(utils::Uuid session_id) = 0;
  // Keeps the log-persistence task of the process; a replaced handle's task runs on.
  virtual awaitable<void> store_db_stream_handle(utils::Uuid execution_process_id, utils::TaskHandle handle) = 0;
  // The workspace's container_ref; empty when it has none. Touches no disk.
  virtual std::filesystem::path workspace_to_current_dir(const db::models::Workspace& workspace) const = 0;
  virtual awaitable<ContainerResult<void>> kill_all_running_processes() = 0;
  // The language of generated texts; "" and "English" mean no instruction.
  virtual awaitable<std::string> effective_locale() = 0;
  // The configured branch prefix; empty means none.
  virtual awaitable<std::string> git_branch_prefix() = 0;
  // Removes the worktrees of `repos` under `dir`, their links, then `dir`.
  virtual awaitable<ContainerResult<void>> cleanup_workspace(std::string dir, std::vector<db::models::Repo> repos) = 0;
  // Turns the repository's entry in `workspace_dir` (a link, or nothing) into
  // a worktree on the workspace's branch. The workspace manager's by default.
  virtual awaitable<workspace_manager::WorkspaceResult<void>> activate_repo(std::filesystem::path workspace_dir,
                                                                           db::models::Repo repo,
                                                                           db::models::Workspace workspace,
                                                                           db::models::WorkspaceRepo workspace_repo);

  // ---- provided: script chains and branch names ----
  // "<prefix>/<short id>-<slug>", or "<short id>-<slug>" without a prefix.
  awaitable<std::string> git_branch_from_workspace(utils::Uuid workspace_id, std::string task_title);
  static std::optional<executors::ExecutorAction> setup_action_for_repo(const db::models::Repo& repo);
  static std::optional<executors::ExecutorAction> setup_actions_for_repos(const std::vector<db::models::Repo>& repos);
  static std::optional<executors::ExecutorAction> cleanup_actions_for_repos(const std::vector<db::models::Repo>& repos);
  static std::optional<executors::ExecutorAction> archive_actions_for_repos(const std::vector<db::models::Repo>& repos);
  // The repositories' setup scripts in order, then `final_action` and its chain.
  static executors::ExecutorAction build_sequential_setup_chain(const std::vector<db::models::Repo>& repos,
                                                                executors::ExecutorAction final_action);

  // ---- provided: execution start ----
  awaitable<ContainerResult<db::models::ExecutionProcess>> start_execution(
      db::models::Workspace workspace, db::models::Session session, executors::ExecutorAction action,
      db::models::ExecutionProcessRunReason run_reason);
  // `display_prompt`, the user's own prompt of a first request, is what the
  // stored action and the turn show in place of the prompt sent.
  awaitable<ContainerResult<db::models::ExecutionProcess>> start_execution_with_hint(
      db::models::Workspace workspace, db::models::Session session, executors::ExecutorAction action,
      db::models::ExecutionProcessRunReason run_reason, std::optional<TokenRecordingHint> token_hint,
      std::optional<std::string> display_prompt);
  // Turns the workspace's reference repositories that `action` needs into worktrees.
  awaitable<ContainerResult<void>> activate_reference_repos_for_execution(db::models::Workspace workspace,
                                                                          executors::ExecutorAction action,
                                                                          std::string container_ref);
  static std::optional<utils::Uuid> resolve_repo_id_from_working_dir(const std::vector<db::models::Repo>& repos,
                                                                     std::string_view working_dir);
  static std::optional<std::string> action_working_dir(const executors::ExecutorActionType& action);
  // Null when no live store is registered for the process.
  std::shared_ptr<utils::MsgStore> get_msg_store_by_id(const utils::Uuid& execution_process_id) const;

  // ---- provided: prompt context ----
  static std::string strip_injected_context(std::string_view prompt);
  static executors::ExecutorAction strip_injected_context_from_action(const executors::ExecutorAction& action,
                                                                      const std::optional<std::string>& display_prompt);
  static executors::ExecutorAction inject_visualization_guidance_to_action(const executors::ExecutorAction& action);

  // ---- provided: log persistence ----
  // Starts, on `ex`, the task that stores the process's raw output and hands
  // its conversation entries on; returns at once.
  utils::TaskHandle spawn_stream_raw_logs_to_db(const utils::Executor& ex, utils::Uuid execution_process_id,
                                                std::optional<TokenRecordingHint> token_hint) const;

  // ---- provided: stop and archive ----
  // Stops the workspace's running processes (dev servers only when asked);
  // logs its own failures.
  awaitable<void> try_stop(db::models::Workspace workspace, bool include_dev_server);
  // Marks the workspace archived, then stops its dev servers and runs its
  // repositories' archive scripts.
  awaitable<ContainerResult<void>> archive_workspace(utils::Uuid workspace_id);

  // ---- the settings routes' slash-command stream ----
  // The patches that publish the agent's slash commands for the workspace's
  // (or repository's) directory: a failure, no stream, or the stream. Nothing
  // is discovered until the attempt life cycle provides it: no stream.
  virtual awaitable<ContainerResult<std::optional<utils::BoxedStream<executors::logs::JsonPatch>>>>
  available_agent_slash_commands(executors::ExecutorProfileId, std::optional<utils::Uuid>, std::optional<utils::Uuid>) {
    co_return std::nullopt;
  }

  const ContainerHooks& hooks() const { return hooks_; }

 private:
  ContainerHooks hooks_;  // set at construction, read-only after
};

// Adds the diagram and mind-map output policies a prompt asks for.
std::string inject_visualization_guidance(std::string_view prompt);

}  // namespace zq::services::container
