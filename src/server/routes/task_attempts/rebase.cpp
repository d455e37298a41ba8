// Rebase of one repository of a workspace onto a (possibly new) base, and the
// continue and abort of a conflicted operation in its worktree.
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/workspace_repo.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/git_errors.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/repo_lookup.h"
#include "server/routes/task_attempts/requests.h"

namespace zq::server::routes::task_attempts {

using namespace db::models;

namespace {

// Selects the git call in settle_conflicts; the lookup, the worktree step and the error answers
// are the same for both values.
enum class ConflictStep { resume, abort };

// Continue and abort act on the directory named after any known repository.
awaitable<http::Response> settle_conflicts(const AppState& state, http::Request& req, ConflictStep step) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<RepoActionRequest>(req);
  if (!body) co_return std::move(body.error());
  auto finding = blocking([&] { return find_repo(state.db.pool(), body->repo_id); });
  auto repo = co_await std::move(finding);
  if (!repo) co_return repo.error().into_response();
  auto ensuring = ensure_worktree(state, workspace, repo->name);
  auto worktree = co_await std::move(ensuring);
  if (!worktree) co_return worktree.error().into_response();
  auto settling = blocking([&] {
    // With no rebase in progress the two differ: continue_rebase fails, while abort_conflicts
    // succeeds and so can be repeated.
    return step == ConflictStep::resume ? kGit.continue_rebase(*worktree) : kGit.abort_conflicts(*worktree);
  });
  auto settled = co_await std::move(settling);
  if (!settled) co_return ApiError(std::move(settled.error())).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace

// Runs three awaited steps: look up the repository and store the new target, make sure the
// worktree exists, then rebase. A missing branch, conflicts and a rebase already in progress are
// answered as refusals the client can act on; other failures become an ApiError.
awaitable<http::Response> rebase_task_attempt(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<RebaseTaskAttemptRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  // Carries the first step's results out of the blocking job. A missing new base is a normal value
  // here, not an error, so the handler can name the branch in its refusal.
  struct Retarget {
    Repo repo;
    std::string old_base, new_base;
    bool new_base_exists = false;
  };
  auto retargeting = blocking([&]() -> std::expected<Retarget, ApiError> {
    auto found = find_workspace_repo(pool, workspace.id, body->repo_id);
    if (!found) return std::unexpected(std::move(found.error()));
    // Refers into found->first, which stays intact when the next statement moves found->second
    // away.
    const std::string& target = found->first.target_branch;
    // With a stored target of main and a body naming only develop as new base, old_base is main
    // and new_base is develop. With neither named, both are main and the branch is rebased onto
    // its stored target again.
    Retarget r{std::move(found->second), body->old_base_branch.value_or(target),
               body->new_base_branch.value_or(target)};
    // Checked before the database write, so a name that is no branch leaves the stored target
    // unchanged.
    r.new_base_exists = kGit.check_branch_exists(r.repo.path, r.new_base);
    if (!r.new_base_exists) return r;
    // Kept even when the rebase below fails.
    if (auto stored = WorkspaceRepo::update_target_branch(pool, workspace.id, body->repo_id, r.new_base); !stored)
      return std::unexpected(ApiError(std::move(stored.error())));
    return r;
  });
  auto target = co_await std::move(retargeting);
  if (!target) co_return target.error().into_response();
  if (!target->new_base_exists)
    co_return refused(fmt::format("Branch '{}' does not exist in the repository", target->new_base));

  auto ensuring = ensure_worktree(state, workspace, target->repo.name);
  auto worktree = co_await std::move(ensuring);
  if (!worktree) co_return worktree.error().into_response();
  auto rebasing = blocking([&] {
    return kGit.rebase_branch(target->repo.path, *worktree, target->new_base, target->old_base, workspace.branch);
  });
  auto rebased = co_await std::move(rebasing);
  if (!rebased) {
    // Taken by reference so the branches below can move parts of the error into the response; each
    // of them returns, so a moved-from error is not read again.
    auto& e = rebased.error();
    using Kind = git::GitServiceError::Kind;
    if (e.kind == Kind::MergeConflicts)
      co_return refused_with(GitOperationError(git_operation_error::MergeConflicts{
          e.message, git::ConflictOp::rebase, std::move(e.conflicted_files), target->new_base}));
    // An earlier rebase is still stopped in the worktree; it has to be continued or aborted before
    // a new one can start.
    if (e.kind == Kind::RebaseInProgress) co_return refused_with(GitOperationError(git_operation_error::RebaseInProgress{}));
    // Logged before the error is moved into the response on the next line.
    spdlog::error("Rebase failed for workspace {}: {}", workspace.id.to_string(), e.to_string());
    co_return ApiError(std::move(e)).into_response();
  }
  // Reached only after a completed rebase, so refusals and conflicts are not counted.
  state.analytics.track_if_analytics_allowed(
      "task_attempt_rebased", {{"workspace_id", workspace.id.to_string()}, {"repo_id", body->repo_id.to_string()}});
  co_return ok(utils::Unit{});
}

awaitable<http::Response> continue_rebase_task_attempt(const AppState& state, http::Request& req) {
  // This is a plain function, not a coroutine: it hands back the awaitable of settle_conflicts,
  // which keeps references to state and req, so both must live until it has been awaited.
  return settle_conflicts(state, req, ConflictStep::resume);
}

awaitable<http::Response> abort_conflicts_task_attempt(const AppState& state, http::Request& req) {
  return settle_conflicts(state, req, ConflictStep::abort);
}

}  // namespace zq::server::routes::task_attempts
