// LocalContainerService: the container host of this machine. It runs every
// execution process as a child process group here, keeps the run-time state
// of each running one in five tables keyed by execution-process id, and maps
// workspaces to their directories. One instance, built at start-up and shared
// (by std::shared_ptr) with every request and background task, so every
// holder sees the same tables. Thread-safe: each table has its own lock held
// for one map operation (see ProcessTable); each child has its own
// asynchronous lock, held by a stop for its whole kill sequence.
//
// Running executions and the after-run commit arrive with their own work;
// until then those operations fail with a clear error and never report
// success without doing it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

#include "deployment/deployment_error.h"
#include "git/service/git_service.h"
#include "local_deployment/pending_services.h"
#include "local_deployment/process_table.h"
#include "services/analytics/analytics.h"
#include "services/approvals/approvals.h"
#include "services/container/container_service.h"
#include "services/diff_stream/diff_stream.h"
#include "services/image/image_service.h"
#include "services/notification/notifier.h"
#include "services/queued_message/queued_message_service.h"
#include "services/remote_client/remote_client.h"
#include "utils/async_mutex.h"
#include "utils/cancellation_token.h"
#include "utils/process.h"
#include "utils/task_handle.h"

namespace zq::local_deployment {

using boost::asio::awaitable;

// A child process leading its own group, with the lock that keeps an exit
// check from running during a kill.
struct LockedChild {
  explicit LockedChild(utils::Child c) : child(std::move(c)) {}
  utils::AsyncMutex lock;
  utils::Child child;  // guarded by lock
};

class LocalContainerService final : public services::container::ContainerService {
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
    services::container::ContainerHooks hooks{};
  };

  // Builds the service with empty tables, then starts the workspace clean-up loop on `executor`.
  static std::shared_ptr<LocalContainerService> build(Inputs inputs, const utils::Executor& executor);

  explicit LocalContainerService(Inputs inputs);

  // ---- the host's state ----
  const db::DBService& db() const override { return db_; }
  std::shared_ptr<services::container::MsgStores> msg_stores() const override { return msg_stores_; }
  const services::config::SharedConfig& config() const override { return *config_; }
  const git::GitService& git() const override { return git_; }
  const services::image::ImageService& images() const { return *image_service_; }
  const services::analytics::AnalyticsContext* analytics() const { return analytics_ ? &*analytics_ : nullptr; }
  const std::shared_ptr<services::remote_client::RemoteClient>& remote_client() const { return remote_client_; }
  services::notification::Notifier& notification_service() const { return *notification_service_; }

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
  awaitable<services::container::ContainerResult<bool>> try_commit_changes(
      db::models::ExecutionContext context) override;
  awaitable<services::container::ContainerResult<void>> copy_project_files(std::filesystem::path source,
                                                                          std::filesystem::path target,
                                                                          std::string copy_files) override;
  awaitable<services::container::ContainerResult<utils::TryStream<utils::LogMsg>>> stream_diff(
      db::models::Workspace workspace, bool stats_only) override;
  awaitable<services::container::ContainerResult<void>> interrupt_for_send_now(utils::Uuid session_id) override;
  awaitable<void> store_db_stream_handle(utils::Uuid execution_process_id, utils::TaskHandle handle) override;
  std::filesystem::path workspace_to_current_dir(const db::models::Workspace& workspace) const override;
  // Succeeds at once when no child runs.
  awaitable<services::container::ContainerResult<void>> kill_all_running_processes() override;
  awaitable<std::string> effective_locale() override;
  awaitable<std::string> git_branch_prefix() override;
  awaitable<services::container::ContainerResult<void>> cleanup_workspace(
      std::string dir, std::vector<db::models::Repo> repos) override;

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
  // Runs `job` on the blocking pool and waits at most `limit` for it; a job
  // that takes longer finishes on its own.
  static awaitable<services::container::ContainerResult<void>> await_copy_job(std::function<void()> job,
                                                                             std::chrono::milliseconds limit);

  // ---- workspace removal and the live diff of a workspace ----
  // Removes orphaned workspace directories once, then expired ones every 30
  // minutes, the first pass at once; a detached task holding only the database.
  void spawn_workspace_cleanup(const utils::Executor& executor);
  // One pass over the expired workspaces; fails only when they cannot be read.
  static awaitable<std::expected<void, deployment::DeploymentError>> cleanup_expired_workspaces(db::DBService db);
  // Removes one expired workspace's directory and forgets it. A workspace
  // whose worktrees hold uncommitted work, or that is no longer idle when its
  // turn comes, keeps its directory. Failures are logged, never returned.
  static awaitable<void> cleanup_workspace(db::DBService db, db::models::Workspace workspace);
  // The merged live diff of the repositories under `workspace_dir`:
  // stream_diff once the rows are loaded and the directory exists.
  static awaitable<utils::TryStream<utils::LogMsg>> stream_repo_diffs(
      db::DBService db, db::models::Workspace workspace, std::vector<db::models::WorkspaceRepo> links,
      std::vector<db::models::Repo> repos, std::filesystem::path workspace_dir, bool stats_only);

  // Read access to the tables, for the work that fills them and for tests.
  ProcessTable<std::shared_ptr<LockedChild>>& child_store() { return child_store_; }
  ProcessTable<utils::CancellationToken>& cancellation_tokens() { return cancellation_tokens_; }
  ProcessTable<utils::TaskHandle>& db_stream_handles() { return db_stream_handles_; }
  ProcessTable<utils::TaskHandle>& exit_monitor_handles() { return exit_monitor_handles_; }

 private:
  db::DBService db_;
  ProcessTable<std::shared_ptr<LockedChild>> child_store_;
  ProcessTable<utils::CancellationToken> cancellation_tokens_;
  std::shared_ptr<services::container::MsgStores> msg_stores_;  // shared with the approval registry
  ProcessTable<utils::TaskHandle> db_stream_handles_;
  ProcessTable<utils::TaskHandle> exit_monitor_handles_;
  std::shared_ptr<services::config::SharedConfig> config_;
  std::shared_ptr<const services::image::ImageService> image_service_;
  std::optional<services::analytics::AnalyticsContext> analytics_;
  std::shared_ptr<services::approvals::Approvals> approvals_;
  std::shared_ptr<services::queued_message::QueuedMessageService> queued_message_service_;
  std::shared_ptr<services::notification::Notifier> notification_service_;
  std::shared_ptr<services::remote_client::RemoteClient> remote_client_;
  git::GitService git_;
};

// One stream of the items of all `streams`, each as soon as it arrives; it
// ends when every stream has ended. Dropping it drops them all.
utils::TryStream<utils::LogMsg> merge_diff_streams(std::vector<services::diff_stream::DiffStreamHandle> streams);

}  // namespace zq::local_deployment
