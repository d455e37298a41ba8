// ContainerService: the life cycle of attempts (workspaces) and of their
// execution processes, written once over the operations a host supplies.
// The state every host holds alike (the database, the live message stores,
// the settings, git, the plan hand-overs, the log tasks' handles) is the
// service's own. The required operations (pure virtual) are where hosts
// differ: workspace directories, child processes, the live diff.
// The provided operations (non-virtual) are the orchestration itself: script
// chains, branch names, execution start, prompt context, log persistence,
// attempt start, chain progression and finalization, the log readers.
// One instance is shared by every request and background task: hosts must be
// thread-safe. The provided operations hold no lock of their own; the message
// store registry's lock is taken for single lookups only.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <atomic>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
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
#include "git/service/git_service.h"
#include "records/profile_id.h"
#include "services/app/config/shared_config.h"
#include "services/app/notification/notifier.h"
#include "services/assistant/ai_log_writer/ai_log_writer.h"
#include "services/attempts/container/attempt_routing.h"
#include "services/attempts/container/container_error.h"
#include "services/attempts/container/entry_steps.h"
#include "services/attempts/container/msg_stores.h"
#include "services/attempts/container/process_table.h"
#include "services/attempts/container/token_recording_hint.h"
#include "services/attempts/workspace_manager/workspace_manager.h"
#include "services/planning/recurrence/recurrence.h"
#include "services/skills/hook_emitter/hook_emitter.h"
#include "utils/async/keyed_async_mutex.h"
#include "utils/async/log_msg.h"
#include "utils/async/runtime.h"
#include "utils/async/stream.h"
#include "utils/async/task_group.h"
#include "utils/async/task_handle.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::executors::agents::codex {
class PlanHandOvers;
}

namespace zq::services::container {

using boost::asio::awaitable;

// Services of later subsystems that the provided operations call; each but
// the recurrence and the entry steps defaults to a stand-in that does
// nothing. The entry steps have no stand-in, so hooks are built with them:
// leaving them out is a build error. Set once, when the host is built.
struct ContainerHooks {
  explicit ContainerHooks(std::shared_ptr<EntrySteps> steps) : entry_steps(std::move(steps)) {}

  std::shared_ptr<recurrence::Recurrence> recurrence = std::make_shared<recurrence::TaskRecurrence>();
  std::shared_ptr<EntrySteps> entry_steps;
  std::shared_ptr<const AttemptRouting> routing;  // null: the requested profile runs, with no advice
  std::shared_ptr<hook_emitter::HookEmitter> hook_emitter = std::make_shared<hook_emitter::NoHookEmitter>();
  std::shared_ptr<ai_log_writer::AiLogWriter> ai_log_writer = std::make_shared<ai_log_writer::NoAiLogWriter>();
  std::shared_ptr<notification::Notifier> notifier;  // null: no notifications
};

// What every host holds the same way; given once, when the host is built.
struct ContainerState {
  db::DBService db;
  std::shared_ptr<MsgStores> msg_stores;  // filled by start_execution_inner; shared with the approval registry
  std::shared_ptr<config::SharedConfig> config;
  // Where Codex launches leave their plans for their runs' normalizers; null:
  // every plan stays its run's own.
  std::shared_ptr<executors::agents::codex::PlanHandOvers> plan_hand_overs;
};

class ContainerService {
 public:
  // Throws std::invalid_argument when the entry steps are null: a host
  // without them would drop every run's token usage, hot zones and hook events.
  ContainerService(ContainerState state, ContainerHooks hooks) : state_(std::move(state)), hooks_(std::move(hooks)) {
    if (!hooks_.entry_steps) throw std::invalid_argument("a container host needs its entry steps");
  }
  virtual ~ContainerService() = default;
  ContainerService(const ContainerService&) = delete;
  ContainerService& operator=(const ContainerService&) = delete;

  // ---- the state every host shares ----
  const db::DBService& db() const { return state_.db; }
  std::shared_ptr<MsgStores> msg_stores() const { return state_.msg_stores; }
  const config::SharedConfig& config() const { return *state_.config; }
  // The settings, for what keeps them past a call.
  const std::shared_ptr<config::SharedConfig>& shared_config() const { return state_.config; }
  const git::GitService& git() const { return git_; }
  const std::shared_ptr<executors::agents::codex::PlanHandOvers>& plan_hand_overs() const {
    return state_.plan_hand_overs;
  }
  // The workspace's container_ref; empty when it has none. Touches no disk.
  std::filesystem::path workspace_to_current_dir(const db::models::Workspace& workspace) const;
  // The branch prefix of the settings; empty means none.
  awaitable<std::string> git_branch_prefix() const;
  // Keeps the log-persistence task of the process; a replaced handle's task runs on.
  awaitable<void> store_db_stream_handle(utils::Uuid execution_process_id, utils::TaskHandle handle);
  // The kept log-persistence tasks, by process; a host takes a run's out as it releases the run.
  ProcessTable<utils::TaskHandle>& db_stream_handles() { return db_stream_handles_; }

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
  virtual awaitable<ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(db::models::Workspace workspace,
                                                                                 bool stats_only) = 0;
  virtual awaitable<ContainerResult<void>> interrupt_for_send_now(utils::Uuid session_id) = 0;
  virtual awaitable<ContainerResult<void>> kill_all_running_processes() = 0;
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
  // Starts, on `ex` and in tasks(), the task that stores the process's raw
  // output and hands its conversation entries on; returns at once.
  utils::TaskHandle spawn_stream_raw_logs_to_db(const utils::Executor& ex, utils::Uuid execution_process_id,
                                                std::optional<TokenRecordingHint> token_hint);

  // ---- provided: attempt start, chain progression, finalization, stop and archive ----
  // Opens the attempt's session and starts its first run: the setup scripts
  // (one after another, or beside the agent), the agent, its clean-ups.
  // Returns the run the caller shows first.
  awaitable<ContainerResult<db::models::ExecutionProcess>> start_workspace_inner(
      db::models::Workspace workspace, executors::ExecutorProfileId executor_profile_id);
  awaitable<ContainerResult<db::models::ExecutionProcess>> start_workspace_post_create(
      db::models::Workspace workspace, executors::ExecutorProfileId executor_profile_id);
  awaitable<ContainerResult<std::string>> create_workspace_container(db::models::Workspace workspace);
  // Whether the chain goes on after the run: a completed run that exited 0,
  // or a clean-up script however it ended.
  static bool keeps_work(const db::models::ExecutionProcess& process, std::optional<std::int64_t> exit_code);
  // What the host's exit monitor calls once a process's end is recorded.
  awaitable<ContainerResult<void>> try_start_next_action(db::models::ExecutionContext context);
  static bool should_finalize(const db::models::ExecutionContext& context);
  // Moves the task to review, notifies and nudges the scheduler; logs its own failures.
  awaitable<void> finalize_task(db::models::ExecutionContext context);
  // Stops the workspace's running processes (dev servers only when asked);
  // logs its own failures.
  awaitable<void> try_stop(db::models::Workspace workspace, bool include_dev_server);
  // Marks the workspace archived, then stops its dev servers and runs its
  // repositories' archive scripts.
  awaitable<ContainerResult<void>> archive_workspace(utils::Uuid workspace_id);
  // Runs the archive scripts only while nothing but dev servers runs; does
  // nothing, successfully, otherwise.
  awaitable<ContainerResult<void>> try_run_archive_script(utils::Uuid workspace_id);

  // ---- provided: log readers ----
  // Each reads the live store while the host holds one, else the stored rows;
  // nothing when no output is there (problems are logged). The streams never
  // yield an error and end with one Finished, except that a reader of a live
  // store that falls behind it (MsgStore::client_stream) just ends, and
  // `on_behind` runs on the pushing thread to close a client stuck in a send.
  // The stored raw output is read a page of rows at a time, the next page
  // only once the client has taken the last, so a client that stops reading
  // holds one page; a page that cannot be read after the first ends the
  // stream without its Finished.
  awaitable<std::optional<utils::BoxedStream<utils::LogMsg>>> stream_raw_logs(utils::Uuid execution_process_id,
                                                                              std::function<void()> on_behind = {});
  static constexpr std::size_t kStoredLogPageRows = 256;
  // Tests page through small logs with smaller pages.
  void set_stored_log_page_rows(std::size_t rows) { stored_log_page_rows_ = rows; }
  awaitable<std::optional<utils::BoxedStream<utils::LogMsg>>> stream_normalized_logs(
      utils::Uuid execution_process_id, std::optional<std::size_t> limit, std::function<void()> on_behind = {});
  awaitable<std::optional<executors::logs::NormalizedEntriesResponse>> get_normalized_entries(
      utils::Uuid execution_process_id, std::optional<std::size_t> offset, std::optional<std::size_t> limit,
      bool tail);
  // The patches that publish the agent's slash commands for the workspace's
  // (or repository's, else the current) directory: a failure, no stream, or
  // the stream.
  virtual awaitable<ContainerResult<std::optional<utils::BoxedStream<executors::logs::JsonPatch>>>>
  available_agent_slash_commands(executors::ExecutorProfileId profile, std::optional<utils::Uuid> workspace_id,
                                 std::optional<utils::Uuid> repo_id);

  // ---- provided: session reset and start-up repair ----
  // Rolls the session back to before `process_id`: stops the workspace's
  // runs (dev servers aside), moves each worktree to its commit of that
  // moment, and drops that process and every later one of the session.
  awaitable<ContainerResult<void>> reset_session_to_process(utils::Uuid session_id, utils::Uuid process_id,
                                                            bool perform_git_reset, bool force_when_dirty);
  // Marks failed the processes a previous run of the application left
  // running: those created before `started_at`, this run's start.
  awaitable<ContainerResult<void>> cleanup_orphan_executions(utils::Timestamp started_at);
  awaitable<ContainerResult<void>> backfill_before_head_commits();
  awaitable<ContainerResult<void>> backfill_repo_names();

  const ContainerHooks& hooks() const { return hooks_; }
  // One lock per workspace (its agent's start) and per project (its dev
  // servers' restart), held across the check of what runs and the start that
  // follows, so that concurrent requests start at most one of each.
  utils::KeyedAsyncMutex& start_locks() { return start_locks_; }
  // Everything the host and the provided operations start in the background
  // (each run's tasks and log persistence, the nudges and reports after a
  // run, the kill at the program's end): the host's end stops them and waits
  // for them, before the host and the runtime they run on go.
  utils::TaskGroup& tasks() { return tasks_; }
  const utils::TaskGroup& tasks() const { return tasks_; }

 private:
  // Declared before the tasks, so that what follows outlives what runs in them.
  ContainerState state_;  // set at construction, read-only after
  git::GitService git_;
  ProcessTable<utils::TaskHandle> db_stream_handles_;
  ContainerHooks hooks_;  // set at construction, read-only after
  utils::TaskGroup tasks_;
  std::atomic<std::size_t> stored_log_page_rows_ = kStoredLogPageRows;
  utils::KeyedAsyncMutex start_locks_;
};

// Adds the diagram and mind-map output policies a prompt asks for.
std::string inject_visualization_guidance(std::string_view prompt);

// Asks the backend's task scheduler to run now (at most 10 s); logs the outcome.
awaitable<void> trigger_task_scheduler();

// The start-up repairs of the records, one after another, each failure
// logged; `started_at` is the instant before the API began to listen.
awaitable<void> run_startup_tasks(std::shared_ptr<ContainerService> container, utils::Timestamp started_at);

}  // namespace zq::services::container
