// Merge, push and force-push of one repository of a workspace.
#include "db/models/merge.h"
#include "db/models/task.h"
#include "git/service/git_service.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/git_errors.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/merge_message.h"
#include "server/routes/task_attempts/repo_lookup.h"
#include "server/routes/task_attempts/requests.h"
#include "services/attempts/container/container_service.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

using namespace db::models;
using Kind = git::GitServiceError::Kind;

namespace {

// Caps the subjects listed in the commit message. A branch with 25 commits lists its newest 20,
// that is 6 to 25.
constexpr std::size_t kMergeSubjects = 20;

// Turns a failed git merge into the refusal the client can act on. The number of commits behind is
// read out of the error's text, so it depends on how the git service words that message. Kinds
// without a case of their own become merge_failed with the full text.
MergeError merge_error_of(const git::GitServiceError& e, const std::string& task_branch,
                          const std::string& base_branch) {
  switch (e.kind) {
    case Kind::MergeConflicts: return merge_error::MergeConflicts{e.message, e.conflicted_files};
    case Kind::BranchesDiverged:
      return merge_error::BranchesDiverged{e.message, task_branch, base_branch, commits_behind(e.message)};
    // For this kind e.message holds just the branch name, so the readable sentence has to come
    // from to_string().
    case Kind::WorktreeDirty: return merge_error::WorktreeDirty{e.to_string(), e.message};
    default: return MergeError::merge_failed(e.to_string());
  }
}

// What the merge needs before it touches git, or the refusal to answer.
struct MergePlan {
  WorkspaceRepo row;
  Repo repo;
  // When set, the merge must not go on; it is sent as a typed refusal with status 200, unlike an
  // ApiError.
  std::optional<MergeError> refusal;
};

// Separates two outcomes: the unexpected side is a failed lookup, while a refusal is a successful
// plan that says no. It makes synchronous database and git calls, so the caller runs it through
// blocking().
std::expected<MergePlan, ApiError> plan_merge(const db::Pool& pool, const Workspace& workspace,
                                              const utils::Uuid& repo_id) {
  auto found = find_workspace_repo(pool, workspace.id, repo_id);
  if (!found) return std::unexpected(std::move(found.error()));
  MergePlan plan{std::move(found->first), std::move(found->second), std::nullopt};
  auto merges = Merge::find_by_workspace_and_repo_id(pool, workspace.id, repo_id);
  if (!merges) return std::unexpected(ApiError(std::move(merges.error())));
  // Checked before the branch type, so an open pull request is reported even when the target is a
  // remote branch, and git is not asked at all.
  if (has_open_pull_request(*merges)) {
    plan.refusal = MergeError::has_open_pr();
    return plan;
  }
  // A target branch that no longer exists ends here as an ApiError, before a worktree is ensured.
  auto type = kGit.find_branch_type(plan.repo.path, plan.row.target_branch);
  if (!type) return std::unexpected(ApiError(std::move(type.error())));
  if (*type == git::BranchType::Remote) plan.refusal = MergeError::remote_branch();
  return plan;
}

// Shared by both push routes; `force` changes the flag given to git and how a rejection is
// answered. The repository lookup comes first because its name is needed to find the worktree, and
// the worktree must exist before git can push from it.
awaitable<http::Response> push(const AppState& state, http::Request& req, bool force) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<PushTaskAttemptRequest>(req);
  if (!body) co_return std::move(body.error());
  // The lambda refers to locals of this coroutine. They stay alive because the result is awaited
  // before the function moves on; the other blocking calls rely on the same.
  auto finding = blocking([&] { return find_workspace_repo(state.db.pool(), workspace.id, body->repo_id); });
  auto found = co_await std::move(finding);
  if (!found) co_return found.error().into_response();
  auto ensuring = ensure_worktree(state, workspace, found->second.name);
  auto worktree = co_await std::move(ensuring);
  if (!worktree) co_return worktree.error().into_response();

  auto pushing = blocking([&] { return kGit.push_to_remote(*worktree, workspace.branch, force); });
  auto pushed = co_await std::move(pushing);
  if (pushed) co_return ok(utils::Unit{});
  const auto& e = pushed.error();
  // A rejected plain push tells the client that forcing would be needed. With `force` already set
  // that advice would be pointless, so a rejection then goes out as an ApiError like other
  // failures. `e.cli` is tested before it is read.
  if (!force && e.kind == Kind::GitCLI && e.cli && e.cli->kind == git::GitCliError::Kind::PushRejected)
    co_return refused_with(PushError(push_error::ForcePushRequired{}));
  co_return ApiError(e).into_response();
}

}  // namespace

// Plans, ensures the worktree, merges in git and only then records the result. A refusal or a
// failed git merge therefore leaves no direct merge record and no changed task status. Archiving,
// recurrence and analytics follow once the record is stored.
awaitable<http::Response> merge_task_attempt(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<MergeTaskAttemptRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  auto planning = blocking([&] { return plan_merge(pool, workspace, body->repo_id); });
  auto plan = co_await std::move(planning);
  if (!plan) co_return plan.error().into_response();
  if (plan->refusal) co_return refused_with(std::move(*plan->refusal));
  // Refers into `plan`, which must stay unmoved until the last use of `target` in the recording
  // step.
  const std::string& target = plan->row.target_branch;

  auto ensuring = ensure_worktree(state, workspace, plan->repo.name);
  auto worktree = co_await std::move(ensuring);
  if (!worktree) co_return worktree.error().into_response();

  auto loading = blocking([&] { return Task::find_by_id(pool, workspace.task_id); });
  auto task = co_await std::move(loading);
  if (!task) co_return ApiError(std::move(task.error())).into_response();
  if (!*task) co_return ApiError(WorkspaceError(WorkspaceError::TaskNotFound{})).into_response();
  // Kept before the update below overwrites it; the recurrence service is given the transition
  // from this status to done.
  const TaskStatus old_status = (*task)->status;

  auto merging = blocking([&]() -> git::GitResult<std::string> {
    // The message carries the part of the id before its first dash, eight characters of a UUID.
    const std::string id = (*task)->id.to_string();
    // Failing to read the subjects does not stop the merge; the message is then built from an
    // empty list.
    auto subjects = kGit.get_commit_subjects_since_base(plan->repo.path, target, workspace.branch, kMergeSubjects);
    const std::string message = build_merge_commit_message((*task)->title, (*task)->description,
                                                           id.substr(0, id.find('-')),
                                                           subjects.value_or(std::vector<std::string>{}));
    return kGit.merge_changes(plan->repo.path, *worktree, workspace.branch, target, message);
  });
  auto commit = co_await std::move(merging);
  if (!commit) co_return refused_with(merge_error_of(commit.error(), workspace.branch, target));

  // The status moves to done only if the merge record was stored, since an error in the first step
  // returns before the second.
  auto recording = blocking([&]() -> std::expected<void, db::DbError> {
    auto merge = Merge::create_direct(pool, workspace.id, plan->row.repo_id, *commit, target);
    if (!merge) return std::unexpected(std::move(merge.error()));
    return Task::update_status(pool, (*task)->id, TaskStatus::done);
  });
  auto recorded = co_await std::move(recording);
  if (!recorded) co_return ApiError(std::move(recorded.error())).into_response();

  // A pinned workspace stays active. A failed archive is logged and the reply remains a success,
  // because the merge itself is already done and recorded.
  if (!workspace.pinned) {
    auto archiving = state.containers->archive_workspace(workspace.id);
    if (auto archived = co_await std::move(archiving); !archived)
      spdlog::error("Failed to archive workspace {}: {}", workspace.id.to_string(), archived.error().to_string());
  }

  // Read again so that the recurrence service sees the task as updated, not the copy loaded before
  // the merge. If the read fails or the task is gone, this step is skipped.
  auto rereading = blocking([&] { return Task::find_by_id(pool, workspace.task_id); });
  auto done = co_await std::move(rereading);
  if (done && *done) {
    auto next = state.recurrence->maybe_create_next_occurrence(pool, **done, old_status, TaskStatus::done);
    co_await std::move(next);
  }
  state.analytics.track_if_analytics_allowed(
      "task_attempt_merged", {{"task_id", workspace.task_id.to_string()}, {"workspace_id", workspace.id.to_string()}});
  co_return ok(utils::Unit{});
}

awaitable<http::Response> push_task_attempt_branch(const AppState& state, http::Request& req) {
  return push(state, req, false);
}

// Can replace commits on the remote branch that the local branch lacks.
awaitable<http::Response> force_push_task_attempt_branch(const AppState& state, http::Request& req) {
  return push(state, req, true);
}

}  // namespace zq::server::routes::task_attempts
