// Where the workspace branch stands in each repository of a workspace: ahead
// of and behind its target (and its upstream while a pull request is open),
// and the state of the repository's worktree. Reads only.
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "db/models/merge.h"
#include "db/models/project.h"
#include "db/models/task.h"
#include "db/models/workspace_repo.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/repo_lookup.h"
#include "services/attempts/container/container_service.h"

namespace zq::server::routes::task_attempts {

using namespace db::models;
namespace fs = std::filesystem;

// One repository's answer, its status fields flat beside the repository's.
struct RepoBranchStatus {
  utils::Uuid repo_id;
  std::string repo_name;
  // Set in each status that is returned, as are the commits ahead: a comparison that fails ends in
  // an error and no status at all. A 0 is therefore a real count.
  std::optional<std::size_t> commits_behind;
  std::optional<std::size_t> commits_ahead;
  // Empty when the worktree's counts could not be read, which a client can tell from false, a
  // worktree without uncommitted changes.
  std::optional<bool> has_uncommitted_changes;
  std::optional<std::string> head_oid;
  std::optional<std::size_t> uncommitted_count;
  std::optional<std::size_t> untracked_count;
  std::string target_branch_name;
  // These two stay empty unless the newest merge is an open pull request and the comparison with
  // the upstream succeeds.
  std::optional<std::size_t> remote_commits_behind;
  std::optional<std::size_t> remote_commits_ahead;
  std::vector<Merge> merges;
  bool is_rebase_in_progress = false;
  // Set together with a non-empty conflicted_files; a rebase that is paused without conflicts
  // leaves it empty.
  std::optional<git::ConflictOp> conflict_op;
  std::vector<std::string> conflicted_files;
  bool is_target_remote = false;
};
// The JSON keys come out in this order, which a test compares key by key, so a new field has to be
// placed here with care and not just appended to the struct.
BOOST_DESCRIBE_STRUCT(RepoBranchStatus, (),
                      (repo_id, repo_name, commits_behind, commits_ahead, has_uncommitted_changes, head_oid,
                       uncommitted_count, untracked_count, target_branch_name, remote_commits_behind,
                       remote_commits_ahead, merges, is_rebase_in_progress, conflict_op, conflicted_files,
                       is_target_remote))

namespace {

struct RepoBranchInput {
  // The workspace's own checkout, while repo.path is the repository the branches are compared in.
  fs::path worktree;
  Repo repo;
  std::string target_branch;
  std::string branch;         // the workspace's
  std::vector<Merge> merges;  // this repository's, newest first
};

// Looks at the front element alone and so relies on the newest-first order. An open pull request
// below a newer merged one gives false, and so does a direct merge in front, where get_if returns
// null.
bool newest_is_open_pull_request(const std::vector<Merge>& merges) {
  if (merges.empty()) return false;
  const auto* pr = std::get_if<PrMerge>(&merges.front().value);
  return pr && pr->pr_info.status == MergeStatus::open;
}

// Only the target comparison fails the repository; an unreadable worktree
// leaves its own fields at their fallbacks.
std::expected<RepoBranchStatus, ApiError> repo_branch_status(RepoBranchInput in) {
  RepoBranchStatus s;
  s.repo_id = in.repo.id;
  s.repo_name = in.repo.name;
  s.target_branch_name = in.target_branch;
  // The reads from here to the change counts drop their errors: each field keeps its default if
  // its own read fails, and the next read is still tried.
  if (auto head = kGit.get_head_info(in.worktree)) s.head_oid = head->oid;
  s.is_rebase_in_progress = kGit.is_rebase_in_progress(in.worktree).value_or(false);
  // The kind of operation is asked for when there are conflicted files. A rebase stopped by an
  // "edit" step thus reports is_rebase_in_progress true beside a null conflict_op.
  if (auto files = kGit.get_conflicted_files(in.worktree); files && !files->empty()) {
    s.conflict_op = kGit.detect_conflict_op(in.worktree);
    s.conflicted_files = std::move(*files);
  }
  if (auto counts = kGit.get_worktree_change_counts(in.worktree)) {
    s.uncommitted_count = counts->first;
    s.untracked_count = counts->second;
    // Untracked files do not count here: two new files and no edited one give counts 0 and 2,
    // hence false.
    s.has_uncommitted_changes = counts->first > 0;
  }

  const fs::path& repo = in.repo.path;
  // The kind of the target decides which comparison runs. A target that is not found fails here,
  // before any counting.
  auto type = kGit.find_branch_type(repo, in.target_branch);
  if (!type) return std::unexpected(ApiError(std::move(type.error())));
  s.is_target_remote = *type == git::BranchType::Remote;
  // A target such as "origin/release" goes through the remote comparison, which the tests expect
  // to see commits pushed since the last fetch; "main" takes the local one.
  auto status = s.is_target_remote ? kGit.get_remote_branch_status(repo, in.branch, in.target_branch)
                                   : kGit.get_branch_status(repo, in.branch, in.target_branch);
  if (!status) return std::unexpected(ApiError(std::move(status.error())));
  s.commits_ahead = status->ahead;
  s.commits_behind = status->behind;

  if (newest_is_open_pull_request(in.merges)) {
    // With nullopt instead of a target name, the comparison is against the branch's own upstream.
    // A branch without one gives an error, which is dropped so that the repository still answers.
    if (auto upstream = kGit.get_remote_branch_status(repo, in.branch, std::nullopt)) {
      s.remote_commits_ahead = upstream->ahead;
      s.remote_commits_behind = upstream->behind;
    }
  }
  // Moved last because the pull request test above still reads in.merges.
  s.merges = std::move(in.merges);
  return s;
}

// What the route reads before it touches the workspace directory; nothing
// for a project without repositories.
struct StatusRecords {
  std::vector<Repo> repos;  // by display name
  std::map<utils::Uuid, WorkspaceRepo> links;
  std::map<utils::Uuid, std::vector<Merge>> merges;
};

// Three results: an error, nullopt for a "general" project, or the records. A missing task or
// project row is an error and not an empty answer.
std::expected<std::optional<StatusRecords>, db::DbError> read_status_records(const db::Pool& pool,
                                                                             const Workspace& workspace) {
  auto task = Task::find_by_id(pool, workspace.task_id);
  if (!task) return std::unexpected(std::move(task.error()));
  if (!*task) return std::unexpected(db::DbError::row_not_found());
  auto project = Project::find_by_id(pool, (*task)->project_id);
  if (!project) return std::unexpected(std::move(project.error()));
  if (!*project) return std::unexpected(db::DbError::row_not_found());
  if ((*project)->project_type == "general") return std::nullopt;

  StatusRecords records;
  auto repos = WorkspaceRepo::find_repos_for_workspace(pool, workspace.id);
  if (!repos) return std::unexpected(std::move(repos.error()));
  records.repos = std::move(*repos);
  auto links = WorkspaceRepo::find_by_workspace_id(pool, workspace.id);
  if (!links) return std::unexpected(std::move(links.error()));
  for (auto& link : *links) records.links.emplace(link.repo_id, std::move(link));
  auto merges = Merge::find_by_workspace_id(pool, workspace.id);
  if (!merges) return std::unexpected(std::move(merges.error()));
  // Appending in query order keeps each repository's merges in the order they were read, which
  // newest_is_open_pull_request depends on. The id is copied out of the variant before the merge
  // is moved.
  for (auto& m : *merges) {
    const auto repo_id = std::visit([](const auto& v) { return v.repo_id; }, m.value);
    records.merges[repo_id].push_back(std::move(m));
  }
  return records;
}

}  // namespace

awaitable<http::Response> get_task_attempt_branch_status(const AppState& state, http::Request& req) {
  // Copied into the coroutine's frame: the reading lambda captures it by reference, and it is
  // needed again after the suspension.
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto reading = blocking([&] { return read_status_records(state.db.pool(), workspace); });
  auto records = co_await std::move(reading);
  if (!records) co_return ApiError(std::move(records.error())).into_response();
  // Answers before the container service is asked, so a general project's directory is not
  // created.
  if (!*records) co_return ok(std::vector<RepoBranchStatus>{});

  // Has to come before the worktree paths are used: a workspace directory that was removed is made
  // again here.
  auto ensuring = state.containers->ensure_container_exists(workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return ApiError(std::move(dir.error())).into_response();

  std::vector<RepoBranchInput> inputs;
  for (auto& repo : (*records)->repos) {
    auto link = (*records)->links.find(repo.id);
    // A repository held only as a reference has no worktree of its own.
    if (link == (*records)->links.end() ||
        worktree_status_from_text(link->second.worktree_status) == WorktreeStatus::reference)
      continue;
    // Takes the vector out of the map without copying it. A repository with no merges gives an
    // empty node, turned into an empty vector below.
    auto merges = (*records)->merges.extract(repo.id);
    // Braced initialisers are evaluated left to right, so repo.name is read for the path before
    // repo is moved from. Reordering the fields of RepoBranchInput could break that.
    inputs.push_back({fs::path(*dir) / repo.name, std::move(repo), link->second.target_branch, workspace.branch,
                      merges ? std::move(merges.mapped()) : std::vector<Merge>{}});
  }

  // Every repository is computed; the first failure in repository order answers.
  auto computing = blocking([&] {
    std::vector<std::expected<RepoBranchStatus, ApiError>> out;
    for (auto& in : inputs) out.push_back(repo_branch_status(std::move(in)));
    return out;
  });
  auto results = co_await std::move(computing);
  std::vector<RepoBranchStatus> statuses;
  // One failure replaces the whole list; statuses already gathered from earlier repositories are
  // dropped.
  for (auto& r : results) {
    if (!r) co_return r.error().into_response();
    statuses.push_back(std::move(*r));
  }
  co_return ok(std::move(statuses));
}

}  // namespace zq::server::routes::task_attempts
