/*
 * Reads and writes rows of the repos table and derives the name a new repository gets from its
 * path. Registration is a single insert that falls back to the existing row, while a settings
 * update first reads the row, merges the request into it in memory and then writes the settings
 * back. The link tables project_repos and workspace_repos are only read here, to sort by use and
 * to find repositories nobody links. The executor is passed in by the caller, and no state is kept
 * between calls.
 */
#include "db/models/repo.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "utils/text/text.h"

namespace zq::db::models {

namespace {

std::string lossy_utf8(const std::string& bytes) {
  utils::Utf8ChunkDecoder decoder;
  return decoder.decode(bytes) + decoder.flush();
}

// Absent keeps, null clears, a value sets.
template <class T>
std::optional<T> merged(const utils::json::TriState<T>& given, const std::optional<T>& stored) {
  // A null request value becomes nullopt here and is bound as NULL.
  if (given.is_absent()) return stored;
  return given.as_optional();
}

}  // namespace

// Trailing slashes go first because filename() of a path ending in one is empty: /a/b// becomes
// /a/b and gives b. The size check leaves a lone / in place, which then ends in the id fallback,
// as do . and .. because they name no directory of their own.
std::string Repo::name_for_path(const std::filesystem::path& path, const utils::Uuid& id) {
  std::string text = path.native();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  const std::string last = std::filesystem::path(text).filename().native();
  if (last.empty() || last == "." || last == ".." || last == "/") return id.to_string();
  return lossy_utf8(last);
}

std::expected<std::optional<Repo>, DbError> Repo::find_by_id(Executor ex, const utils::Uuid& id) {
  return fetch_optional<Repo>(ex, "SELECT " ZQ_REPO_COLUMNS " FROM repos WHERE id = ?", id);
}

// Runs one lookup per id, so the result follows the order of ids and a repeated id gives a
// repeated row. The first database error discards what was collected; an empty list runs no query.
std::expected<std::vector<Repo>, DbError> Repo::find_by_ids(Executor ex, const std::vector<utils::Uuid>& ids) {
  std::vector<Repo> out;
  for (const auto& id : ids) {
    auto repo = find_by_id(ex, id);
    if (!repo) return std::unexpected(repo.error());
    if (*repo) out.push_back(std::move(**repo));
  }
  return out;
}

std::expected<Repo, DbError> Repo::find_or_create(Executor ex, const std::filesystem::path& path,
                                                  const std::string& display_name) {
  // Made before the insert because the name may need it as a fallback. On a known path this id is
  // dropped and the stored row keeps its own.
  const auto id = utils::Uuid::new_v4();
  // The no-op update makes RETURNING give back the existing row on a known path.
  return fetch_one<Repo>(ex,
                         "INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, ?, ?)"
                         " ON CONFLICT(path) DO UPDATE SET updated_at = updated_at RETURNING " ZQ_REPO_COLUMNS,
                         id, lossy_utf8(path.native()), name_for_path(path, id), display_name);
}

std::expected<std::vector<Repo>, DbError> Repo::list_all(Executor ex) {
  return fetch_all<Repo>(ex, "SELECT " ZQ_REPO_COLUMNS " FROM repos ORDER BY display_name ASC");
}

// The grouped subquery gives at most one row per repository, so several workspaces do not
// duplicate it. It exposes only repo_id and last_used, which keeps the unqualified column list
// unambiguous. IS NULL sorts as 0 or 1, which puts used repositories before unused ones.
std::expected<std::vector<Repo>, DbError> Repo::list_by_recent_workspace_usage(Executor ex) {
  return fetch_all<Repo>(ex,
                         "SELECT " ZQ_REPO_COLUMNS " FROM repos"
                         " LEFT JOIN (SELECT repo_id, MAX(updated_at) AS last_used FROM workspace_repos"
                         " GROUP BY repo_id) recent ON recent.repo_id = repos.id"
                         " ORDER BY recent.last_used IS NULL, recent.last_used DESC, display_name ASC");
}

// One fixed statement serves any mix of keys: an absent key is written back with the value just
// read. An empty body therefore still moves updated_at.
std::expected<Repo, RepoError> Repo::update(Executor ex, const utils::Uuid& id, const UpdateRepo& data) {
  auto stored = find_by_id(ex, id);
  if (!stored) return std::unexpected(RepoError::database(stored.error()));
  if (!*stored) return std::unexpected(RepoError::not_found());
  const Repo& old = **stored;
  // The display name and the parallel flag are not optional in Repo, so merged does not fit them
  // and null needs a plain value instead.
  const std::string display_name = data.display_name.is_absent() ? old.display_name
                                                                 : data.display_name.as_optional().value_or("");
  const bool parallel = data.parallel_setup_script.is_absent()
                            ? old.parallel_setup_script
                            : data.parallel_setup_script.as_optional().value_or(false);
  auto updated = fetch_one<Repo>(
      ex,
      "UPDATE repos SET display_name = ?, setup_script = ?, cleanup_script = ?, archive_script = ?,"
      " copy_files = ?, parallel_setup_script = ?, dev_server_script = ?, default_target_branch = ?,"
      " default_working_dir = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ? RETURNING " ZQ_REPO_COLUMNS,
      display_name, merged(data.setup_script, old.setup_script), merged(data.cleanup_script, old.cleanup_script),
      merged(data.archive_script, old.archive_script), merged(data.copy_files, old.copy_files), parallel,
      merged(data.dev_server_script, old.dev_server_script),
      merged(data.default_target_branch, old.default_target_branch),
      merged(data.default_working_dir, old.default_working_dir), id);
  if (updated) return std::move(*updated);
  // Deleted between the two statements.
  if (updated.error().kind() == DbErrorKind::RowNotFound) return std::unexpected(RepoError::not_found());
  return std::unexpected(RepoError::database(updated.error()));
}

// Relies on neither link table holding a NULL repo_id: with a NULL in the list, NOT IN is never
// true and nothing would be deleted.
std::expected<std::int64_t, DbError> Repo::delete_orphaned(Executor ex) {
  return execute(ex,
                 "DELETE FROM repos WHERE id NOT IN (SELECT repo_id FROM project_repos)"
                 " AND id NOT IN (SELECT repo_id FROM workspace_repos)");
}

// Looks at name alone; a row whose display_name holds the marker is not listed for that.
std::expected<std::vector<Repo>, DbError> Repo::list_needing_name_fix(Executor ex) {
  return fetch_all<Repo>(ex, "SELECT " ZQ_REPO_COLUMNS " FROM repos WHERE name = '__NEEDS_BACKFILL__'");
}

// The result carries no row count, so an id that matches nothing is not told apart from a repaired
// row.
std::expected<void, DbError> Repo::update_name(Executor ex, const utils::Uuid& id, const std::string& name,
                                               const std::string& display_name) {
  return execute_void(ex, "UPDATE repos SET name = ?, display_name = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      name, display_name, id);
}

}  // namespace zq::db::models
