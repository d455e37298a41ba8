/*
 * Turns the embedded SQL files into an ordered list of migrations and brings a database up to that
 * list. The runner takes one pooled connection, makes sure the bookkeeping table exists and
 * refuses a dirty database. It then compares the recorded rows with the list, starting over after
 * each checksum repair, and applies what is left in version order. A script and its bookkeeping
 * row share one transaction, so neither is stored without the other.
 */
#include "db/migrator.h"

#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>

#include "db/query.h"
#include "db/sql_time.h"
#include "db/transaction.h"
#include "utils/fs/embedded_files.h"

namespace zq::embedded {
std::span<const utils::EmbeddedFile> migrations();  // generated from src/db/migrations
}  // namespace zq::embedded

namespace zq::db {
namespace {

DbError migration_error(std::string message) { return {DbErrorKind::Migration, std::move(message)}; }

// IF NOT EXISTS lets this run at each start, but it also leaves an existing table as it is: a
// column changed here would not reach databases that already have the table.
const std::string kCreateTable = std::string("CREATE TABLE IF NOT EXISTS ") + std::string(kMigrationsTable) +
                                 " (version INTEGER PRIMARY KEY, description TEXT NOT NULL,"
                                 " installed_on TEXT NOT NULL DEFAULT (" ZQ_SQL_NOW_MS "),"
                                 " success INTEGER NOT NULL, checksum BLOB NOT NULL, execution_time INTEGER NOT NULL)";
const std::string kSelectApplied =
    std::string("SELECT version, checksum FROM ") + std::string(kMigrationsTable) + " ORDER BY version";
const std::string kSelectDirty = std::string("SELECT version FROM ") + std::string(kMigrationsTable) +
                                 " WHERE success = 0 ORDER BY version LIMIT 1";
const std::string kUpdateChecksum =
    std::string("UPDATE ") + std::string(kMigrationsTable) + " SET checksum = ? WHERE version = ?";
// success is the constant 1 because the row is written only after the script has run; a failed
// script is rolled back and leaves no row.
const std::string kInsertApplied = std::string("INSERT INTO ") + std::string(kMigrationsTable) +
                                   " (version, description, success, checksum, execution_time) VALUES (?, ?, 1, ?, ?)";

// The script runs on conn and the insert goes through tx, which was begun on that same connection,
// so both belong to one transaction. A return before the commit destroys tx and rolls both back.
std::expected<void, DbError> apply(Connection& conn, const Migration& m) {
  const auto started = std::chrono::steady_clock::now();
  auto tx = Transaction::begin(conn);
  if (!tx) return std::unexpected(tx.error());
  auto fail = [&](const DbError& e) {
    return std::unexpected(
        migration_error("while executing migration " + std::to_string(m.version) + ": " + e.message()));
  };
  // A script must not contain a COMMIT of its own: that would end the transaction here and
  // separate its changes from the bookkeeping row.
  if (auto done = conn.execute_script(m.sql); !done) return fail(done.error());
  // Taken before the insert and the commit, so the stored time, in nanoseconds, covers the script
  // and the start of the transaction only.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started).count();
  if (auto rec = execute(*tx, kInsertApplied, m.version, m.description, migration_checksum(m.sql),
                         static_cast<std::int64_t>(elapsed));
      !rec) {
    return fail(rec.error());
  }
  if (auto committed = tx->commit(); !committed) return fail(committed.error());
  return {};
}

// "<version>_<words>.sql": the version, and the words with blanks for '_'.
Migration parse_embedded(const utils::EmbeddedFile& file) {
  const std::string_view name = file.name;
  const auto cut = name.find('_');
  const bool well_formed = cut != std::string_view::npos && cut > 0 && name.ends_with(".sql") &&
                           name.find('/') == std::string_view::npos &&
                           std::all_of(name.begin(), name.begin() + cut, [](char c) { return c >= '0' && c <= '9'; });
  if (!well_formed) throw std::logic_error("migration file name must be <version>_<description>.sql: " + std::string(name));
  // For "20250617183714_baseline_schema.sql" the cut is 14 and the length 34 - 14 - 1 - 4 = 15,
  // giving "baseline_schema". The suffix contains no '_', so the length cannot fall below zero.
  std::string description(name.substr(cut + 1, name.size() - cut - 1 - 4));
  std::replace(description.begin(), description.end(), '_', ' ');
  const auto* bytes = reinterpret_cast<const char*>(file.bytes.data());
  // The script is a view of the embedded bytes, not a copy, so those bytes must live as long as
  // the list.
  return {std::stoll(std::string(name.substr(0, cut))), std::move(description), std::string_view(bytes, file.bytes.size())};
}

}  // namespace

std::span<const Migration> embedded_migrations() {
  // Built on the first call and kept for the life of the program, so the returned span stays
  // valid. A malformed file name throws out of that first call.
  static const std::vector<Migration> all = [] {
    std::vector<Migration> out;
    for (const auto& f : embedded::migrations()) out.push_back(parse_embedded(f));
    std::sort(out.begin(), out.end(), [](const Migration& a, const Migration& b) { return a.version < b.version; });
    return out;
  }();
  return all;
}

std::vector<std::uint8_t> migration_checksum(std::string_view sql) {
  // The buffer has room for the largest digest OpenSSL knows and is then cut to the size reported,
  // 32 bytes for SHA-256.
  std::vector<std::uint8_t> out(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_Digest(sql.data(), sql.size(), out.data(), &size, EVP_sha256(), nullptr);
  out.resize(size);
  return out;
}

std::expected<void, DbError> run_migrations(const Pool& pool) { return run_migrations(pool, embedded_migrations()); }

std::expected<void, DbError> run_migrations(const Pool& pool, std::span<const Migration> migrations) {
  // Sorts by version, so the caller's order does not matter, and exposes duplicates before the
  // database is touched. The pointers refer to the caller's span, which must stay alive during the
  // call.
  std::map<std::int64_t, const Migration*> by_version;
  for (const auto& m : migrations) {
    if (!by_version.emplace(m.version, &m).second) {
      return std::unexpected(migration_error("migration version " + std::to_string(m.version) + " is defined twice"));
    }
  }
  auto conn = pool.acquire();
  if (!conn) return std::unexpected(conn.error());
  if (auto made = (*conn)->execute_script(kCreateTable); !made) return std::unexpected(made.error());
  auto dirty = fetch_optional<std::int64_t>(*conn, kSelectDirty);
  if (!dirty) return std::unexpected(dirty.error());
  if (*dirty) {
    return std::unexpected(migration_error("migration " + std::to_string(**dirty) +
                                           " is partially applied; fix and remove row from `" +
                                           std::string(kMigrationsTable) + "` table"));
  }

  // Versions whose checksum was rewritten in this run. Each pass either returns or adds a version
  // here, so the loop ends.
  std::set<std::int64_t> repaired;
  for (;;) {
    auto applied = fetch_all<std::tuple<std::int64_t, std::vector<std::uint8_t>>>(*conn, kSelectApplied);
    if (!applied) return std::unexpected(applied.error());

    bool restart = false;
    std::set<std::int64_t> done;
    for (const auto& [version, checksum] : *applied) {
      auto it = by_version.find(version);
      // A database already migrated by a newer build is refused here, before any pending script is
      // applied.
      if (it == by_version.end()) {
        return std::unexpected(migration_error("migration " + std::to_string(version) +
                                               " was previously applied but is missing from this build"));
      }
      done.insert(version);
      if (checksum == migration_checksum(it->second->sql)) continue;
      if (repaired.contains(version)) {
        return std::unexpected(migration_error("migration " + std::to_string(version) +
                                               " was previously applied but has been modified"));
      }
      spdlog::warn("Migration version {} has checksum mismatch in production, updating stored checksum", version);
      if (auto fixed = execute(*conn, kUpdateChecksum, migration_checksum(it->second->sql), version); !fixed) {
        return std::unexpected(fixed.error());
      }
      repaired.insert(version);
      // The table is read again so that the repair itself gets checked. If versions 1 and 2 both
      // changed, the first pass repairs 1, the second repairs 2, and the third finds both matching
      // and goes on.
      restart = true;
      break;
    }
    if (restart) continue;

    // Reached only once each recorded row matches. Gaps are filled too: with 1 and 3 recorded and
    // 1, 2 and 3 in the list, 2 runs now. If a script fails, those committed before it stay
    // applied.
    for (const auto& [version, m] : by_version) {
      if (done.contains(version)) continue;
      if (auto ok = apply(**conn, *m); !ok) return ok;
    }
    return {};
  }
}

}  // namespace zq::db
