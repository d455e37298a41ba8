// Repositories: the record of table `repos` with its per-repository scripts and
// settings, the settings update body, RepoError and the repository queries.
// Records are plain values; the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/json/record.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

// The columns of a Repo row in field order, for every statement that returns one.
#define ZQ_REPO_COLUMNS                                                                                   \
  "id, path, name, display_name, setup_script, cleanup_script, archive_script, copy_files,"              \
  " parallel_setup_script, dev_server_script, default_target_branch, default_working_dir, created_at," \
  " updated_at"

namespace zq::db::models {

// Settings update: each key absent (keep), null (clear: NULL, "" for the
// display name, false for the flag) or a value (set).
struct UpdateRepo {
  utils::json::TriState<std::string> display_name;
  utils::json::TriState<std::string> setup_script;
  utils::json::TriState<std::string> cleanup_script;
  utils::json::TriState<std::string> archive_script;
  utils::json::TriState<std::string> copy_files;
  utils::json::TriState<bool> parallel_setup_script;
  utils::json::TriState<std::string> dev_server_script;
  utils::json::TriState<std::string> default_target_branch;
  utils::json::TriState<std::string> default_working_dir;
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(UpdateRepo, (),
                      (display_name, setup_script, cleanup_script, archive_script, copy_files,
                       parallel_setup_script, dev_server_script, default_target_branch, default_working_dir))

class RepoError {
 public:
  enum class Kind { Database, NotFound };
  static RepoError database(DbError error) { return RepoError(std::move(error)); }
  static RepoError not_found() { return RepoError(std::nullopt); }

  Kind kind() const { return db_ ? Kind::Database : Kind::NotFound; }
  const std::optional<DbError>& db_error() const { return db_; }
  // "Repository not found", or the database error's text.
  std::string message() const { return db_ ? db_->message() : "Repository not found"; }

 private:
  explicit RepoError(std::optional<DbError> db) : db_(std::move(db)) {}
  std::optional<DbError> db_;
};

struct Repo {
  utils::Uuid id;
  std::string path;
  std::string name;  // the path's last component; the directory name inside workspaces
  std::string display_name;
  std::optional<std::string> setup_script;
  std::optional<std::string> cleanup_script;
  std::optional<std::string> archive_script;
  std::optional<std::string> copy_files;  // comma-separated paths copied into new worktrees
  bool parallel_setup_script = false;
  std::optional<std::string> dev_server_script;
  std::optional<std::string> default_target_branch;
  std::optional<std::string> default_working_dir;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  // The name a registered path gets: its last component (a trailing separator
  // ignored, invalid UTF-8 replaced), or `id` as text when it has none.
  static std::string name_for_path(const std::filesystem::path& path, const utils::Uuid& id);

  static std::expected<std::optional<Repo>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  // In the order asked for; unknown ids are skipped.
  static std::expected<std::vector<Repo>, DbError> find_by_ids(Executor ex, const std::vector<utils::Uuid>& ids);
  // One row per path: a registered path gives back its row unchanged.
  static std::expected<Repo, DbError> find_or_create(Executor ex, const std::filesystem::path& path,
                                                    const std::string& display_name);
  // By display name.
  static std::expected<std::vector<Repo>, DbError> list_all(Executor ex);
  // Latest workspace use first; never-used repositories last; then by display name.
  static std::expected<std::vector<Repo>, DbError> list_by_recent_workspace_usage(Executor ex);
  static std::expected<Repo, RepoError> update(Executor ex, const utils::Uuid& id, const UpdateRepo& data);
  // Removes repositories that no project and no workspace links; returns how many.
  static std::expected<std::int64_t, DbError> delete_orphaned(Executor ex);
  // Repositories still carrying the placeholder name an old schema migration left.
  static std::expected<std::vector<Repo>, DbError> list_needing_name_fix(Executor ex);
  static std::expected<void, DbError> update_name(Executor ex, const utils::Uuid& id, const std::string& name,
                                                  const std::string& display_name);
};
BOOST_DESCRIBE_STRUCT(Repo, (),
                      (id, path, name, display_name, setup_script, cleanup_script, archive_script, copy_files,
                       parallel_setup_script, dev_server_script, default_target_branch, default_working_dir,
                       created_at, updated_at))

}  // namespace zq::db::models
