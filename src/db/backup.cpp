/*
 * Turns the live SQLite database into gzip files and back again. A backup has two halves:
 * start_backup copies the database through SQLite into a hidden snapshot, and finish_backup
 * compresses and syncs that copy, renames it to its listed name and prunes old files. The start-up
 * path may hand the second half to a runner. A restore has two halves as well: restore_backup
 * decodes and checks a file and stages it beside the database, and apply_staged_restore swaps it
 * in, before any connection opens.
 */
#include "db/backup.h"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "db/connection.h"
#include "utils/fs/fd_io.h"

namespace zq::db {

namespace fs = std::filesystem;

namespace {

constexpr const char* kGzipWriteMode = "wb6";  // compression level 6
// 65,536 bytes, small enough that a full buffer fits the unsigned and int counts zlib's read and
// write calls use.
constexpr std::size_t kChunk = 1 << 16;
// Bounds the retries in snapshot_database while other connections hold locks, so a busy database
// delays a backup but cannot hang it.
constexpr auto kSnapshotBusyLimit = std::chrono::seconds(30);

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Takes the error number as an argument because later calls, such as a close, may overwrite errno
// before the message is built.
BackupError os_error(const std::string& what, const fs::path& p, int err) {
  return BackupError(what + " " + quoted(p) + ": " + std::strerror(err));
}

BackupError fs_error(const std::string& what, const fs::path& p, const std::error_code& ec) {
  return BackupError(what + " " + quoted(p) + ": " + ec.message());
}

// The true flag sets not_a_backup(), which lets a caller tell a bad file from a failure to read or
// write.
BackupError not_a_backup(const fs::path& p, const std::string& why) {
  return BackupError("cannot restore " + quoted(p) + ": " + why, true);
}

// The length is given because the header ends in a NUL: 15 visible characters plus that byte make
// 16, and a view built from the pointer alone would stop at 15.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

std::string filename_text(const fs::path& p) { return p.filename().string(); }

// Missing parents are made with the usual mode; the backups directory itself 0700.
std::expected<void, BackupError> ensure_private_dir(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(fs_error("cannot create directory", dir.parent_path(), ec));
  }
  // EEXIST is accepted because another thread may create the directory after the check above. A
  // directory that already exists keeps its mode.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error("cannot create directory", dir, errno));
  return {};
}

// Empties a file left under the same name by an earlier run. The 0600 mode applies only when the
// call creates the file.
int open_private_for_write(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

// A read-only descriptor is enough here, since fsync flushes the file's data whichever descriptor
// wrote it.
std::expected<void, BackupError> sync_file(const fs::path& p) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(os_error("cannot open", p, errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) return std::unexpected(os_error("cannot sync", p, err));
  return {};
}

// For clean-up on paths that already have a result to report: a failed removal is ignored so that
// it cannot replace that result.
void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

// A file whose time cannot be read counts as dating from 1970, so cleanup_old_backups sorts it
// among the oldest.
fs::file_time_type mtime_or_epoch(const fs::directory_entry& e) {
  std::error_code ec;
  auto t = e.last_write_time(ec);
  return ec ? fs::file_time_type(std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point{})) : t;
}

// Cuts out what stands between the two markers: "db_v1.2.3_backup_1700.sqlite.gz" has the mark at
// index 9, so five characters from index 4 give "1.2.3". A name without either marker gives
// "unknown".
std::string version_from_name(std::string_view name) {
  constexpr std::string_view kHead = "db_v";
  constexpr std::string_view kMark = "_backup_";
  if (!name.starts_with(kHead)) return "unknown";
  auto mark = name.find(kMark, kHead.size());
  if (mark == std::string_view::npos) return "unknown";
  return std::string(name.substr(kHead.size(), mark - kHead.size()));
}

// Clamped at zero so that a clock set before 1970 cannot put a minus sign into a file name.
std::int64_t unix_millis_now() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(0, ms.count());
}

// Copies the live database page by page through SQLite, so that commits still
// in the write-ahead log are included and no concurrent checkpoint can tear it.
std::expected<void, BackupError> snapshot_database(const fs::path& db_path, const fs::path& to) {
  sqlite3* src = nullptr;
  // Opened without SQLITE_OPEN_CREATE, so a missing database is an error and not a new empty file
  // that would then be backed up.
  int rc = sqlite3_open_v2(db_path.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = src != nullptr ? sqlite3_errmsg(src) : sqlite3_errstr(rc);
    // SQLite can hand back a handle even when opening fails, and it must still be closed; closing
    // null does nothing.
    sqlite3_close_v2(src);
    return std::unexpected(BackupError("cannot open " + quoted(db_path) + ": " + msg));
  }
  // Declared before the destination, so the source closes last. The backup object is finished by
  // hand further down, while both connections are still open.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> src_guard(src, sqlite3_close_v2);
  auto dst = Connection::open(to);
  if (!dst) return std::unexpected(BackupError("cannot create " + quoted(to) + ": " + dst.error().message()));
  sqlite3_backup* backup = sqlite3_backup_init((*dst)->raw_handle(), "main", src, "main");
  // SQLite records a failed backup_init on the destination connection, which is why the message is
  // read from there and not from the source.
  if (backup == nullptr) {
    return std::unexpected(BackupError("cannot copy " + quoted(db_path) + ": " + (*dst)->last_error().message()));
  }
  const auto deadline = std::chrono::steady_clock::now() + kSnapshotBusyLimit;
  do {
    // -1 asks for all remaining pages in one step, so success arrives as SQLITE_DONE. Busy and
    // locked results are retried every 20 ms until the deadline; other errors end the loop at
    // once.
    rc = sqlite3_backup_step(backup, -1);
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while ((rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && std::chrono::steady_clock::now() < deadline);
  sqlite3_backup_finish(backup);
  // Still holds the last step's result, so running out of time while the database is locked is
  // reported as busy or locked.
  if (rc != SQLITE_DONE) return std::unexpected(BackupError("cannot copy " + quoted(db_path) + ": " + sqlite3_errstr(rc)));
  return {};
}

// Whether `p` is an intact SQLite database: its header, then quick_check.
// Whether the decoded file is an intact database; its header was checked as it was decoded.
std::expected<void, BackupError> check_database_file(const fs::path& p) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  // Takes the handle before the result is looked at, so it is closed on the failure path too.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(db, sqlite3_close_v2);
  std::string verdict;
  if (rc == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr);
    // Only the first row is read: quick_check answers with the single row "ok" for an intact file,
    // and otherwise with descriptions of the damage.
    if (rc == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(stmt, 0);
      if (text != nullptr) verdict = reinterpret_cast<const char*>(text);
    } else if (rc == SQLITE_OK) {
      rc = sqlite3_errcode(db);
    }
    sqlite3_finalize(stmt);
  }
  // The verdict stays empty when opening, preparing or stepping failed, and SQLite's own message
  // is used then. In both cases the error is marked as no backup.
  if (verdict != "ok") {
    std::string why = verdict.empty() ? (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc)) : verdict;
    return std::unexpected(not_a_backup(p, why));
  }
  return {};
}

// A backup on its way: the snapshot taken, the compressed file not yet written.
// Both working names begin with '.', so neither counts as a backup of the
// version nor is listed or pruned.
struct PendingBackup {
  fs::path snapshot;
  fs::path partial;
  // Taken only by the rename in finish_backup, so a file with this name has been fully written and
  // synced.
  fs::path target;
  fs::path dir;
};

// Does the part that needs the live database, so that finish_backup can run later, even on another
// thread, from the snapshot alone. On failure it removes the partial snapshot and its journal.
std::expected<PendingBackup, BackupError> start_backup(const fs::path& db_path, const fs::path& dir,
                                                       std::string_view version) {
  // Two backups within one millisecond get distinct names: none replaces another.
  auto millis = unix_millis_now();
  std::error_code ec;
  while (fs::exists(dir / DatabaseBackup::backup_file_name(version, millis), ec)) ++millis;
  // Rebuilt after the loop because millis may have moved on: if the name ending in 1700 is taken
  // and 1701 is free, this backup becomes 1701.
  const std::string name = DatabaseBackup::backup_file_name(version, millis);
  PendingBackup p{dir / ("." + name + ".snapshot"), dir / ("." + name + ".partial"), dir / name, dir};
  if (auto taken = snapshot_database(db_path, p.snapshot); !taken) {
    remove_quietly(p.snapshot);
    remove_quietly(fs::path(p.snapshot.string() + "-journal"));
    return std::unexpected(taken.error());
  }
  return p;
}

// Consumes the snapshot whether or not compression succeeds, so a PendingBackup can be finished
// only once.
std::expected<fs::path, BackupError> finish_backup(const PendingBackup& p) {
  auto done = compress_database(p.snapshot, p.partial);
  // Synced before the rename, so that the listed name is not given to a file whose contents have
  // yet to reach the disk.
  if (done) done = sync_file(p.partial);
  remove_quietly(p.snapshot);
  if (done) {
    std::error_code ec;
    fs::rename(p.partial, p.target, ec);
    if (ec) done = std::unexpected(fs_error("cannot rename", p.partial, ec));
  }
  if (!done) {
    remove_quietly(p.partial);
    return std::unexpected(done.error());
  }
  spdlog::info("Database backed up to {}", quoted(p.target));
  // Runs after the rename so that the new file is counted among those kept. An error here is
  // returned although the new backup stays in place.
  if (auto pruned = DatabaseBackup::cleanup_old_backups(p.dir, DatabaseBackup::kKeptBackups); !pruned) {
    return std::unexpected(pruned.error());
  }
  return p.target;
}

}  // namespace

// Version "1.2.3" at 1700000000000 gives "db_v1.2.3_backup_1700000000000.sqlite.gz".
// version_from_name and the prefix search below depend on this layout, so change them together.
std::string DatabaseBackup::backup_file_name(std::string_view version, std::int64_t unix_millis) {
  return "db_v" + std::string(version) + "_backup_" + std::to_string(unix_millis) + ".sqlite.gz";
}

std::optional<fs::path> DatabaseBackup::latest_backup_path_for_version(const fs::path& dir, std::string_view version) {
  // The "_backup_" tail ends the version, so a search for 1.2 does not match files of 1.20.
  const std::string prefix = "db_v" + std::string(version) + "_backup_";
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  // A missing or unreadable directory counts as holding no backup.
  if (ec) return std::nullopt;
  std::optional<fs::path> best;
  fs::file_time_type best_time;
  // A failed increment turns the iterator into the end iterator, so the loop stops and the best
  // file found so far is returned.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (!filename_text(it->path()).starts_with(prefix)) continue;
    std::error_code tec;
    auto t = it->last_write_time(tec);
    if (tec) continue;
    if (!best || t > best_time) {
      best = it->path();
      best_time = t;
    }
  }
  return best;
}

bool DatabaseBackup::has_backup_for_version(const fs::path& dir, std::string_view version) {
  return latest_backup_path_for_version(dir, version).has_value();
}

std::expected<std::vector<BackupInfo>, BackupError> DatabaseBackup::list_backups(const fs::path& dir) {
  std::error_code ec;
  if (!fs::exists(dir, ec)) return std::vector<BackupInfo>{};
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(fs_error("cannot list", dir, ec));
  std::vector<BackupInfo> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() != ".gz") continue;
    std::error_code mec;
    auto t = it->last_write_time(mec);
    // A file can disappear between the listing and this query; it is left out and the listing goes
    // on.
    if (mec) continue;
    auto size = it->file_size(mec);
    if (mec) continue;
    std::string name = filename_text(it->path());
    out.push_back({name, version_from_name(name), t, static_cast<std::uint64_t>(size)});
  }
  // Needed after the loop because an increment that fails also ends it, and a cut-off listing
  // would otherwise pass for a complete one.
  if (ec) return std::unexpected(fs_error("cannot list", dir, ec));
  std::stable_sort(out.begin(), out.end(), [](const BackupInfo& a, const BackupInfo& b) { return a.created > b.created; });
  return out;
}

std::expected<void, BackupError> DatabaseBackup::cleanup_old_backups(const fs::path& dir, std::size_t keep) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(fs_error("cannot list", dir, ec));
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (it->path().extension() == ".gz") files.emplace_back(mtime_or_epoch(*it), it->path());
  }
  // Stops before anything is deleted if the directory was read only in part, since the newest
  // files might be among those not seen.
  if (ec) return std::unexpected(fs_error("cannot list", dir, ec));
  if (files.size() <= keep) return {};
  std::stable_sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // Newest now come first, so the files from index `keep` on are surplus: with seven files and
  // keep at 5, indexes 5 and 6 are removed.
  std::reverse(files.begin(), files.end());
  for (std::size_t i = keep; i < files.size(); ++i) {
    const fs::path& p = files[i].second;
    if (::unlink(p.c_str()) != 0) {
      spdlog::warn("Failed to remove old backup {}: {}", quoted(p), std::strerror(errno));
    } else {
      spdlog::info("Removed old backup {}", quoted(p));
    }
  }
  return {};
}

// Any existing backup of the version is enough, so repeated calls for one version do not take new
// snapshots or prune.
std::expected<fs::path, BackupError> DatabaseBackup::create_pre_migration_backup(const fs::path& db_path,
                                                                                 const fs::path& dir,
                                                                                 std::string_view version) {
  if (auto made = ensure_private_dir(dir); !made) return std::unexpected(made.error());
  if (auto existing = latest_backup_path_for_version(dir, version)) {
    spdlog::info("Backup for version {} already exists at {}, skipping", version, quoted(*existing));
    return *existing;
  }
  return create_manual_backup(db_path, dir, version);
}

// Runs both halves on the calling thread and returns once the compressed file is in place or a
// step has failed.
std::expected<fs::path, BackupError> DatabaseBackup::create_manual_backup(const fs::path& db_path,
                                                                          const fs::path& dir,
                                                                          std::string_view version) {
  if (auto made = ensure_private_dir(dir); !made) return std::unexpected(made.error());
  auto pending = start_backup(db_path, dir, version);
  if (!pending) return std::unexpected(pending.error());
  return finish_backup(*pending);
}

// Shares the database's directory, so both restore renames stay within one file system and replace
// their target in one step.
fs::path DatabaseBackup::staged_restore_path(const fs::path& db_path) { return db_path.string() + ".restore-pending"; }

std::expected<void, BackupError> DatabaseBackup::restore_backup(const fs::path& backup_path, const fs::path& db_path) {
  // A name apply_staged_restore does not look for, so a decode cut short by a crash is never put
  // in place of the database.
  const fs::path staging = db_path.string() + ".restoring";
  auto done = decompress_database(backup_path, staging, kSqliteHeader);
  if (done) done = check_database_file(staging);
  if (done) done = sync_file(staging);
  if (done) {
    std::error_code ec;
    // Replaces a restore staged earlier. If a step before this fails, that earlier one is left as
    // it was.
    fs::rename(staging, staged_restore_path(db_path), ec);
    if (ec) done = std::unexpected(fs_error("cannot rename", staging, ec));
  }
  if (!done) {
    remove_quietly(staging);
    return done;
  }
  spdlog::info("Database restored from {}", quoted(backup_path));
  return {};
}

std::expected<void, BackupError> DatabaseBackup::apply_staged_restore(const fs::path& db_path) {
  const fs::path staged = staged_restore_path(db_path);
  std::error_code ec;
  // This is the usual start, with no restore waiting; the database and its log are then left
  // untouched.
  if (!fs::exists(staged, ec)) return {};
  // The log goes first: should the rename then fail, the staged file is still
  // there for the next start, and no old log meets the new file.
  for (const char* suffix : {"-wal", "-shm"}) {
    const fs::path side = db_path.string() + suffix;
    // ENOENT is fine because a database that was closed cleanly has no side files. Any other
    // failure stops here, before the database is replaced.
    if (::unlink(side.c_str()) != 0 && errno != ENOENT) return std::unexpected(os_error("cannot remove", side, errno));
  }
  fs::rename(staged, db_path, ec);
  if (ec) return std::unexpected(fs_error("cannot rename", staged, ec));
  spdlog::info("Database replaced by the restore staged in the last run");
  return {};
}

std::expected<void, BackupError> compress_database(const fs::path& from, const fs::path& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(os_error("cannot open", from, errno));
  int out = open_private_for_write(to);
  if (out < 0) {
    int err = errno;
    ::close(in);
    return std::unexpected(os_error("cannot create", to, err));
  }
  // On success the stream owns `out` and gzclose closes it, so the descriptor is closed by hand
  // only when gzdopen fails.
  gzFile gz = gzdopen(out, kGzipWriteMode);
  if (gz == nullptr) {
    ::close(in);
    ::close(out);
    return std::unexpected(BackupError("cannot start gzip stream for " + quoted(to)));
  }
  std::expected<void, BackupError> result;
  std::array<char, kChunk> buf;
  for (;;) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    // A signal interrupted the read before any data arrived, so it is simply tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result = std::unexpected(os_error("cannot read", from, errno));
      break;
    }
    if (n == 0) break;
    if (gzwrite(gz, buf.data(), static_cast<unsigned>(n)) != static_cast<int>(n)) {
      int errnum = 0;
      result = std::unexpected(BackupError("cannot write " + quoted(to) + ": " + gzerror(gz, &errnum)));
      break;
    }
  }
  ::close(in);
  // gzclose writes out the data still buffered and the gzip trailer, so a full disk may show up
  // only here. An earlier error is kept in preference to this one.
  if (gzclose(gz) != Z_OK && result) result = std::unexpected(BackupError("cannot finish " + quoted(to)));
  return result;
}

std::expected<void, BackupError> decompress_database(const fs::path& from, const fs::path& to,
                                                     std::string_view required_start) {
  gzFile gz = gzopen(from.c_str(), "rb");
  if (gz == nullptr) return std::unexpected(os_error("cannot open", from, errno));
  int out = open_private_for_write(to);
  if (out < 0) {
    int err = errno;
    gzclose(gz);
    return std::unexpected(os_error("cannot create", to, err));
  }
  std::expected<void, BackupError> result;
  std::string head;  // held until it shows the required start
  // With no required start there is nothing to wait for, and bytes are written from the first
  // chunk on.
  bool started = required_start.empty();
  const auto put = [&](std::string_view bytes) -> std::expected<void, BackupError> {
    if (auto w = utils::write_all(out, bytes); !w) return std::unexpected(os_error("cannot write", to, w.error().value()));
    return {};
  };
  std::array<char, kChunk> buf;
  for (;;) {
    int n = gzread(gz, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) {
      int errnum = 0;
      const std::string why = gzerror(gz, &errnum);
      // Z_ERRNO means the system call failed, which is a read error; other zlib errors mean the
      // contents are damaged, so the file is no backup.
      result = errnum == Z_ERRNO ? std::unexpected(os_error("cannot read", from, errno))
                                 : std::unexpected(not_a_backup(from, "damaged gzip data: " + why));
      break;
    }
    // zlib passes data that is not gzip through unchanged; that is no backup.
    if (gzdirect(gz) != 0) {
      result = std::unexpected(not_a_backup(from, "not gzip data"));
      break;
    }
    std::string_view chunk(buf.data(), static_cast<std::size_t>(n));
    if (!started) {
      head.append(chunk);
      // Too little to judge yet: with a 16-byte start and 10 bytes held, reading goes on. At the
      // end of the data n is 0, so the short head falls through and is refused below.
      if (head.size() < required_start.size() && n > 0) continue;
      if (!head.starts_with(required_start)) {
        result = std::unexpected(not_a_backup(from, "not a SQLite database"));
        break;
      }
      started = true;
      // Everything held back is written now, not just the last chunk. The view stays valid because
      // head is not changed once started is true.
      chunk = head;
    }
    if (chunk.empty()) break;
    if (result = put(chunk); !result) break;
  }
  gzclose(gz);
  // Closing can report a delayed write error, so it counts as a failure unless an earlier one is
  // already recorded.
  if (::close(out) != 0 && result) result = std::unexpected(os_error("cannot write", to, errno));
  return result;
}

void backup_before_migration_if_needed(const fs::path& db_path, const fs::path& dir, std::string_view version,
                                       const BackgroundRunner& run) {
  std::error_code ec;
  // With no database file yet there is nothing to save, as on a first start.
  if (!fs::exists(db_path, ec)) return;
  if (DatabaseBackup::has_backup_for_version(dir, version)) {
    spdlog::info("DB backup for v{} already exists, skipping", version);
    return;
  }
  spdlog::info("Version upgrade detected, starting background DB backup for v{}", version);
  auto warn = [](const BackupError& e) {
    spdlog::warn("Background DB backup failed: {}. Proceeding without backup.", e.to_string());
  };
  if (auto made = ensure_private_dir(dir); !made) {
    warn(made.error());
    return;
  }
  // Taken on the calling thread, so the copy is complete before this function returns and a later
  // migration can begin.
  auto pending = start_backup(db_path, dir, version);
  if (!pending) {
    warn(pending.error());
    return;
  }
  // The closure owns the paths because it may run after this function has returned. Its errors can
  // only be logged, since no caller is left to receive them.
  auto finish = [pending = std::move(*pending), warn] {
    if (auto done = finish_backup(pending); !done) warn(done.error());
  };
  if (run) {
    run(std::move(finish));
  } else {
    finish();
  }
}

}  // namespace zq::db
