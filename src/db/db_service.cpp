/*
 * Opens the connection pools on db.sqlite after the startup work that has to come first. Both ways
 * of opening apply a staged restore and then run the legacy import; the hooked one goes on to the
 * backup check, the pool and the migrations. The once-flags in config.guards are shared by both,
 * so whichever call comes first does the work and a concurrent one waits for it.
 */
#include "db/db_service.h"

#include "db/migrator.h"

#include <spdlog/spdlog.h>

namespace zq::db {

namespace fs = std::filesystem;

namespace {

// A restore the last run staged takes effect before any connection opens,
// so no connection of the old file ever writes into the restored one.
void apply_staged_restore(const DbConfig& config) {
  std::call_once(config.guards->staged_restore, [&] {
    // A failure is only logged. The flag still counts as used, so the restore is not tried again
    // under the same guards and the open goes on.
    if (auto applied = DatabaseBackup::apply_staged_restore(DBService::database_path(config.data_dir)); !applied)
      spdlog::error("Failed to apply the staged database restore: {}", applied.error().to_string());
  });
}

void run_legacy_import(const DbConfig& config) {
  std::call_once(config.guards->legacy_import, [&] {
    if (config.legacy_import) config.legacy_import();
  });
}

}  // namespace

StartupGuards& StartupGuards::process() {
  static StartupGuards guards;
  return guards;
}

fs::path DBService::database_path(const fs::path& data_dir) { return data_dir / "db.sqlite"; }

fs::path DBService::backups_dir(const fs::path& data_dir) { return data_dir / "backups"; }

PoolOptions DBService::base_connect_options(const fs::path& data_dir) {
  PoolOptions o;
  o.path = database_path(data_dir);
  o.busy_timeout = std::chrono::seconds(5);
  // A negative cache_size is in KiB, so about 64 MB; mmap_size is in bytes, 256 MiB. SQLite keeps
  // settings such as foreign_keys per connection, so they must be set on each one.
  o.pragmas = {
      "journal_mode = WAL",       "cache_size = -64000",   "mmap_size = 268435456",
      "synchronous = NORMAL",     "temp_store = MEMORY",   "foreign_keys = ON",
  };
  return o;
}

std::expected<DBService, DbError> DBService::connect(const DbConfig& config) {
  apply_staged_restore(config);
  run_legacy_import(config);
  PoolOptions o = base_connect_options(config.data_dir);
  o.max_connections = kPlainPoolSize;
  auto pool = Pool::open(std::move(o));
  if (!pool) return std::unexpected(pool.error());
  return DBService(std::move(*pool));
}

std::expected<DBService, DbError> DBService::connect_with_hook(const DbConfig& config, ConnectionHook hook) {
  apply_staged_restore(config);
  run_legacy_import(config);
  // Runs before the migrations so that the snapshot holds the database as they found it.
  std::call_once(config.guards->backup_check, [&] {
    backup_before_migration_if_needed(database_path(config.data_dir), backups_dir(config.data_dir),
                                      config.app_version, config.run_in_background);
  });
  auto pool = create_pool(config, std::move(hook));
  if (!pool) return std::unexpected(pool.error());
  // On failure the local pool is destroyed, so no caller gets a service on a partly migrated
  // database.
  if (auto migrated = run_migrations(*pool); !migrated) return std::unexpected(migrated.error());
  return DBService(std::move(*pool));
}

std::expected<Pool, DbError> DBService::create_pool(const DbConfig& config, ConnectionHook hook) {
  PoolOptions o = base_connect_options(config.data_dir);
  o.max_connections = kHookedPoolSize;
  o.hook = std::move(hook);
  return Pool::open(std::move(o));
}

}  // namespace zq::db
