// The schema migrations: the .sql files of src/db/migrations, embedded at build
// time, and the runner that applies them. The list is immutable; run_migrations
// holds one connection of the pool for the whole run and is called once at start-up.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/pool.h"

namespace zq::db {

struct Migration {
  std::int64_t version;
  std::string description;
  std::string_view sql;
};

// Where applied versions are recorded, with their checksums.
inline constexpr std::string_view kMigrationsTable = "schema_migrations";

// The files of src/db/migrations, named "<version>_<description>.sql" (words
// joined by '_'), in ascending version order.
std::span<const Migration> embedded_migrations();

// SHA-256 of the script text.
std::vector<std::uint8_t> migration_checksum(std::string_view sql);

// Applies every migration not yet recorded, in version order, each in its own
// transaction together with its bookkeeping row. A recorded checksum that differs
// from the script's is replaced once (with a warning) and the run starts again.
// Fails, applying nothing further, when a version is recorded as not
// successful (a dirty database), when a script fails, when a version is
// recorded that this build does not have, or when a checksum still differs
// after its repair.
std::expected<void, DbError> run_migrations(const Pool& pool);
std::expected<void, DbError> run_migrations(const Pool& pool, std::span<const Migration> migrations);

}  // namespace zq::db
