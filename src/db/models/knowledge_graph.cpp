/*
 * Stores, reads and clears file summaries, module summaries and keywords, and counts them per
 * workspace. workspace_dir is part of each conflict key and each filter, so the same path can
 * exist in two workspaces without clashing. Upserts replace a row in place, and the summary
 * upserts stamp the time in SQL. Single statements run on the caller's executor, while the keyword
 * batch opens its own transaction on the pool. The three tables are cleared separately, so
 * emptying a workspace takes all three deletes.
 */
#include "db/models/knowledge_graph.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"

namespace zq::db::models {

// The order follows the fields described for the matching record, as in the two lists below; a new
// column goes in both places.
#define KG_FILE_SUMMARY_COLUMNS \
  "file_path, workspace_dir, summary, keywords, role, code_skeleton_hash, llm_model, generated_at"
#define KG_MODULE_SUMMARY_COLUMNS \
  "module_id, workspace_dir, summary, keywords, core_files, api_summary, dependency_summary, generated_at"
#define KG_KEYWORD_COLUMNS "id, workspace_dir, keyword, target_type, target_id, relevance"

// The key is workspace and path: a second write of a.rs in the same workspace overwrites its
// summary, keywords, role, hash, model and time, and there is still one row. excluded is the row
// the insert tried to add, so each value is bound once. Columns not named here, such as repo_id,
// keep what they had.
std::expected<void, DbError> KgFileSummary::upsert(Executor ex, const KgFileSummaryUpsert& v) {
  return execute_void(ex,
                      "INSERT INTO kg_file_summaries (file_path, workspace_dir, summary, keywords, role,"
                      " code_skeleton_hash, llm_model, generated_at) VALUES (?, ?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ")"
                      " ON CONFLICT (workspace_dir, file_path) DO UPDATE SET summary = excluded.summary,"
                      " keywords = excluded.keywords, role = excluded.role,"
                      " code_skeleton_hash = excluded.code_skeleton_hash, llm_model = excluded.llm_model,"
                      " generated_at = excluded.generated_at",
                      v.file_path, v.workspace_dir, v.summary, v.keywords, v.role, v.code_skeleton_hash, v.llm_model);
}

std::expected<std::vector<KgFileSummary>, DbError> KgFileSummary::find_by_workspace(Executor ex,
                                                                                    std::string_view workspace) {
  return fetch_all<KgFileSummary>(
      ex, "SELECT " KG_FILE_SUMMARY_COLUMNS " FROM kg_file_summaries WHERE workspace_dir = ? ORDER BY file_path ASC",
      workspace);
}

// Reads just the hash, so a caller can compare it without loading the summary. No value means the
// file has no summary in this workspace; a failed query comes back as the error.
std::expected<std::optional<std::string>, DbError> KgFileSummary::find_skeleton_hash(Executor ex,
                                                                                     std::string_view workspace,
                                                                                     std::string_view file_path) {
  return fetch_optional<std::string>(
      ex, "SELECT code_skeleton_hash FROM kg_file_summaries WHERE workspace_dir = ? AND file_path = ?", workspace,
      file_path);
}

std::expected<std::optional<KgFileSummary>, DbError> KgFileSummary::find(Executor ex, std::string_view workspace,
                                                                         std::string_view file_path) {
  return fetch_optional<KgFileSummary>(
      ex, "SELECT " KG_FILE_SUMMARY_COLUMNS " FROM kg_file_summaries WHERE workspace_dir = ? AND file_path = ?",
      workspace, file_path);
}

// Clears file summaries only; the workspace's module summaries and keywords stay.
std::expected<std::int64_t, DbError> KgFileSummary::delete_by_workspace(Executor ex, std::string_view workspace) {
  return execute(ex, "DELETE FROM kg_file_summaries WHERE workspace_dir = ?", workspace);
}

// Replaces all the values written for a module. An absent api_summary or dependency_summary is
// written as NULL on update too, so leaving one out erases the text stored before. An empty string
// stays an empty string.
std::expected<void, DbError> KgModuleSummary::upsert(Executor ex, const KgModuleSummaryUpsert& v) {
  return execute_void(ex,
                      "INSERT INTO kg_module_summaries (module_id, workspace_dir, summary, keywords, core_files,"
                      " api_summary, dependency_summary, generated_at) VALUES (?, ?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ")"
                      " ON CONFLICT (workspace_dir, module_id) DO UPDATE SET summary = excluded.summary,"
                      " keywords = excluded.keywords, core_files = excluded.core_files,"
                      " api_summary = excluded.api_summary, dependency_summary = excluded.dependency_summary,"
                      " generated_at = excluded.generated_at",
                      v.module_id, v.workspace_dir, v.summary, v.keywords, v.core_files, v.api_summary,
                      v.dependency_summary);
}

std::expected<std::optional<KgModuleSummary>, DbError> KgModuleSummary::find(Executor ex, std::string_view workspace,
                                                                             std::string_view module_id) {
  return fetch_optional<KgModuleSummary>(
      ex, "SELECT " KG_MODULE_SUMMARY_COLUMNS " FROM kg_module_summaries WHERE workspace_dir = ? AND module_id = ?",
      workspace, module_id);
}

std::expected<std::vector<KgModuleSummary>, DbError> KgModuleSummary::find_by_workspace(Executor ex,
                                                                                        std::string_view workspace) {
  return fetch_all<KgModuleSummary>(
      ex,
      "SELECT " KG_MODULE_SUMMARY_COLUMNS " FROM kg_module_summaries WHERE workspace_dir = ? ORDER BY module_id ASC",
      workspace);
}

std::expected<std::int64_t, DbError> KgModuleSummary::delete_by_workspace(Executor ex, std::string_view workspace) {
  return execute(ex, "DELETE FROM kg_module_summaries WHERE workspace_dir = ?", workspace);
}

// Takes the pool instead of an executor because it begins and ends its own transaction. An empty
// list commits with nothing written and returns 0.
std::expected<std::int64_t, DbError> KgKeyword::insert_batch(const Pool& pool,
                                                             const std::vector<KgKeywordInsert>& rows) {
  auto tx = Transaction::begin(pool);
  if (!tx) return std::unexpected(tx.error());
  std::int64_t written = 0;
  for (const auto& r : rows) {
    // The target type is part of the key, so auth for a file and auth for a module are two rows
    // even with the same target id.
    auto done = execute_void(*tx,
                             "INSERT INTO kg_keywords (workspace_dir, keyword, target_type, target_id, relevance)"
                             " VALUES (?, ?, ?, ?, ?) ON CONFLICT (workspace_dir, keyword, target_type, target_id)"
                             " DO UPDATE SET relevance = excluded.relevance",
                             r.workspace_dir, r.keyword, r.target_type, r.target_id, r.relevance);
    if (!done) return std::unexpected(done.error());  // the dropped transaction rolls back
    // Counts entries, not rows: auth, auth, then auth for a module returns 3 and leaves 2 rows.
    ++written;
  }
  // The count goes out only after the commit has succeeded; a failed commit returns its error
  // instead.
  if (auto committed = tx->commit(); !committed) return std::unexpected(committed.error());
  return written;
}

// insert_batch adds and updates but never removes, so replacing a target's keywords means calling
// this first. Type and id are both needed, as a file and a module may share an id.
std::expected<std::int64_t, DbError> KgKeyword::delete_for_target(Executor ex, std::string_view workspace,
                                                                  std::string_view target_type,
                                                                  std::string_view target_id) {
  return execute(ex, "DELETE FROM kg_keywords WHERE workspace_dir = ? AND target_type = ? AND target_id = ?",
                 workspace, target_type, target_id);
}

std::expected<std::vector<KgKeyword>, DbError> KgKeyword::search(Executor ex, std::string_view workspace,
                                                                 std::string_view text) {
  // The text may match anywhere in the keyword: th becomes %th% and finds auth. Empty text becomes
  // %% and matches every keyword of the workspace, cut to the 20 with the highest relevance.
  const std::string pattern = "%" + std::string(text) + "%";
  return fetch_all<KgKeyword>(ex,
                              "SELECT " KG_KEYWORD_COLUMNS " FROM kg_keywords WHERE workspace_dir = ? AND keyword LIKE ?"
                              " ORDER BY relevance DESC LIMIT 20",
                              workspace, pattern);
}

std::expected<std::int64_t, DbError> KgKeyword::delete_by_workspace(Executor ex, std::string_view workspace) {
  return execute(ex, "DELETE FROM kg_keywords WHERE workspace_dir = ?", workspace);
}

KgStatus KgStatus::for_workspace(Executor ex, std::string_view workspace) {
  // Each statement given to it must have one placeholder, for the workspace. A failed read becomes
  // 0, so a zero does not prove that the table is empty.
  const auto count = [&](std::string_view statement) {
    return fetch_one<std::int64_t>(ex, statement, workspace).value_or(0);
  };
  KgStatus s;
  s.file_summaries_count = count("SELECT count(*) FROM kg_file_summaries WHERE workspace_dir = ?");
  s.module_summaries_count = count("SELECT count(*) FROM kg_module_summaries WHERE workspace_dir = ?");
  s.keywords_count = count("SELECT count(*) FROM kg_keywords WHERE workspace_dir = ?");
  // max gives one row even when nothing matches, and that row holds NULL; hence the optional
  // inside fetch_one. The outer layer is a failed query, the inner one a workspace without file
  // summaries, and both leave last_updated empty. Writes to modules or keywords do not move it.
  auto last = fetch_one<std::optional<std::string>>(
      ex, "SELECT max(generated_at) FROM kg_file_summaries WHERE workspace_dir = ?", workspace);
  if (last) s.last_updated = std::move(*last);
  return s;
}

}  // namespace zq::db::models
