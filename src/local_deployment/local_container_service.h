// LocalContainerService: the container host of this machine. It runs every
// execution process as a child process group here, keeps the run-time state
// of each running one in six tables keyed by execution-process id (two of
// them, the message stores and the log tasks' handles, the service's own),
// and maps workspaces to their directories. One instance, built at start-up and shared
// (by std::shared_ptr) with every request and background task, so every
// holder sees the same tables. The tasks it starts (each run's spawn, exit
// monitor, exit watcher, output forwarder and log persistence, the after-run
// reports and the scheduler's nudge, copy jobs past their limit, the live
// diff streams, the clean-up loop) are its own, in tasks(), and shutdown()
// ends them. Thread-safe: each table but the child table
// has its own lock held for one map operation (see ProcessTable); the child
// table and each child have asynchronous locks, held across a kill sequence
// (see ChildStore).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "deployment/deployment_error.h"
#include "executors/agents/codex/plan_hand_over.h"
#include "executors/spawned_child.h"
#include "git/service/git_service.h"
#include "local_deployment/after_run_stages.h"
#include "local_deployment/child_store.h"
#include "services/app/analytics/analytics.h"
#include "services/app/notification/notifier.h"
#include "services/assistant/ai_agent/zelqo_bootstrap.h"
#include "services/attempts/approvals/approvals.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/process_table.h"
#include "services/attempts/queued_message/queued_message_service.h"
#include "services/files/image/image_service.h"
#include "services/live/diff_stream/diff_stream.h"
#include "services/remote/remote_client/remote_client.h"
#include "utils/async/async_mutex.h"
#include "utils/async/cancellation_token.h"
#include "utils/async/oneshot.h"
#include "utils/async/stream.h"
#include "utils/async/task_group.h"
#include "utils/async/task_handle.h"
#include "utils/process/process.h"

namespace zq::local_deployment {

using boost::asio::awaitable;
using services::container::ProcessTable;

// The waits of a run's start and end; tests shorten them.
struct RunTiming {
  std::chrono::milliseconds spawn_limit{30000};  // for the executor to start the child
  utils::KillTiming kill{};                      // the kill ladder of a stop or an exit report
  std::chrono::milliseconds task_wait{5000};     // for an exit monitor or a log task to end
  // Between the signals that end every run at once when the backend stops:
  // SIGKILL follows SIGINT after twice this, within the shutdown's limit.
  std::chrono::milliseconds shutdown_grace{1000};
};

// What the OS exit watcher reports: the child's exit, or why it could not be seen.
using OsExit = std::expected<utils::ExitStatus, utils::IoError>;

class LocalContainerService final : public services::container::ContainerService,
                                    public std::enable_shared_from_this<LocalContainerService> {
 public:
  struct Inputs {
    db::DBService db;
    std::shared_ptr<services::container::MsgStores> msg_stores;
    std::shared_ptr<services::config::SharedConfig> config;
    std::shared_ptr<const services::image::ImageService> image_service;
    std::optional<services::analytics::AnalyticsContext> analytics;
    std::shared_ptr<services::approvals::Approvals> approvals;
    std::shared_ptr<services::queued_message::QueuedMessageService> queued_message_service;
    std::shared_ptr<services::remote_client::RemoteClient> remote_client;  // null: none configured
    std::shared_ptr<services::notification::Notifier> notifications;
    services::container::ContainerHooks hooks;
    // What follows a run once its end is recorded.
    std::shared_ptr<AfterRun> after_run = std::make_shared<AfterRunStages>();
    std::shared_ptr<services::ai_agent::AssistantBootstrap> assistant_bootstrap =
        std::make_shared<services::ai_agent::ZelqoBootstrap>();
    RunTiming timing{};
  };

  // Builds the service with empty tables, then starts the workspace clean-up
  // loop on `executor`, where the runs' tasks go too.
  static std::shared_ptr<LocalContainerService> build(Inputs inputs, const utils::Executor& executor);

  // The end of the service: refuses new runs, kills every running process,
  // gives each run's tasks `limit` to record its end, then stops what is
  // left of its tasks and waits for them within `limit` again. Nothing it
  // started runs after.
  awaitable<void> shutdown(std::chrono::milliseconds limit);
  // Refuses new runs from now on ("The container service is shutting down");
  // a child that started meanwhile is killed at once. shutdown() begins so.
  void close() { closing_ = true; }

  LocalContainerService(Inputs inputs, utils::Executor executor);

  // ---- the host's state ----
  const services::image::ImageService& images() const { return *image_service_; }
  const services::analytics::AnalyticsContext* analytics() const { return analytics_ ? &*analytics_ : nullptr; }
  const std::shared_ptr<services::remote_client::RemoteClient>& remote_client() const { return remote_client_; }
  services::notification::Notifier& notification_service() const { return *notification_service_; }
  services::queued_message::QueuedMessageService& queued_message_service() const { return *queued_message_service_; }
  // The butler's set-up, the one the routes share so its lock covers every caller.
  const std::shared_ptr<services::ai_agent::AssistantBootstrap>& assistant_bootstrap() const {
    return assistant_bootstrap_;
  }

  // ---- the host's operations ----
  awaitable<services::container::ContainerResult<std::string>> create(db::models::Workspace workspace) override;
  awaitable<services::container::ContainerResult<std::string>> ensure_container_exists(
      db::models::Workspace workspace) override;
  // True without a directory, for a directory gone, and when every existing
  // worktree of an active repository is clean; false at the first that is not.
  awaitable<services::container::ContainerResult<bool>> is_container_clean(db::models::Workspace workspace) override;
  awaitable<services::container::ContainerResult<void>> start_execution_inner(
      db::models::Workspace workspace, db::models::ExecutionProcess process,
      executors::ExecutorAction action) override;
  awaitable<services::container::ContainerResult<void>> stop_execution(
      db::models::ExecutionProcess process, db::models::ExecutionProcessStatus status) override;
  awaitable<services::container::ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(
      db::models::Workspace workspace, bool stats_only) override;
  awaitable<services::container::ContainerResult<void>> interrupt_for_send_now(utils::Uuid session_id) override;
  // Succeeds at once when no child runs.
  awaitable<services::container::ContainerResult<void>> kill_all_running_processes() override;
  awaitable<services::container::ContainerResult<void>> cleanup_workspace(
      std::string dir, std::vector<db::models::Repo> repos) override;

  // ---- this host's own operations ----
  // Commits each worktree's changes after a run; whether anything was committed.
  awaitable<services::container::ContainerResult<bool>> try_commit_changes(db::models::ExecutionContext context);
  // Copies the files `copy_files` names from `source` into `target`, never over an existing file.
  awaitable<services::container::ContainerResult<void>> copy_project_files(std::filesystem::path source,
                                                                           std::filesystem::path target,
                                                                           std::string copy_files);
  // The language of generated texts; "" and "English" mean no instruction.
  awaitable<std::string> effective_locale();

  // ---- running executions ----
  // Registers a started child as the run of `execution_process_id`: its
  // output flows into a new message store, then the store, the child, its
  // token and its exit monitor enter their tables in that order.
  awaitable<void> adopt_child(utils::Uuid execution_process_id, executors::SpawnedChild spawned);
  // Takes the run's child out of its table and forgets its recorded group.
  awaitable<void> release_child(utils::Uuid execution_process_id);
  // Checks every 250 ms whether the run's child has exited; the receiver
  // gets the exit, or an error once the child is no longer in the table.
  utils::OneShotReceiver<OsExit> spawn_os_exit_watcher(utils::Uuid execution_process_id);
  // Starts the exit monitor: it waits for the executor's report or the OS
  // exit, records the outcome, hands the run to the after-run stages and
  // releases the run's tables.
  utils::TaskHandle spawn_exit_monitor(utils::Uuid execution_process_id,
                                       std::optional<utils::OneShotReceiver<executors::ExecutorExitResult>> exit_signal);
  // Waits at most `limit` until the last of the run's output is in its store;
  // false when it is not. True for a run without an output forwarder.
  awaitable<bool> await_child_output(utils::Uuid execution_process_id, std::chrono::milliseconds limit);
  // Records where each checked-out repository's HEAD is after the run; best
  // effort (linked repositories and failures are skipped). The stop's and the
  // after-run stages' one routine for it.
  awaitable<void> record_after_head_commits(utils::Uuid execution_process_id);
  const RunTiming& timing() const { return timing_; }

  // ---- workspace directories ----
  // "<short id>-<slug of the title>", the name of a workspace's directory.
  static std::string dir_name_from_workspace(const utils::Uuid& workspace_id, std::string_view task_title);
  // Writes ".zelqo-repos.md", ".zelqo-language.md", CLAUDE.md and AGENTS.md
  // into the workspace directory, each only when its content changed.
  static awaitable<services::container::ContainerResult<void>> create_workspace_config_files(
      utils::Uuid workspace_id, std::filesystem::path workspace_dir, std::vector<db::models::Repo> repos,
      std::vector<db::models::WorkspaceRepo> rows, std::string language);
  // Copies every repository's configured project files and the task's images
  // into the workspace; copy problems are only logged.
  awaitable<services::container::ContainerResult<void>> copy_files_and_images(std::filesystem::path workspace_dir,
                                                                              db::models::Workspace workspace);
  // Blocking; logs what it cannot copy and goes on.
  static void copy_project_files_impl(const std::filesystem::path& source, const std::filesystem::path& target,
                                      std::string_view copy_files);
  // Blocking. True when the file was written; false when it was seen before
  // in this call or something is already at the target.
  static services::container::ContainerResult<bool> copy_single_file(const std::filesystem::path& file,
                                                                     const std::filesystem::path& source_root,
                                                                     const std::filesystem::path& target_root,
                                                                     std::set<std::filesystem::path>& seen);
  // Runs `job` on the blocking pool as a task of `tasks` and waits at most
  // `limit` for it; a job that takes longer finishes on its own, and the
  // group's end waits for it.
  static awaitable<services::container::ContainerResult<void>> await_copy_job(std::function<void()> job,
                                                                             std::chrono::milliseconds limit,
                                                                             utils::TaskGroup& tasks);

  // ---- workspace removal and the live diff of a workspace ----
  // Removes orphaned workspace directories once, then expired ones every 30
  // minutes, the first pass at once; a task of the service's holding only the database.
  void spawn_workspace_cleanup(const utils::Executor& executor);
  // One pass over the expired workspaces; fails only when they cannot be read.
  static awaitable<std::expected<void, deployment::DeploymentError>> cleanup_expired_workspaces(db::DBService db);
  // Removes one expired workspace's directory and forgets it. A workspace
  // whose worktrees hold uncommitted work, or that is no longer idle when its
  // turn comes, keeps its directory. Failures are logged, never returned.
  static awaitable<void> cleanup_workspace(db::DBService db, db::models::Workspace workspace);
  // The merged live diff of the repositories under `workspace_dir`:
  // stream_diff once the rows are loaded and the directory exists. Each
  // repository's stream is a task of `tasks`.
  static awaitable<utils::TryStream<utils::LogMsg>> stream_repo_diffs(
      db::DBService db, db::models::Workspace workspace, std::vector<db::models::WorkspaceRepo> links,
      std::vector<db::models::Repo> repos, std::filesystem::path workspace_dir, bool stats_only,
      utils::TaskGroup& tasks);

  // Read access to the tables, for the work that fills them and for tests.
  ChildStore& child_store() { return child_store_; }
  ProcessTable<utils::CancellationToken>& cancellation_tokens() { return cancellation_tokens_; }
  ProcessTable<utils::TaskHandle>& exit_monitor_handles() { return exit_monitor_handles_; }
  ProcessTable<utils::TaskHandle>& output_forwarders() { return output_forwarders_; }

 private:
  static awaitable<void> watch_os_exit(std::shared_ptr<LocalContainerService> self, utils::Uuid id,
                                       utils::OneShotSender<OsExit> report);
  static awaitable<void> monitor_exit(std::shared_ptr<LocalContainerService> self, utils::Uuid id,
                                      std::optional<utils::OneShotReceiver<executors::ExecutorExitResult>> exit_signal,
                                      utils::OneShotReceiver<OsExit> os_exit);
  // Steps of the exit monitor.
  awaitable<RunOutcome> await_run_end(utils::Uuid id,
                                      std::optional<utils::OneShotReceiver<executors::ExecutorExitResult>> exit_signal,
                                      utils::OneShotReceiver<OsExit> os_exit);
  awaitable<void> record_outcome(utils::Uuid id, RunOutcome& outcome);
  awaitable<void> release_run(utils::Uuid id);
  // A stop's work once its end is recorded: the agent asked to end its turn,
  // its group killed, its tables and logs closed, its task moved to review.
  awaitable<void> end_stopped_run(utils::Uuid id);
  // Takes the child's lock and kills its group on the blocking pool; the kill routine's failure.
  awaitable<std::expected<void, std::error_code>> kill_child(LockedChild& child);
  // The approving service, or for agents that ask before tools run, a bridge to the user.
  std::shared_ptr<executors::ExecutorApprovalService> approval_service_for(const executors::ExecutorAction& action,
                                                                           utils::Uuid execution_process_id) const;

  utils::Executor executor_;  // where the runs' tasks go
  ChildStore child_store_;
  ProcessTable<utils::CancellationToken> cancellation_tokens_;
  ProcessTable<utils::TaskHandle> exit_monitor_handles_;
  ProcessTable<utils::TaskHandle> output_forwarders_;  // until the run is released
  std::atomic<bool> closing_{false};                   // set by shutdown(): no run starts after it
  std::shared_ptr<const services::image::ImageService> image_service_;
  std::optional<services::analytics::AnalyticsContext> analytics_;
  std::shared_ptr<services::approvals::Approvals> approvals_;
  std::shared_ptr<services::queued_message::QueuedMessageService> queued_message_service_;
  std::shared_ptr<services::notification::Notifier> notification_service_;
  std::shared_ptr<services::remote_client::RemoteClient> remote_client_;
  std::shared_ptr<AfterRun> after_run_;
  std::shared_ptr<services::ai_agent::AssistantBootstrap> assistant_bootstrap_;
  RunTiming timing_;
};

// One stream of the items of all `streams`, each as soon as it arrives; it
// ends when every stream has ended. Dropping it drops them all.
utils::TryStream<utils::LogMsg> merge_diff_streams(std::vector<services::diff_stream::DiffStreamHandle> streams);

}  // namespace zq::local_deployment
