/*
 * Runs the SQL behind the link rows that tie a repository to a workspace, and hands results back
 * as typed records or a DbError. The create_many form that takes a pool owns a transaction and
 * passes the inserting on to the form that takes a Transaction; the remaining queries run one
 * statement each on the caller's Executor. Views that return repositories filter through
 * workspace_repos but select from repos. Updates stamp updated_at in the same statement, so a
 * change and its time cannot drift apart.
 */
#include "db/models/workspace_repo.h"

#include "db/query.h"
#include "db/transaction.h"
#include "utils/json/record.h"

namespace zq::db::models {

using utils::Uuid;

// The prefix is joined to each name by literal concatenation, so p must be a string literal: ""
// gives bare names, "wr." would give wr.id and so on. The names follow the members described for
// WorkspaceRepo, in the same order; change both together.
#define ZQ_WORKSPACE_REPO_FIELDS(p) \
  p "id, " p "workspace_id, " p "repo_id, " p "target_branch, " p "worktree_status, " p "created_at, " p "updated_at"

// Compares exact bytes and cannot fail, so "Reference" or an empty text comes back as active and
// the caller gets no sign that the text was unknown.
WorktreeStatus worktree_status_from_text(std::string_view text) {
  return text == "reference" ? WorktreeStatus::reference : WorktreeStatus::active;
}

std::expected<std::vector<WorkspaceRepo>, DbError> WorkspaceRepo::create_many(
    const Pool& pool, const Uuid& workspace_id, const std::vector<CreateWorkspaceRepo>& items) {
  auto tx = Transaction::begin(pool);
  if (!tx) return std::unexpected(tx.error());
  auto rows = create_many(*tx, workspace_id, items);
  // Leaving before the commit drops the rows already inserted ahead of the failing one.
  if (!rows) return rows;
  // A commit can fail too, so the rows are handed out only once it has succeeded.
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  return rows;
}

// Inserts item by item, so the result has the order of the input. An empty list runs no statement
// and gives an empty vector.
std::expected<std::vector<WorkspaceRepo>, DbError> WorkspaceRepo::create_many(
    Transaction& tx, const Uuid& workspace_id, const std::vector<CreateWorkspaceRepo>& items) {
  std::vector<WorkspaceRepo> out;
  out.reserve(items.size());
  for (const auto& item : items) {
    // RETURNING brings back the stored row, including created_at and updated_at, which the INSERT
    // leaves to the database, without a second query.
    auto row = fetch_one<WorkspaceRepo>(tx,
                                        "INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch,"
                                        " worktree_status) VALUES (?, ?, ?, ?, ?)"
                                        " RETURNING " ZQ_WORKSPACE_REPO_FIELDS(""),
                                        Uuid::new_v4(), workspace_id, item.repo_id, item.target_branch,
                                        item.worktree_status.value_or("active"));
    // The first failure ends the loop, but earlier inserts are still pending in tx. A caller that
    // wants all or nothing must not commit after an error.
    if (!row) return std::unexpected(row.error());
    out.push_back(std::move(*row));
  }
  return out;
}

// Has no ORDER BY, so callers must not rely on the order of the rows.
std::expected<std::vector<WorkspaceRepo>, DbError> WorkspaceRepo::find_by_workspace_id(Executor ex,
                                                                                       const Uuid& workspace_id) {
  return fetch_all<WorkspaceRepo>(
      ex, "SELECT " ZQ_WORKSPACE_REPO_FIELDS("") " FROM workspace_repos WHERE workspace_id = ?", workspace_id);
}

// A missing link is a success holding nullopt; only a failed query gives a DbError.
std::expected<std::optional<WorkspaceRepo>, DbError> WorkspaceRepo::find_by_workspace_and_repo_id(
    Executor ex, const Uuid& workspace_id, const Uuid& repo_id) {
  return fetch_optional<WorkspaceRepo>(
      ex, "SELECT " ZQ_WORKSPACE_REPO_FIELDS("") " FROM workspace_repos WHERE workspace_id = ? AND repo_id = ?",
      workspace_id, repo_id);
}

// The IN subquery keeps repos as the sole outer table. With a join, the unqualified id, created_at
// and updated_at would be ambiguous, as workspace_repos has them too.
std::expected<std::vector<Repo>, DbError> WorkspaceRepo::find_repos_for_workspace(Executor ex,
                                                                                  const Uuid& workspace_id) {
  return fetch_all<Repo>(ex,
                         "SELECT " ZQ_REPO_COLUMNS
                         " FROM repos"
                         " WHERE id IN (SELECT repo_id FROM workspace_repos WHERE workspace_id = ?)"
                         " ORDER BY display_name ASC",
                         workspace_id);
}

// The filter compares the stored text, so the literal must stay equal to what
// update_worktree_status writes for active.
std::expected<std::vector<Repo>, DbError> WorkspaceRepo::find_active_repos_for_workspace(Executor ex,
                                                                                         const Uuid& workspace_id) {
  return fetch_all<Repo>(ex,
                         "SELECT " ZQ_REPO_COLUMNS
                         " FROM repos"
                         " WHERE id IN (SELECT repo_id FROM workspace_repos"
                         "              WHERE workspace_id = ? AND worktree_status = 'active')"
                         " ORDER BY display_name ASC",
                         workspace_id);
}

// The inner SELECT joins the tables and exposes r.* with just two link columns. The outer one can
// then use the unqualified repository columns without a clash over id or the timestamps.
std::expected<std::vector<RepoWithTargetBranch>, DbError> WorkspaceRepo::find_repos_with_target_branch_for_workspace(
    Executor ex, const Uuid& workspace_id) {
  return fetch_all<RepoWithTargetBranch>(ex,
                                         "SELECT " ZQ_REPO_COLUMNS
                                         ", target_branch, worktree_status FROM ("
                                         "  SELECT r.*, wr.target_branch, wr.worktree_status FROM repos r"
                                         "  JOIN workspace_repos wr ON r.id = wr.repo_id WHERE wr.workspace_id = ?)"
                                         " ORDER BY display_name ASC",
                                         workspace_id);
}

// IN tests each repository once, so one linked by three workspaces of the task still gives a
// single row without DISTINCT.
std::expected<std::vector<Repo>, DbError> WorkspaceRepo::find_unique_repos_for_task(Executor ex, const Uuid& task_id) {
  return fetch_all<Repo>(ex,
                         "SELECT " ZQ_REPO_COLUMNS
                         " FROM repos"
                         " WHERE id IN (SELECT wr.repo_id FROM workspace_repos wr"
                         "              JOIN workspaces w ON wr.workspace_id = w.id WHERE w.task_id = ?)"
                         " ORDER BY display_name ASC",
                         task_id);
}

std::expected<std::vector<RepoWithCopyFiles>, DbError> WorkspaceRepo::find_repos_with_copy_files(
    Executor ex, const Uuid& workspace_id) {
  return fetch_all<RepoWithCopyFiles>(
      ex,
      "SELECT r.id, r.path, r.name, r.copy_files FROM repos r JOIN workspace_repos wr ON r.id = wr.repo_id"
      " WHERE wr.workspace_id = ?",
      workspace_id);
}

// Success does not prove that a row matched: with no such link nothing changes and no error is
// returned.
std::expected<void, DbError> WorkspaceRepo::update_target_branch(Executor ex, const Uuid& workspace_id,
                                                                 const Uuid& repo_id, std::string_view branch) {
  return execute_void(ex,
                      "UPDATE workspace_repos SET target_branch = ?, updated_at = datetime('now')"
                      " WHERE workspace_id = ? AND repo_id = ?",
                      branch, workspace_id, repo_id);
}

// Reaches one level down, to workspaces of tasks whose parent is this workspace, not to their own
// children. Rows on another branch keep it, so repeating the same call changes 0 rows. The new
// branch is bound first because SET precedes WHERE.
std::expected<std::int64_t, DbError> WorkspaceRepo::update_target_branch_for_child_workspaces(
    Executor ex, const Uuid& workspace_id, std::string_view old_branch, std::string_view new_branch) {
  return execute(ex,
                 "UPDATE workspace_repos SET target_branch = ?, updated_at = datetime('now')"
                 " WHERE target_branch = ? AND workspace_id IN ("
                 "   SELECT w.id FROM workspaces w JOIN tasks t ON w.task_id = t.id WHERE t.parent_workspace_id = ?)",
                 new_branch, old_branch, workspace_id);
}

std::expected<void, DbError> WorkspaceRepo::update_worktree_status(Executor ex, const Uuid& workspace_id,
                                                                   const Uuid& repo_id, WorktreeStatus status) {
  return execute_void(ex,
                      "UPDATE workspace_repos SET worktree_status = ?, updated_at = datetime('now')"
                      " WHERE workspace_id = ? AND repo_id = ?",
                      utils::json::enum_to_text(status), workspace_id, repo_id);
}

// Uses the workspace's updated_at, not the link's. As text, "2026-03-01T10:00" sorts above
// "2026-03-01 15:00" because T is greater than a space; julianday makes 15:00 the later one. No
// match gives nullopt.
std::expected<std::optional<std::string>, DbError> WorkspaceRepo::find_active_container_ref_for_repo(
    Executor ex, const Uuid& repo_id) {
  // Workspace update times come in both stored forms: order by instant.
  return fetch_optional<std::string>(ex,
                                     "SELECT w.container_ref FROM workspace_repos wr"
                                     " JOIN workspaces w ON w.id = wr.workspace_id"
                                     " WHERE wr.repo_id = ? AND wr.worktree_status = 'active'"
                                     " AND w.container_ref IS NOT NULL AND w.archived = 0"
                                     " ORDER BY julianday(w.updated_at) DESC LIMIT 1",
                                     repo_id);
}

}  // namespace zq::db::models
