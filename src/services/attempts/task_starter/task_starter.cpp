/*
 * Brings a task to a running agent in three steps: check_start() validates the request and yields
 * a plan, prepare_workspace() stores the workspace and builds its container, spawn_start()
 * launches the agent in the background. The plan carries over whether the project is "general",
 * which leaves out repositories and container, and the agent's working directory. The steps belong
 * in this order, as the later ones do not repeat the checks. The first two return their errors;
 * the last does not wait, so its failures go to the workspace record and the reporting callbacks.
 */
#include "services/attempts/task_starter/task_starter.h"

#include "db/models/project.h"
#include "db/models/repo.h"
#include "db/models/workspace_repo.h"
#include "db/transaction.h"
#include "executors/executor_error.h"
#include "executors/profiles/executor_configs.h"
#include "git/service/git_service.h"
#include "git/validation.h"
#include "services/app/notification/texts.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/worktree_manager/worktree_manager.h"
#include "utils/text/text.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <set>

namespace zq::services::task_starter {

using db::DbError;
using namespace db::models;

namespace {

// Joins several lambdas into one callable by inheriting their call operators, so that std::visit
// picks the one for the type held. A variant type without a matching lambda does not compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};

// The language worktree hints are written in: the one notifications use.
std::string hint_locale(const container::ContainerService& containers) {
  return containers.config().read([](const config::Config& c) { return notification::notification_locale(c); });
}

// Returns the text unchanged when there are no hints, else adds them after a blank line, one to a
// line.
std::string with_suggestions(std::string text, std::string_view locale) {
  auto hints = worktree_manager::WorktreeManager::worktree_error_suggestions(text, locale);
  if (hints.empty()) return text;
  return fmt::format("{}\n\n{}", text, fmt::join(hints, "\n"));
}

// Each repository once, known, and holding its target branch (local or
// remote-tracking, as the worktree's branch is made from it).
std::expected<std::optional<std::string>, TaskStartError> check_repositories(const db::Pool& pool,
                                                                             const std::vector<RepoInput>& repos,
                                                                             std::string_view locale) {
  std::optional<std::string> agent_working_dir;
  std::set<utils::Uuid> seen;
  for (const auto& input : repos) {
    // insert() tells in `second` whether the id was new, so a repeated repository is refused
    // before it is looked up again.
    if (!seen.insert(input.repo_id).second)
      return std::unexpected(
          TaskStartError::BadRequest{fmt::format("Repository {} is listed more than once", input.repo_id.to_string())});
    auto repo = Repo::find_by_id(pool, input.repo_id);
    // The result has two layers: the outer one fails on a database error, the inner one is empty
    // when no such row exists. They are tested in that order, as the inner one can be read only
    // after the outer succeeded.
    if (!repo) return std::unexpected(repo.error());
    if (!*repo) return std::unexpected(TaskStartError::RepoNotFound{});
    if (auto found = git::GitService().find_branch_type((*repo)->path, input.target_branch); !found)
      return std::unexpected(TaskStartError::WorktreeCreation{with_suggestions(found.error().to_string(), locale)});
    // A single repository gives the agent a directory to work in: name "app" with default
    // directory "web" makes "app/web". With several repositories it stays unset.
    if (repos.size() == 1) {
      std::filesystem::path dir((*repo)->name);
      if ((*repo)->default_working_dir) dir /= *(*repo)->default_working_dir;
      agent_working_dir = dir.string();
    }
  }
  return agent_working_dir;
}

// The order of the checks decides which error is reported when several apply: branch names,
// project, repositories, then the executor profile.
std::expected<WorkspacePlan, TaskStartError> plan_workspace(const db::Pool& pool, const utils::Uuid& project_id,
                                                            const std::vector<RepoInput>& repos,
                                                            const executors::ExecutorProfileId& profile,
                                                            std::string_view locale) {
  // Runs before check_repositories() hands the names to git, and for general projects as well,
  // whose repositories are not looked at otherwise.
  for (const auto& r : repos)
    if (auto checked = git::check_branch_argument(r.target_branch); !checked)
      return std::unexpected(TaskStartError::BadRequest{checked.error()});
  auto project = Project::find_by_id(pool, project_id);
  if (!project) return std::unexpected(project.error());
  if (!*project) return std::unexpected(TaskStartError::ProjectNotFound{});
  WorkspacePlan plan;
  plan.general = (*project)->project_type == "general";
  if (!plan.general) {
    // An empty list is an error only here; a general project passes without repositories.
    if (repos.empty()) return std::unexpected(TaskStartError::BadRequest{std::string(kRepositoryRequired)});
    auto dir = check_repositories(pool, repos, locale);
    if (!dir) return std::unexpected(std::move(dir.error()));
    plan.agent_working_dir = std::move(*dir);
  }
  if (!executors::ExecutorConfigs::get_cached().get_coding_agent(profile)) {
    const auto unknown = executors::ExecutorError::unknown_executor_type(executors::to_string(profile));
    return std::unexpected(TaskStartError::BadRequest{unknown.to_string()});
  }
  return plan;
}

// The workspace row and, unless general, its repository rows: all or nothing.
std::expected<Workspace, DbError> insert_workspace(const db::Pool& pool, const CreateWorkspace& data,
                                                   const utils::Uuid& id, const utils::Uuid& task_id, bool general,
                                                   const std::vector<RepoInput>& repos) {
  // Each early return below leaves before commit(), so a workspace is not stored without its
  // repository rows.
  auto tx = db::Transaction::begin(pool);
  if (!tx) return std::unexpected(tx.error());
  auto workspace = Workspace::create(*tx, data, id, task_id);
  if (!workspace) return workspace;
  if (!general) {
    std::vector<CreateWorkspaceRepo> rows;
    rows.reserve(repos.size());
    for (const auto& r : repos) rows.push_back({r.repo_id, r.target_branch, "active"});
    // The rows can refer to the workspace by `id` because the caller chose it beforehand.
    if (auto created = WorkspaceRepo::create_many(*tx, id, rows); !created) return std::unexpected(created.error());
  }
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  return workspace;
}

}  // namespace

// A database error keeps its own kind, so to_string() still labels it as one; every other
// workspace error becomes a bad request carrying its text.
TaskStartError TaskStartError::from(WorkspaceError e) {
  if (auto* db = std::get_if<DbError>(&e.value)) return *db;
  return BadRequest{e.to_string()};
}

std::string TaskStartError::to_string() const {
  return std::visit(Overload{
                        [](const DbError& e) { return "Database error: " + e.to_string(); },
                        [](const BadRequest& e) { return "Bad request: " + e.text; },
                        [](const WorktreeCreation& e) { return "Worktree creation error: " + e.text; },
                        [](const ProjectNotFound&) { return std::string("Project not found"); },
                        [](const RepoNotFound&) { return std::string("Repository not found"); },
                    },
                    value);
}

awaitable<std::expected<WorkspacePlan, TaskStartError>> check_start(
    std::shared_ptr<container::ContainerService> containers, utils::Uuid project_id, std::vector<RepoInput> repos,
    executors::ExecutorProfileId profile) {
  // The lambda below works on references to this coroutine's parameters and locals, which live in
  // its frame while it waits. Holding `containers` by value keeps the service alive for as long.
  const db::Pool& pool = containers->db().pool();
  const std::string locale = hint_locale(*containers);
  auto planning = utils::run_blocking([&] { return plan_workspace(pool, project_id, repos, profile, locale); });
  auto plan = co_await std::move(planning);
  co_return plan;
}

awaitable<std::expected<Workspace, TaskStartError>> prepare_workspace(
    std::shared_ptr<container::ContainerService> containers, Task task, std::vector<RepoInput> repos,
    WorkspacePlan plan) {
  const db::Pool& pool = containers->db().pool();

  // Made here and not at the insert, because the branch name is derived from it before the row
  // exists and the cleanup below needs it too.
  const auto id = utils::Uuid::new_v4();
  std::string branch;
  if (plan.general) {
    // A general project has no repository to branch from, so this is a placeholder, told apart
    // from others by the shortened id.
    branch = "no-branch-" + utils::short_uuid(id);
  } else {
    auto naming = containers->git_branch_from_workspace(id, task.title);
    branch = co_await std::move(naming);
  }
  const CreateWorkspace data{std::move(branch), plan.agent_working_dir};
  auto inserting = utils::run_blocking([&] { return insert_workspace(pool, data, id, task.id, plan.general, repos); });
  auto workspace = co_await std::move(inserting);
  if (!workspace) co_return std::unexpected(std::move(workspace.error()));
  // General projects end here with a stored workspace and no container.
  if (plan.general) co_return std::move(*workspace);

  auto creating = containers->create_workspace_container(*workspace);
  auto created = co_await std::move(creating);
  if (!created) {
    // The rows were committed before the container was attempted, so no transaction can undo them
    // and the workspace has to be deleted explicitly.
    auto deleting = utils::run_blocking([&] { return Workspace::delete_(pool, id); });
    co_await std::move(deleting);  // the row may be gone already; either way none is left
    co_return std::unexpected(
        TaskStartError::WorktreeCreation{with_suggestions(created.error().to_string(), hint_locale(*containers))});
  }
  co_return std::move(*workspace);
}

void log_start_failure(const Workspace& workspace, const std::string& error) {
  spdlog::error("Failed to start workspace {}: {}", workspace.id.to_string(), error);
}

namespace {

// Takes everything by value, since it runs on after spawn_start() has returned and the caller's
// objects may be gone.
awaitable<void> run_start(std::shared_ptr<container::ContainerService> containers, Workspace workspace,
                          executors::ExecutorProfileId profile, StartReporting reporting) {
  auto starting = containers->start_workspace_post_create(workspace, std::move(profile));
  auto started = co_await std::move(starting);
  // Stays empty on success; finish() below learns the outcome from it.
  std::optional<std::string> failure;
  if (!started) {
    failure = started.error().to_string();
    reporting.log_failure(workspace, *failure);
    // The lambda reads `failure` by reference, so the text may be moved away only after this has
    // been awaited, as happens at finish().
    auto recording =
        utils::run_blocking([&] { return Workspace::mark_setup_failed(containers->db().pool(), workspace.id, *failure); });
    auto recorded = co_await std::move(recording);
    if (!recorded)
      spdlog::error("Failed to record setup failure for workspace {}: {}", workspace.id.to_string(),
                    recorded.error().to_string());
  }
  // Reached on success and failure alike, even if recording the failure did not work. It comes
  // last, so the attempt to mark the workspace is over by the time the callback runs.
  auto finishing = reporting.finish(std::move(failure));
  co_await std::move(finishing);
}

}  // namespace

// Returns without waiting for the agent's start; the caller learns how it went through
// `reporting`.
void spawn_start(utils::TaskGroup& tasks, const utils::Executor& executor,
                 std::shared_ptr<container::ContainerService> containers, Workspace workspace,
                 executors::ExecutorProfileId profile, StartReporting reporting) {
  tasks.spawn(executor, run_start(std::move(containers), std::move(workspace), std::move(profile), std::move(reporting)),
              "attempt start");
}

}  // namespace zq::services::task_starter
