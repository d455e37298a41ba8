/*
 * Serves the backup routes by finding the database file and backups folder anew for each request
 * and leaving the copying, listing and staging to DatabaseBackup. A file name from the URL passes
 * through filename_param() and then backup_entry() before delete or restore touches the disk, so
 * both act only on an entry directly inside the folder. Creating and restoring go through
 * blocking() and are awaited. Failures of the backup code are logged in full but answered as a
 * plain I/O error, except a file that is no backup, which is a bad request.
 */
#include "server/routes/backup.h"

#include "db/backup.h"
#include "db/db_service.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"
#include "utils/fs/assets.h"
#include "utils/fs/fd_io.h"
#include "utils/values/version.h"

#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <filesystem>

namespace zq::server::routes::backup {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using db::DatabaseBackup;

struct BackupInfo {
  std::string filename;
  std::uint64_t size_bytes = 0;
  std::uint64_t created_at_secs = 0;
  std::string version;
};
BOOST_DESCRIBE_STRUCT(BackupInfo, (), (filename, size_bytes, created_at_secs, version))

namespace {

fs::path database_file() { return db::DBService::database_path(utils::asset_dir()); }
fs::path backups_dir() { return db::DBService::backups_dir(utils::asset_dir()); }

// Times before 1970 become 0, because the field is unsigned: a count of -10 would otherwise wrap
// to a huge number.
std::uint64_t unix_secs(fs::file_time_type t) {
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(t).time_since_epoch()).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

ApiError backup_error(const db::BackupError& e) {
  // The detail goes to the log only; the reply is built from a generic I/O error code.
  spdlog::error("{}", e.to_string());
  return ApiError::io(std::make_error_code(std::errc::io_error));
}

awaitable<http::Response> list_backups(const AppState&, http::Request&) {
  auto listed = DatabaseBackup::list_backups(backups_dir());
  if (!listed) co_return backup_error(listed.error()).into_response();
  std::vector<BackupInfo> out;
  // The name and version are moved out of the listing, which is not used again.
  for (auto& b : *listed) out.push_back({std::move(b.filename), b.size_bytes, unix_secs(b.created), std::move(b.version)});
  co_return ok(std::move(out));
}

awaitable<http::Response> create_manual_backup(const AppState&, http::Request&) {
  const fs::path db_path = database_file();
  const fs::path dir = backups_dir();
  // The lambda refers to db_path and dir, which live in the coroutine's frame and so outlast the
  // work awaited on the next line.
  auto op = blocking([&] { return DatabaseBackup::create_manual_backup(db_path, dir, utils::kAppVersion); });
  auto made = co_await std::move(op);
  if (!made) co_return backup_error(made.error()).into_response();
  std::error_code ec;
  // The error_code overloads report a file that has gone or cannot be read as a value, where the
  // plain ones would throw.
  const auto size = fs::file_size(*made, ec);
  if (ec) co_return ApiError::io(ec).into_response();
  const auto modified = fs::last_write_time(*made, ec);
  if (ec) co_return ApiError::io(ec).into_response();
  co_return ok(BackupInfo{made->filename().string(), size, unix_secs(modified), std::string(utils::kAppVersion)});
}

// The entry `name` stands for directly inside the backups folder, or nothing
// (answered as a missing file) for a name that would lead elsewhere or that
// has no entry.
std::optional<fs::path> backup_entry(std::string_view name) {
  // With separators and the dot names refused, joining the name to the folder cannot leave it:
  // "../db.sqlite" fails on its slash, ".." by itself.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos)
    return std::nullopt;
  fs::path path = backups_dir() / std::string(name);
  struct stat st {};
  // lstat looks at the entry itself, so a link whose target is missing still counts as present and
  // can be deleted.
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

// The route's file name, or the refusal to answer with.
std::expected<std::string, http::Response> filename_param(const http::Request& req) {
  auto name = http::path_text(req, "filename");
  if (!name) return name;
  // A NUL would end the path early at the C calls: "a.gz", NUL, "b" would be looked up as "a.gz",
  // a different entry from the one named.
  if (auto refusal = refuse_nul({{"filename", *name}})) return std::unexpected(std::move(*refusal));
  return name;
}

// Answers 400 rather than 404, and with the same text for a refused name as for a missing file.
http::Response not_found(const std::string& name) {
  return ApiError::bad_request("Backup file not found: " + name).into_response();
}

awaitable<http::Response> delete_backup(const AppState&, http::Request& req) {
  auto name = filename_param(req);
  if (!name) co_return std::move(name.error());
  auto path = backup_entry(*name);
  if (!path) co_return not_found(*name);
  // The entry itself goes; a link's target is never followed.
  if (::unlink(path->c_str()) != 0) co_return ApiError::io(utils::last_error()).into_response();
  co_return ok(std::string("Backup deleted."));
}

awaitable<http::Response> restore_backup(const AppState&, http::Request& req) {
  auto name = filename_param(req);
  if (!name) co_return std::move(name.error());
  auto path = backup_entry(*name);
  if (!path) co_return not_found(*name);
  const fs::path db_path = database_file();
  auto op = blocking([&] { return DatabaseBackup::restore_backup(*path, db_path); });
  auto restored = co_await std::move(op);
  // This test must come before the general one below, which would turn a wrong file picked by the
  // user into an I/O failure.
  if (!restored && restored.error().not_a_backup()) {
    spdlog::warn("{}", restored.error().to_string());
    co_return ApiError::bad_request("Not a database backup: " + *name).into_response();
  }
  if (!restored) co_return backup_error(restored.error()).into_response();
  co_return ok(std::string("Database restored. Please restart the application."));
}

}  // namespace

http::Router router(const AppState& state) {
  http::Router r;
  // Restore has a segment of its own before the name, so "/backup/restore/x" and "/backup/x"
  // differ in length and cannot be confused.
  r.get("/backup/list", bind<list_backups>(state))
      .post("/backup/create", bind<create_manual_backup>(state))
      .post("/backup/restore/{filename}", bind<restore_backup>(state))
      .del("/backup/{filename}", bind<delete_backup>(state));
  return r;
}

}  // namespace zq::server::routes::backup
