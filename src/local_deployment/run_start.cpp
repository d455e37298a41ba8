// Starting a run: its environment, its approval service, the spawn under its
// time limit, and the registration of the running child.
#include <boost/asio/strand.hpp>
#include <spdlog/spdlog.h>

#include <chrono>

#include "db/models/execution_process_group.h"
#include "db/models/task.h"
#include "db/models/workspace_repo.h"
#include "local_deployment/butler_mode.h"
#include "local_deployment/child_output.h"
#include "local_deployment/local_container_service.h"
#include "local_deployment/run_environment.h"
#include "local_deployment/spawn_limit.h"
#include "services/attempts/approvals/executor_approval_bridge.h"
#include "utils/net/proxy.h"
#include "utils/process/process_identity.h"

namespace zq::local_deployment {

using services::container::ContainerError;
using services::container::ContainerResult;

namespace {

constexpr const char* kShuttingDown = "The container service is shutting down";

// The spawn with everything it uses in its own frame, since it may outlive the start.
awaitable<SpawnResult> spawn_owned(executors::ExecutorAction action, std::filesystem::path dir,
                                   std::shared_ptr<executors::ExecutorApprovalService> approvals,
                                   executors::ExecutionEnv env) {
  auto spawning = executors::spawn_action(action, std::move(dir), std::move(approvals), std::move(env));
  co_return co_await std::move(spawning);
}

}  // namespace

std::shared_ptr<executors::ExecutorApprovalService> LocalContainerService::approval_service_for(
    const executors::ExecutorAction& action, utils::Uuid execution_process_id) const {
  if (!asks_before_tools_run(action.typ)) return std::make_shared<executors::NoopExecutorApprovalService>();
  return services::approvals::ExecutorApprovalBridge::create(*approvals_, db(), shared_config(), notification_service_,
                                                             execution_process_id);
}

awaitable<ContainerResult<void>> LocalContainerService::start_execution_inner(db::models::Workspace workspace,
                                                                              db::models::ExecutionProcess process,
                                                                              executors::ExecutorAction action) {
  if (closing_) co_return std::unexpected(ContainerError::other(kShuttingDown));
  if (!workspace.container_ref) co_return std::unexpected(ContainerError::other("Container ref not found for workspace"));
  const std::string dir = *workspace.container_ref;
  auto approvals = approval_service_for(action, process.id);

  // The run's environment and its task in one trip to the blocking pool.
  const auto& pool = db().pool();
  struct Loaded {
    executors::ExecutionEnv env;
    std::expected<std::optional<db::models::Task>, db::DbError> task;
  };
  auto loading = utils::run_blocking([&]() -> ContainerResult<Loaded> {
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    std::vector<std::string> repo_names;
    for (const auto& repo : *repos) repo_names.push_back(repo.name);
    auto settings = config().read([](const services::config::Config& c) {
      return RunSettings{c.commit_reminder_enabled, c.commit_reminder_prompt, std::string(c.effective_commit_language())};
    });
    auto env = build_run_env(workspace, dir, process, std::move(repo_names), std::move(settings));
    env.plan_hand_overs = plan_hand_overs();
    inject_proxy(env, utils::detect_proxy_cached());
    // A task that cannot be read only means no butler additions.
    return Loaded{std::move(env), db::models::Task::find_by_id(pool, workspace.task_id)};
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  auto& env = loaded->env;
  const auto& task = loaded->task;
  if (task && *task && services::ai_agent::is_zelqo_butler_task(**task)) {
    auto applying = apply_butler_mode(env, **task, *assistant_bootstrap_, db());
    co_await std::move(applying);
  }

  const auto started = std::chrono::steady_clock::now();
  auto spawning = spawn_within(spawn_owned(std::move(action), dir, std::move(approvals), std::move(env)),
                               timing_.spawn_limit, executor_, tasks());
  auto spawned = co_await std::move(spawning);
  if (!spawned) co_return std::unexpected(std::move(spawned.error()));
  if (closing_) {
    // The service ended while the child started: nothing would watch it.
    auto killing = utils::run_blocking([&] { return utils::kill_process_group(spawned->child, timing_.kill); });
    co_await std::move(killing);
    co_return std::unexpected(ContainerError::other(kShuttingDown));
  }
  spdlog::info("Executor process spawned (elapsed_ms={})",
               std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());

  auto adopting = adopt_child(process.id, std::move(*spawned));
  co_await std::move(adopting);
  co_return ContainerResult<void>{};
}

awaitable<void> LocalContainerService::release_child(utils::Uuid execution_process_id) {
  auto removing = child_store_.remove(execution_process_id);
  co_await std::move(removing);
  const auto& pool = db().pool();
  auto forgetting =
      utils::run_blocking([&] { return db::models::ExecutionProcessGroup::forget(pool, execution_process_id); });
  if (auto forgotten = co_await std::move(forgetting); !forgotten)
    spdlog::warn("Failed to forget the process group of execution {}: {}", execution_process_id.to_string(),
                 forgotten.error().to_string());
}

awaitable<void> LocalContainerService::adopt_child(utils::Uuid execution_process_id, executors::SpawnedChild spawned) {
  auto store = utils::MsgStore::create();
  const utils::Executor strand = boost::asio::make_strand(executor_);
  output_forwarders_.insert(
      execution_process_id, tasks().spawn(strand, forward_child_output(spawned.child, store, strand), "child output"));
  msg_stores()->insert(execution_process_id, std::move(store));
  auto child = std::make_shared<LockedChild>(std::move(spawned.child));
  // Should the backend be killed, the next start finds the group here and ends it.
  if (auto identity = child->group ? utils::identify_group(*child->group) : std::nullopt) {
    const auto& pool = db().pool();
    auto recording = utils::run_blocking(
        [&] { return db::models::ExecutionProcessGroup::record(pool, execution_process_id, *identity); });
    if (auto recorded = co_await std::move(recording); !recorded)
      spdlog::warn("Failed to record the process group of execution {}: {}", execution_process_id.to_string(),
                   recorded.error().to_string());
  }
  auto inserting = child_store_.insert(execution_process_id, std::move(child));
  co_await std::move(inserting);
  if (spawned.cancel) cancellation_tokens_.insert(execution_process_id, std::move(*spawned.cancel));
  exit_monitor_handles_.insert(execution_process_id,
                               spawn_exit_monitor(execution_process_id, std::move(spawned.exit_signal)));
}

}  // namespace zq::local_deployment
