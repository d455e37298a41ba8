// DBService: the handle through which every query reaches db.sqlite in the data
// directory. Cheap to copy; copies share one pool. Thread-safe.
//
// The deployment opens it twice: `connect` (plain, 8 connections) for the
// change feed, then `connect_with_hook` (16 connections, the change feed's hook
// on each) for everything else; the second takes the pre-migration backup and
// applies the migrations before it returns.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

#include "db/backup.h"
#include "db/error.h"
#include "db/pool.h"

namespace zq::db {

// The steps that run at most once per process however many services are opened.
struct StartupGuards {
  std::once_flag staged_restore;
  std::once_flag legacy_import;
  std::once_flag backup_check;

  static StartupGuards& process();
};

struct DbConfig {
  std::filesystem::path data_dir;
  std::string app_version{};  // names the pre-migration backup
  // Import of data from older installations; filled by the deployment. Its
  // outcome never stops the open.
  std::function<void()> legacy_import{};
  // Where the pre-migration backup is compressed (empty: on the calling thread).
  BackgroundRunner run_in_background{};
  StartupGuards* guards = &StartupGuards::process();
};

class DBService {
 public:
  static constexpr std::size_t kPlainPoolSize = 8;
  static constexpr std::size_t kHookedPoolSize = 16;

  static std::filesystem::path database_path(const std::filesystem::path& data_dir);
  static std::filesystem::path backups_dir(const std::filesystem::path& data_dir);

  // The file, busy timeout and pragmas every connection of both pools gets.
  static PoolOptions base_connect_options(const std::filesystem::path& data_dir);

  // Plain pool: no hook, no backup, no migrations.
  static std::expected<DBService, DbError> connect(const DbConfig& config);
  // Hooked pool, after the backup check; fails when a migration fails.
  static std::expected<DBService, DbError> connect_with_hook(const DbConfig& config, ConnectionHook hook);
  static std::expected<Pool, DbError> create_pool(const DbConfig& config, ConnectionHook hook);

  const Pool& pool() const { return pool_; }

 private:
  explicit DBService(Pool pool) : pool_(std::move(pool)) {}
  Pool pool_;
};

}  // namespace zq::db
