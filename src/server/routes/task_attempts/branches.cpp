// The branches a workspace works with: one repository's target branch, and
// the workspace branch's name in every repository at once.
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/merge.h"
#include "db/models/workspace_repo.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/git_errors.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/repo_lookup.h"
#include "server/routes/task_attempts/requests.h"
#include "utils/text/text.h"

namespace zq::server::routes::task_attempts {

using namespace db::models;
namespace fs = std::filesystem;

struct ChangeTargetBranchResponse {
  utils::Uuid repo_id;
  std::string new_target_branch;
  std::vector<std::size_t> status;  // [ahead, behind]
};
BOOST_DESCRIBE_STRUCT(ChangeTargetBranchResponse, (), (repo_id, new_target_branch, status))

struct RenameBranchResponse {
  std::string branch;
};
BOOST_DESCRIBE_STRUCT(RenameBranchResponse, (), (branch))

namespace {

// The repositories whose worktree carries the new name, and how to give them
// back the old one.
struct Renamed {
  std::string old_name, new_name;
  // Grows by one entry after each successful rename, so a rollback touches just the worktrees that
  // were really moved.
  std::vector<std::pair<std::string, fs::path>> repos;  // name, worktree

  // Renames from new to old. A failure is logged and the loop goes on, so one stuck worktree does
  // not keep the others on the new name; the caller reports the error that led here.
  void roll_back() const {
    for (const auto& [name, worktree] : repos)
      if (auto back = kGit.rename_local_branch(worktree, new_name, old_name); !back)
        spdlog::error("Failed to rollback branch rename in '{}': {}", name, back.error().to_string());
  }
};

// The git work of a rename in every worktree: the checks, then the renames.
// A refusal is the typed error; an ApiError is a git failure of a check.
using RenameOutcome = std::expected<std::optional<RenameBranchError>, ApiError>;

// Works in two passes: each repository is checked before the first one is renamed, so a name taken
// in the third repository is refused with the first two untouched. The caller owns renamed,
// because it may have to roll back later for a reason of its own.
RenameOutcome rename_in_worktrees(const std::vector<Repo>& repos, const fs::path& dir, Renamed& renamed) {
  for (const auto& repo : repos) {
    // Asked of the source repository, and remote-tracking names count too: "origin/release" is
    // refused if it exists there.
    if (kGit.check_branch_exists(repo.path, renamed.new_name)) return RenameBranchError::branch_already_exists(repo.name);
    auto busy = kGit.is_rebase_in_progress(dir / repo.name);
    if (!busy) return std::unexpected(ApiError(std::move(busy.error())));
    if (*busy) return RenameBranchError::rebase_in_progress(repo.name);
  }
  // A rename can still fail after the checks passed: "feat/x" does not exist as a branch, yet git
  // cannot make it beside a branch "feat".
  for (const auto& repo : repos) {
    auto moved = kGit.rename_local_branch(dir / repo.name, renamed.old_name, renamed.new_name);
    if (!moved) {
      // The failing repository is not in the list yet. With a, b and c, a failure in c puts a and
      // b back.
      renamed.roll_back();
      return RenameBranchError::rename_failed(repo.name, moved.error().to_string());
    }
    renamed.repos.emplace_back(repo.name, dir / repo.name);
  }
  // The empty optional is the success case; a value in it is a refusal.
  return std::nullopt;
}

}  // namespace

awaitable<http::Response> change_target_branch(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<ChangeTargetBranchRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  // Carries a missing branch as an ordinary value, so that it is answered as a refusal and stays
  // apart from the ApiError failures.
  struct Outcome {
    std::optional<std::string> missing_in;  // the repository's name when the branch does not exist
    git::BranchStatus status;
  };
  auto changing = blocking([&]() -> std::expected<Outcome, ApiError> {
    auto repo = find_repo(pool, body->repo_id);
    if (!repo) return std::unexpected(std::move(repo.error()));
    // Tested before the row is written, so an unknown name leaves the stored target as it was.
    if (!kGit.check_branch_exists(repo->path, body->new_target_branch)) return Outcome{repo->name, {}};
    if (auto stored = WorkspaceRepo::update_target_branch(pool, workspace.id, body->repo_id, body->new_target_branch);
        !stored)
      return std::unexpected(ApiError(std::move(stored.error())));
    auto status = kGit.get_branch_status(repo->path, workspace.branch, body->new_target_branch);
    if (!status) return std::unexpected(ApiError(std::move(status.error())));
    return Outcome{std::nullopt, *status};
  });
  auto outcome = co_await std::move(changing);
  if (!outcome) co_return outcome.error().into_response();
  if (outcome->missing_in)
    co_return refused(
        fmt::format("Branch '{}' does not exist in repository '{}'", body->new_target_branch, *outcome->missing_in));
  // Reached after the target is stored and compared; a refused or failed change is not tracked.
  state.analytics.track_if_analytics_allowed(
      "task_attempt_target_branch_changed",
      {{"repo_id", body->repo_id.to_string()}, {"workspace_id", workspace.id.to_string()}});
  co_return ok(ChangeTargetBranchResponse{body->repo_id, body->new_target_branch,
                                          {outcome->status.ahead, outcome->status.behind}});
}

awaitable<http::Response> rename_branch(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<RenameBranchRequest>(req);
  if (!body) co_return std::move(body.error());
  // Trimmed first, so " \t " is refused as empty and not as badly formed. The steps below use the
  // trimmed name, not the one in the body.
  const std::string new_name(utils::trim_whitespace(body->new_branch_name));
  if (new_name.empty()) co_return refused_with(RenameBranchError::empty_branch_name());
  if (!kGit.is_branch_name_valid(new_name)) co_return refused_with(RenameBranchError::invalid_branch_name_format());
  // Answered before the merges are read: the current name succeeds even while a pull request is
  // open. It also keeps the existence check from refusing the workspace's own branch.
  if (new_name == workspace.branch) co_return ok(RenameBranchResponse{new_name});
  const auto& pool = state.db.pool();

  // Yields a refusal, or the number of child rows that were moved to the new name; failures of the
  // database or of a git check are the ApiError.
  auto renaming = blocking([&]() -> std::expected<std::variant<RenameBranchError, std::int64_t>, ApiError> {
    auto merges = Merge::find_by_workspace_id(pool, workspace.id);
    if (!merges) return std::unexpected(ApiError(std::move(merges.error())));
    if (has_open_pull_request(*merges)) return RenameBranchError::open_pull_request();
    auto repos = WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
    if (!repos) return std::unexpected(ApiError(std::move(repos.error())));

    // Lives out here and not in rename_in_worktrees, because a failed database update further down
    // has to undo the renames as well.
    Renamed renamed{workspace.branch, new_name, {}};
    // Without a workspace directory there are no worktrees to rename, and the checks made in them
    // are skipped too; just the rows change.
    if (workspace.container_ref) {
      auto done = rename_in_worktrees(*repos, *workspace.container_ref, renamed);
      if (!done) return std::unexpected(std::move(done.error()));
      // The first star opens the expected, the second the optional refusal inside it.
      if (*done) return std::move(**done);
    }
    // Worktrees on a name the row does not hold would fail every later git action.
    if (auto stored = Workspace::update_branch_name(pool, workspace.id, new_name); !stored) {
      renamed.roll_back();
      return std::unexpected(ApiError(std::move(stored.error())));
    }
    // Takes both names, since a child that targets another branch must keep it: with a rename from
    // "x" to "y", a child on "x" moves to "y" and one on "main" stays.
    auto children = WorkspaceRepo::update_target_branch_for_child_workspaces(pool, workspace.id, workspace.branch,
                                                                             new_name);
    if (!children) return std::unexpected(ApiError(std::move(children.error())));
    if (*children > 0)
      spdlog::info("Updated {} child task attempts to target new branch '{}'", *children, new_name);
    return *children;
  });
  auto renamed = co_await std::move(renaming);
  if (!renamed) co_return renamed.error().into_response();
  if (auto* refusal = std::get_if<RenameBranchError>(&*renamed)) co_return refused_with(std::move(*refusal));
  state.analytics.track_if_analytics_allowed("task_attempt_branch_renamed",
                                             {{"updated_children", std::get<std::int64_t>(*renamed)}});
  co_return ok(RenameBranchResponse{new_name});
}

}  // namespace zq::server::routes::task_attempts
