#include "local_deployment/legacy_import.h"

#include <spdlog/spdlog.h>

#include <optional>
#include <set>
#include <string>

#include "db/connection.h"
#include "db/copy_dir.h"
#include "db/db_service.h"
#include "db/migrator.h"
#include "db/query.h"
#include "utils/process/env.h"
#include "utils/text/text.h"

namespace zq::local_deployment {

namespace fs = std::filesystem;

namespace {

std::string shown(const fs::path& p) { return utils::debug_quoted(p.string()); }

std::optional<std::uintmax_t> file_size_of(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  if (ec) return std::nullopt;
  return size;
}

// Why the candidate's database would break this build's start-up, or nothing.
// A version recorded by a newer build makes every later migration run fail.
std::optional<std::string> unusable_reason(const fs::path& db_path) {
  auto conn = db::Connection::open_read_only(db_path);
  if (!conn) return "cannot be opened: " + conn.error().message();
  auto has_table = db::fetch_one<std::int64_t>(**conn, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?",
                                               std::string(db::kMigrationsTable));
  if (!has_table) return "cannot be read: " + has_table.error().message();
  if (*has_table == 0) return std::nullopt;
  auto versions = db::fetch_all<std::int64_t>(**conn, "SELECT version FROM " + std::string(db::kMigrationsTable));
  if (!versions) return "cannot be read: " + versions.error().message();
  std::set<std::int64_t> known;
  for (const auto& m : db::embedded_migrations()) known.insert(m.version);
  for (auto v : *versions)
    if (!known.contains(v)) return "records migration " + std::to_string(v) + ", unknown to this build";
  return std::nullopt;
}

// The database's write-ahead log belongs to the database beside it: the
// current one's must not be applied to the copied one.
void remove_current_log(const fs::path& db_path) {
  std::error_code ignored;
  fs::remove(fs::path(db_path.string() + "-wal"), ignored);
  fs::remove(fs::path(db_path.string() + "-shm"), ignored);
}

}  // namespace

void migrate_from_legacy_paths_if_needed(const fs::path& data_dir) {
  const auto home = utils::env::get("HOME");
  if (!home) {
    spdlog::warn("Could not determine HOME directory for legacy data migration");
    return;
  }
  const auto current_db = db::DBService::database_path(data_dir);
  const auto current = file_size_of(current_db);
  const std::uintmax_t current_size = current.value_or(0);
  if (current && current_size > kLegacyImportMaxCurrentBytes) return;
  if (current && current_size > 0)
    spdlog::info("Current database exists but is small ({} bytes), checking legacy paths for real data",
                 current_size);

  for (auto rel : kLegacyDataDirs) {
    const fs::path candidate = fs::path(*home) / rel;
    const auto legacy_db = db::DBService::database_path(candidate);
    std::error_code ec;
    if (!fs::exists(legacy_db, ec)) continue;
    const std::uintmax_t legacy_size = file_size_of(legacy_db).value_or(0);
    if (legacy_size <= current_size) {
      spdlog::debug("Legacy database at {} ({} bytes) is not larger than current ({} bytes), skipping", shown(candidate),
                    legacy_size, current_size);
      continue;
    }
    if (auto reason = unusable_reason(legacy_db)) {
      spdlog::warn("Legacy database at {} {}, skipping", shown(candidate), *reason);
      continue;
    }
    spdlog::info("Found legacy database at {} ({} bytes), migrating to {} ({} bytes)", shown(candidate), legacy_size,
                 shown(data_dir), current_size);
    remove_current_log(current_db);
    if (auto copied = db::copy_dir_all(candidate, data_dir); !copied) {
      spdlog::error("Failed to migrate data from {}: {}", shown(candidate), copied.error().what());
      continue;
    }
    spdlog::info("Successfully migrated data from {} to {}", shown(candidate), shown(data_dir));
    return;
  }
  spdlog::debug("No legacy database found, starting with clean slate");
}

}  // namespace zq::local_deployment
