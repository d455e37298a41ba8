// The start of an attempt: its session, the announcements of it, and its
// first runs (setup scripts in sequence or beside the agent, the agent with
// the clean-up scripts behind it).
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <tuple>

#include "db/models/task.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/container/required_row.h"
#include "utils/async/runtime.h"

namespace zq::services::container {

namespace {

using db::models::ExecutionProcess;
using db::models::ExecutionProcessRunReason;
using db::models::Repo;
using db::models::Task;
using db::models::Workspace;
using executors::ExecutorAction;
using utils::run_blocking;

// Tells the hooks and the interaction log about the same session. Both services are used without a
// null check, so they must be set. The ordered JSON type keeps the keys in the order written,
// where the plain one would sort them; the log record takes its metadata as text, hence the dump.
void announce_session(const ContainerHooks& hooks, const db::models::Session& session, const Task& task,
                      std::string_view executor) {
  const std::string session_id = session.id.to_string();
  hooks.hook_emitter->emit(
      "session_start", nlohmann::ordered_json{{"sessionId", session_id}, {"executor", executor}},
      nlohmann::ordered_json{
          {"taskId", task.id.to_string()}, {"projectId", task.project_id.to_string()}, {"sessionKey", session_id}});
  ai_log_writer::CreateAiInteractionLog record;
  record.session_id = session_id;
  record.task_id = task.id.to_string();
  record.project_id = task.project_id.to_string();
  record.event_category = "session";
  record.event_type = "session_start";
  record.direction = "internal";
  record.metadata = nlohmann::ordered_json{{"executor", executor}}.dump();
  hooks.ai_log_writer->enqueue(std::move(record));
}

}  // namespace

awaitable<ContainerResult<std::string>> ContainerService::create_workspace_container(Workspace workspace) {
  auto op = create(std::move(workspace));
  co_return co_await std::move(op);
}

awaitable<ContainerResult<ExecutionProcess>> ContainerService::start_workspace_post_create(
    Workspace workspace, executors::ExecutorProfileId executor_profile_id) {
  auto op = start_workspace_inner(std::move(workspace), std::move(executor_profile_id));
  co_return co_await std::move(op);
}

// Loads the rows, settles the profile, creates and announces the session, and then starts the
// runs. An error before the session exists leaves no session behind. The process returned is the
// first setup script when the scripts run in sequence, and otherwise the agent's.
awaitable<ContainerResult<ExecutionProcess>> ContainerService::start_workspace_inner(
    Workspace workspace, executors::ExecutorProfileId executor_profile_id) {
  const db::Pool& pool = db().pool();
  auto loading = run_blocking([&]() -> ContainerResult<std::tuple<Task, std::vector<Repo>, Workspace>> {
    auto task = required_row(Task::find_by_id(pool, workspace.task_id));
    if (!task) return std::unexpected(std::move(task.error()));
    auto repos = db::models::WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos) return std::unexpected(ContainerError(std::move(repos.error())));
    // Read again so that the session and the runs work from the stored row and not from the copy
    // the caller passed in.
    auto fresh = required_row(Workspace::find_by_id(pool, workspace.id));
    if (!fresh) return std::unexpected(std::move(fresh.error()));
    return std::tuple{std::move(*task), std::move(*repos), std::move(*fresh)};
  });
  auto loaded = co_await std::move(loading);
  if (!loaded) co_return std::unexpected(std::move(loaded.error()));
  // These are references into `loaded`, which stays in the coroutine frame; `current` is moved
  // from only at its last use.
  auto& [task, repos, current] = *loaded;

  // Kept apart from the agent's prompt: the start calls below receive the task's own text without
  // the hot-file block.
  const std::string task_prompt = task.to_prompt();
  // Holds when no routing is set up: no hint and no context. It copies the profile, which is moved
  // into the router call afterwards.
  RoutedStart routed{without_auto_variant(executor_profile_id), std::nullopt, std::nullopt};
  if (hooks().routing) {
    auto routing = hooks().routing->route(pool, task, task_prompt, std::move(executor_profile_id));
    routed = co_await std::move(routing);
  }
  // The language instruction is added where the agent's request is put
  // together, once, whatever else is put in front of the prompt.
  std::string agent_prompt = routed.context ? *routed.context + task_prompt : task_prompt;

  const std::string executor(executors::to_string(routed.profile.executor));
  auto creating =
      run_blocking([&] { return db::models::Session::create(pool, executor, utils::Uuid::new_v4(), current.id); });
  auto session = co_await std::move(creating);
  if (!session) co_return std::unexpected(ContainerError(db::models::SessionError(std::move(session.error()))));
  // Comes after the check above, so a session that could not be created is never announced.
  announce_session(hooks(), *session, task, executor);

  // Repositories without a setup script are left out here and so have no say in the choice between
  // sequence and parallel.
  std::vector<Repo> setup_repos;
  for (const auto& repo : repos)
    if (repo.setup_script) setup_repos.push_back(repo);
  std::optional<ExecutorAction> cleanups = cleanup_actions_for_repos(repos);
  std::optional<std::string> working_dir;
  // An empty directory counts as none.
  if (current.agent_working_dir && !current.agent_working_dir->empty()) working_dir = current.agent_working_dir;
  // The clean-up scripts hang behind the agent's action, so they travel with it whether it is
  // started directly or placed at the end of the setup chain.
  ExecutorAction coding(
      executors::CodingAgentInitialRequest{std::move(agent_prompt), routed.profile, std::move(working_dir)},
      cleanups ? std::make_unique<ExecutorAction>(std::move(*cleanups)) : nullptr);

  // A single repository that does not allow parallel setup puts all the scripts in sequence: with
  // one of each kind, both join the chain. With no setup scripts this is false, and the agent is
  // started straight away below.
  const bool sequential =
      std::ranges::any_of(setup_repos, [](const Repo& repo) { return !repo.parallel_setup_script; });
  if (sequential) {
    // Only the first link is started here, which is why the run reason is the setup script
    // although the agent's action is part of the chain.
    ExecutorAction chain = build_sequential_setup_chain(setup_repos, std::move(coding));
    auto starting =
        start_execution_with_hint(std::move(current), std::move(*session), std::move(chain),
                                  ExecutionProcessRunReason::setupscript, std::move(routed.token_hint), task_prompt);
    co_return co_await std::move(starting);
  }

  // Workspace and session are passed without a move because later passes and the agent's start
  // need them again. A script that cannot be started is logged and skipped, and the agent still
  // gets its turn.
  for (const auto& repo : setup_repos) {
    auto action = setup_action_for_repo(repo);
    if (!action) continue;
    auto starting = start_execution(current, *session, std::move(*action), ExecutionProcessRunReason::setupscript);
    if (auto started = co_await std::move(starting); !started)
      spdlog::warn("Failed to start setup script in parallel mode e={}", started.error().to_string());
  }
  auto starting =
      start_execution_with_hint(std::move(current), std::move(*session), std::move(coding),
                                ExecutionProcessRunReason::codingagent, std::move(routed.token_hint), task_prompt);
  co_return co_await std::move(starting);
}

}  // namespace zq::services::container
