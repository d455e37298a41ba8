// Versioned, gzip-compressed backups of db.sqlite in the data directory's
// "backups" directory: one per application version, the newest five kept.
// Stateless functions over the directory; safe to call from any thread (two
// concurrent creations may both write a backup, named a millisecond apart).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::db {

struct BackupInfo {
  std::string filename;
  std::string version;  // from the name, or "unknown"
  std::filesystem::file_time_type created;
  std::uint64_t size_bytes = 0;
};

class BackupError {
 public:
  explicit BackupError(std::string detail, bool not_a_backup = false)
      : detail_(std::move(detail)), not_a_backup_(not_a_backup) {}
  std::string to_string() const { return "IO error: " + detail_; }
  // The file read is no intact database backup (not gzip, damaged, or no
  // SQLite database inside), as opposed to a failure to read or write.
  bool not_a_backup() const { return not_a_backup_; }

 private:
  std::string detail_;
  bool not_a_backup_ = false;
};

// Runs a piece of work off the caller's thread (the deployment passes its
// blocking pool); an empty runner runs it at once on the calling thread.
using BackgroundRunner = std::function<void(std::function<void()>)>;

struct DatabaseBackup {
  static constexpr std::size_t kKeptBackups = 5;

  // "db_v" + version + "_backup_" + Unix milliseconds + ".sqlite.gz".
  static std::string backup_file_name(std::string_view version, std::int64_t unix_millis);

  // The newest file (by modification time) whose name begins with
  // "db_v" + version + "_backup_", whatever its extension.
  static std::optional<std::filesystem::path> latest_backup_path_for_version(const std::filesystem::path& dir,
                                                                             std::string_view version);
  static bool has_backup_for_version(const std::filesystem::path& dir, std::string_view version);

  // Every ".gz" file, newest first; a missing directory gives an empty list.
  static std::expected<std::vector<BackupInfo>, BackupError> list_backups(const std::filesystem::path& dir);

  // Keeps the `keep` newest ".gz" files (any name) and removes the rest; a file
  // that cannot be removed is logged and skipped.
  static std::expected<void, BackupError> cleanup_old_backups(const std::filesystem::path& dir, std::size_t keep);

  // Writes the backup of `version` unless one exists (then returns that one),
  // then prunes to five. The copy is a consistent snapshot taken through SQLite,
  // so commits still in the write-ahead log are included.
  static std::expected<std::filesystem::path, BackupError> create_pre_migration_backup(
      const std::filesystem::path& db_path, const std::filesystem::path& dir, std::string_view version);

  // The backup the user asks for: always a new snapshot of the database as it
  // is now (never an older backup of the version), then prunes to five.
  static std::expected<std::filesystem::path, BackupError> create_manual_backup(const std::filesystem::path& db_path,
                                                                                const std::filesystem::path& dir,
                                                                                std::string_view version);

  // Stages the backup's contents to replace the database at the next start:
  // decoded beside the database (0600) and accepted only when it opens as an
  // intact SQLite database, else nothing is staged. The database itself is not
  // touched, since the running pools still write into it and its log.
  static std::expected<void, BackupError> restore_backup(const std::filesystem::path& backup_path,
                                                         const std::filesystem::path& db_path);

  // Where restore_backup leaves the staged database.
  static std::filesystem::path staged_restore_path(const std::filesystem::path& db_path);

  // Start-up, before any connection opens: puts a staged restore in place of
  // the database, its -wal and -shm removed first so that no stale log is
  // replayed onto the restored data. Nothing staged: nothing happens.
  static std::expected<void, BackupError> apply_staged_restore(const std::filesystem::path& db_path);
};

// The whole of `from` as one gzip member (level 6), written to `to` (created 0600).
std::expected<void, BackupError> compress_database(const std::filesystem::path& from, const std::filesystem::path& to);
// The decoded contents of the gzip file `from`, written over `to`; data that is
// not gzip, is damaged, or does not begin with `required_start` fails as no
// backup, the start checked before anything is written.
std::expected<void, BackupError> decompress_database(const std::filesystem::path& from, const std::filesystem::path& to,
                                                     std::string_view required_start = {});

// Start-up check, run before the hooked pool opens and before any migration:
// when the database exists and the running version has no backup in `dir`,
// takes the snapshot now and leaves its compression to `run`. Never fails;
// problems are logged.
void backup_before_migration_if_needed(const std::filesystem::path& db_path, const std::filesystem::path& dir,
                                       std::string_view version, const BackgroundRunner& run);

}  // namespace zq::db
