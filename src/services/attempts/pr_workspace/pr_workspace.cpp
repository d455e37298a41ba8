/*
 * Turns a pull request into a task whose workspace has the head branch checked out. The steps run
 * strictly in turn: find the repository, its project and its remote, write the rows, build the
 * worktree on a temporary branch, let gh switch it to the head branch, record the result and, when
 * asked, start the set-up scripts. Database, git and gh work goes through run_blocking and is
 * awaited before the next step, which is why its lambdas may capture the coroutine's locals by
 * reference. If gh fails, the rows are deleted before the error is returned, and the files are
 * removed in the background.
 */
#include "services/attempts/pr_workspace/pr_workspace.h"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <filesystem>

#include "db/models/merge.h"
#include "db/models/project_repo.h"
#include "db/models/workspace_repo.h"
#include "git/cli/git_cli.h"
#include "services/attempts/git_host/github/gh_cli.h"
#include "utils/async/runtime.h"

namespace zq::services::pr_workspace {

namespace {

namespace fs = std::filesystem;
using namespace db::models;
using boost::asio::awaitable;
using utils::run_blocking;

// Drops the branch the worktree was made on; it is checked out nowhere by now.
void delete_checkout_branch(const fs::path& repo, const std::string& branch) {
  // Git refuses to delete a branch that a worktree has checked out, so each caller first gets the
  // worktree off it, by gh's checkout or by removing the directory. A failure is only logged,
  // since neither caller's result depends on it.
  if (auto deleted = git::GitCli().delete_branch(repo, branch); !deleted)
    spdlog::warn("Failed to delete temporary branch {} in {}: {}", branch, repo.string(), deleted.error().to_string());
}

// Takes everything by value because it runs on after the request that spawned it has returned; the
// shared pointer keeps the container service alive until then.
awaitable<void> remove_workspace_dir(std::shared_ptr<container::ContainerService> containers, utils::Uuid workspace_id,
                                     std::string dir, std::vector<Repo> repos, fs::path repo_path,
                                     std::string checkout_branch) {
  auto removing = containers->cleanup_workspace(dir, std::move(repos));
  if (auto removed = co_await std::move(removing); !removed) {
    spdlog::error("Background cleanup failed for workspace {} at {}: {}", workspace_id.to_string(), dir,
                  removed.error().to_string());
    // With the directory still there, the worktree may still hold the temporary branch, so its
    // deletion is not tried.
    co_return;
  }
  auto deleting = run_blocking([&] { delete_checkout_branch(repo_path, checkout_branch); });
  co_await std::move(deleting);
}

// Takes back what a failed checkout leaves: the task row (its workspace and
// their rows go with it) now, the directory and the worktree's temporary
// branch in the background.
awaitable<void> cleanup_failed_pr_workspace(const db::Pool& pool,
                                            const std::shared_ptr<container::ContainerService>& containers,
                                            utils::TaskGroup& background, Workspace workspace, utils::Uuid task_id,
                                            fs::path repo_path, std::string checkout_branch) {
  // The repositories have to be read before the task is deleted, because the rows that link them
  // to the workspace go with it. If the read fails, the deletion still goes ahead and the removal
  // gets an empty list.
  auto deleting = run_blocking([&] {
    auto repos = WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos)
      spdlog::warn("Failed to find repos for workspace {} during cleanup: {}", workspace.id.to_string(),
                   repos.error().message());
    if (auto deleted = Task::delete_(pool, task_id); !deleted)
      spdlog::warn("Failed to delete task {} during cleanup: {}", task_id.to_string(), deleted.error().message());
    return repos.value_or(std::vector<Repo>{});
  });
  auto repos = co_await std::move(deleting);
  // Without a directory there is nothing to take away on disk, so the background step is skipped.
  // create_workspace_from_pr sets it before either call.
  if (!workspace.container_ref) co_return;
  const auto executor = co_await boost::asio::this_coro::executor;
  // Only started here, not awaited: the caller gets its error once the rows are gone, without
  // waiting for the files.
  background.spawn(executor,
                   remove_workspace_dir(containers, workspace.id, *workspace.container_ref, std::move(repos),
                                        std::move(repo_path), std::move(checkout_branch)),
                   "failed pull-request workspace removal");
}

}  // namespace

// Only `pool` is held by reference across the suspensions; the other arguments live in the
// coroutine itself. An error from the lookup step comes before any row is written, so it leaves
// nothing behind.
awaitable<std::expected<PrWorkspace, PrWorkspaceError>> create_workspace_from_pr(
    const db::Pool& pool, std::shared_ptr<container::ContainerService> containers,
    std::shared_ptr<utils::TaskGroup> background, PullRequestCheckout pr) {
  const git::GitService git;
  struct Source {
    Repo repo;
    utils::Uuid project_id;
    git::GitRemote remote;
  };
  // Has three outcomes: an error when a lookup fails, an empty optional when the repository is in
  // no project, and otherwise the source. The empty one becomes NotInProject below.
  auto locating = run_blocking([&]() -> std::expected<std::optional<Source>, PrWorkspaceError> {
    auto repo = Repo::find_by_id(pool, pr.repo_id);
    if (!repo) return std::unexpected(std::move(repo.error()));
    if (!*repo) return std::unexpected(RepoError::not_found());
    auto projects = ProjectRepo::find_by_repo_id(pool, pr.repo_id);
    if (!projects) return std::unexpected(std::move(projects.error()));
    if (projects->empty()) {
      spdlog::error("Repo {} is not associated with any project", pr.repo_id.to_string());
      return std::nullopt;
    }
    // A remote named by the caller only needs its address looked up; otherwise git's default
    // remote supplies both name and address.
    if (pr.remote_name) {
      auto url = git::GitCli().get_remote_url((*repo)->path, *pr.remote_name);
      if (!url) return std::unexpected(git::GitServiceError::from_cli(std::move(url.error())));
      // A repository in several projects gives the task to the first one listed. The list is known
      // not to be empty here.
      return Source{std::move(**repo), projects->front().project_id, {*pr.remote_name, std::move(*url)}};
    }
    auto remote = git.get_default_remote((*repo)->path);
    if (!remote) return std::unexpected(std::move(remote.error()));
    return Source{std::move(**repo), projects->front().project_id, std::move(*remote)};
  });
  auto located = co_await std::move(locating);
  if (!located) co_return std::unexpected(std::move(located.error()));
  if (!*located) co_return std::unexpected(NotInProject{});
  const Source source = std::move(**located);
  // With remote "origin" and base branch "main" this is "origin/main". It serves as the
  // workspace's first branch, the repository's target branch and the merge's target.
  const std::string target = source.remote.name + "/" + pr.base_branch;

  struct Created {
    Task task;
    Workspace workspace;
  };
  // The workspace is recorded with the target as its branch for now; the head branch replaces it
  // once gh has checked it out.
  auto creating = run_blocking([&]() -> std::expected<Created, PrWorkspaceError> {
    CreateTask task_data;
    task_data.project_id = source.project_id;
    task_data.title = pr.pr_title;
    task_data.description = fmt::format("Created from PR #{}: {}", pr.pr_number, pr.pr_url);
    task_data.status = TaskStatus::inprogress;
    auto task = Task::create(pool, task_data, utils::Uuid::new_v4());
    if (!task) return std::unexpected(std::move(task.error()));
    auto workspace =
        Workspace::create(pool, CreateWorkspace{target, source.repo.name}, utils::Uuid::new_v4(), task->id);
    if (!workspace) return std::unexpected(WorkspaceError(std::move(workspace.error())));
    // Links the repository to the workspace. The cleanup and the set-up step both find the
    // workspace's repositories through such rows.
    auto rows = WorkspaceRepo::create_many(pool, workspace->id, {CreateWorkspaceRepo{pr.repo_id, target, {}}});
    if (!rows) return std::unexpected(std::move(rows.error()));
    return Created{std::move(*task), std::move(*workspace)};
  });
  auto created = co_await std::move(creating);
  if (!created) co_return std::unexpected(std::move(created.error()));
  const Task task = std::move(created->task);
  Workspace workspace = std::move(created->workspace);

  // The worktree starts on a branch of its own: one named like the target
  // ("origin/main") would shadow the remote-tracking ref in the user's
  // repository. gh's checkout then moves the worktree to the head branch.
  auto naming = containers->git_branch_from_workspace(workspace.id, fmt::format("pr {} checkout", pr.pr_number));
  const std::string checkout_branch = co_await std::move(naming);
  // Only this copy carries the temporary branch to the container service; `workspace` keeps the
  // recorded one until the head branch is set near the end.
  Workspace on_checkout_branch = workspace;
  on_checkout_branch.branch = checkout_branch;
  auto ensuring = containers->ensure_container_exists(std::move(on_checkout_branch));
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return std::unexpected(std::move(dir.error()));
  // The object was made before the directory existed, so the path is filled in by hand. The
  // cleanup needs it to know what to remove, and the set-up run gets it with the workspace.
  workspace.container_ref = *dir;
  // The repository's worktree is the subdirectory of the workspace directory that bears the
  // repository's name.
  const fs::path worktree = fs::path(*dir) / source.repo.name;

  // Gets the owner and repository name that the checkout needs from the remote's address. It is
  // the first use of gh here, so a missing gh shows up at this point.
  auto identifying = run_blocking([&] { return git_host::GhCli().get_repo_info(source.remote.url, worktree); });
  auto identity = co_await std::move(identifying);
  if (!identity) {
    const std::string text = git_host::gh_error_text(identity.error());
    spdlog::error("Failed to get repo info for PR checkout (gh CLI may not be installed): {}", text);
    auto cleaning = cleanup_failed_pr_workspace(pool, containers, *background, workspace, task.id, source.repo.path,
                                                checkout_branch);
    // Awaited, so the task and its rows are gone before the caller sees the error; the directory
    // may outlast it for a while.
    co_await std::move(cleaning);
    co_return std::unexpected(BranchFetchFailed{"Failed to get repository info: " + text});
  }
  auto checking_out = run_blocking(
      [&] { return git_host::GhCli().pr_checkout(worktree, identity->owner, identity->repo_name, pr.pr_number); });
  if (auto checked_out = co_await std::move(checking_out); !checked_out) {
    const std::string text = git_host::gh_error_text(checked_out.error());
    spdlog::error("Failed to checkout PR branch: {}", text);
    auto cleaning = cleanup_failed_pr_workspace(pool, containers, *background, workspace, task.id, source.repo.path,
                                                checkout_branch);
    co_await std::move(cleaning);
    co_return std::unexpected(BranchFetchFailed{text});
  }
  // Possible only now that gh has moved the worktree to the head branch and freed the temporary
  // one.
  auto dropping = run_blocking([&] { delete_checkout_branch(source.repo.path, checkout_branch); });
  co_await std::move(dropping);

  // From here on nothing is taken back.
  auto recording = run_blocking([&]() -> std::expected<void, PrWorkspaceError> {
    // For a pull request from "fix-1" into "main", the branch goes from "origin/main" to "fix-1",
    // while the merge below keeps "origin/main" as its target.
    if (auto renamed = Workspace::update_branch_name(pool, workspace.id, pr.head_branch); !renamed)
      return std::unexpected(std::move(renamed.error()));
    // This open row is what makes the pull-request monitor follow the pull request and complete
    // the task once it is merged.
    if (auto merge = Merge::create_pr(pool, workspace.id, pr.repo_id, target, pr.pr_number, pr.pr_url); !merge)
      return std::unexpected(std::move(merge.error()));
    return {};
  });
  if (auto recorded = co_await std::move(recording); !recorded) co_return std::unexpected(std::move(recorded.error()));
  // Brings the object in step with the row, since both the set-up run and the caller get this
  // object.
  workspace.branch = pr.head_branch;

  if (pr.run_setup) {
    auto preparing = run_blocking(
        [&]() -> std::expected<std::optional<std::pair<executors::ExecutorAction, Session>>, PrWorkspaceError> {
          auto repos = WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
          if (!repos) return std::unexpected(std::move(repos.error()));
          auto action = container::ContainerService::setup_actions_for_repos(*repos);
          // With no set-up action there is nothing to run, so it returns before a session is
          // created and the workspace is handed back without one.
          if (!action) return std::nullopt;
          auto session = Session::create(pool, std::nullopt, utils::Uuid::new_v4(), workspace.id);
          if (!session) return std::unexpected(SessionError(std::move(session.error())));
          return std::pair{std::move(*action), std::move(*session)};
        });
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return std::unexpected(std::move(prepared.error()));
    if (*prepared) {
      auto starting = containers->start_execution(workspace, (*prepared)->second, (*prepared)->first,
                                                  ExecutionProcessRunReason::setupscript);
      // A set-up script that cannot be started is only logged: the checkout is complete and
      // recorded, so the caller still gets the workspace. A failure while preparing it, just
      // above, is returned as an error instead.
      if (auto started = co_await std::move(starting); !started)
        spdlog::error("Failed to run setup script: {}", started.error().to_string());
    }
  }
  co_return PrWorkspace{task, std::move(workspace), source.project_id};
}

}  // namespace zq::services::pr_workspace
