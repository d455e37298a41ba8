/*
 * Reads and writes the skill marketplace's SQLite tables, turning rows into records. Each method
 * runs one SQL statement on the executor it is given and hands back the database error instead of
 * throwing it on. Catalog entries come in through an upsert and go out by id, by listing or by
 * full-text search; installs are kept in a second table whose rows refer to a catalog row, so the
 * catalog entry has to be written before the install. Settings are a separate key and value table.
 */
#include "db/models/marketplace.h"

#include "db/fts_query.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// The argument must be a string literal, because it is joined to each column name by literal
// concatenation: "" gives "package_id, name, ..." and "mc." gives "mc.package_id, mc.name, ...".
// The columns stand in the order of the record's BOOST_DESCRIBE_STRUCT list; a new column has to
// be added to both, and to the upsert.
#define MARKETPLACE_CATALOG_COLUMNS(p)                                                                      \
  p "package_id, " p "name, " p "description, " p "version, " p "author, " p "category, " p "tags, " p      \
    "download_url, " p "repository_url, " p "icon_url, " p "star_count, " p "download_count, " p            \
    "screenshots, " p "cached_at, " p "demo_video_url, " p "media_urls, " p "open_source, " p "i18n"

#define MARKETPLACE_INSTALLED_COLUMNS "package_id, installed_version, installed_at, xpkg_path, source_url, auto_update"

std::expected<std::optional<MarketplaceCatalogEntry>, DbError> MarketplaceCatalogEntry::find_by_id(
    Executor ex, std::string_view package_id) {
  return fetch_optional<MarketplaceCatalogEntry>(
      ex, "SELECT " MARKETPLACE_CATALOG_COLUMNS("") " FROM marketplace_catalog WHERE package_id = ?", package_id);
}

// ?1 is bound once and used twice: without a category it is NULL and the first test lets all rows
// through, otherwise the equality decides. `params.query` is not read here, so choosing between
// this and search_fts is left to the caller.
std::expected<std::vector<MarketplaceCatalogEntry>, DbError> MarketplaceCatalogEntry::find_all(
    Executor ex, const MarketplaceSearchParams& params) {
  return fetch_all<MarketplaceCatalogEntry>(
      ex,
      "SELECT " MARKETPLACE_CATALOG_COLUMNS("") " FROM marketplace_catalog WHERE (?1 IS NULL OR category = ?1)"
      " ORDER BY star_count DESC LIMIT ?2 OFFSET ?3",
      params.category, params.limit.value_or(100), params.offset.value_or(0));
}

// The index row and the catalog row are paired by rowid. A better match has a lower rank in FTS5,
// so the ascending order puts the best first. The words go through fts5_phrase_query so that FTS5
// operators typed by a user count as plain words; `params.query` is ignored in favour of `query`.
std::expected<std::vector<MarketplaceCatalogEntry>, DbError> MarketplaceCatalogEntry::search_fts(
    Executor ex, std::string_view query, const MarketplaceSearchParams& params) {
  return fetch_all<MarketplaceCatalogEntry>(
      ex,
      "SELECT " MARKETPLACE_CATALOG_COLUMNS("mc.") " FROM marketplace_catalog mc"
      " JOIN marketplace_catalog_fts fts ON mc.rowid = fts.rowid WHERE marketplace_catalog_fts MATCH ?"
      " ORDER BY fts.rank LIMIT ? OFFSET ?",
      fts5_phrase_query(query), params.limit.value_or(50), params.offset.value_or(0));
}

// There are 18 columns but 17 bound values: `cached_at` is filled in by SQL between `screenshots`
// and `demo_video_url`, and `e.cached_at` is ignored. Arguments are bound by position, so their
// order must follow the column list with that one left out. INSERT OR REPLACE would not do here,
// since it deletes the old row and gives the new one another rowid.
std::expected<void, DbError> MarketplaceCatalogEntry::upsert(Executor ex, const MarketplaceCatalogEntry& e) {
  return execute_void(
      ex,
      "INSERT INTO marketplace_catalog (package_id, name, description, version, author, category, tags,"
      " download_url, repository_url, icon_url, star_count, download_count, screenshots, cached_at,"
      " demo_video_url, media_urls, open_source, i18n)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ", ?, ?, ?, ?)"
      " ON CONFLICT (package_id) DO UPDATE SET name = excluded.name, description = excluded.description,"
      " version = excluded.version, author = excluded.author, category = excluded.category, tags = excluded.tags,"
      " download_url = excluded.download_url, repository_url = excluded.repository_url,"
      " icon_url = excluded.icon_url, star_count = excluded.star_count, download_count = excluded.download_count,"
      " screenshots = excluded.screenshots, cached_at = " ZQ_SQL_NOW_MS ", demo_video_url = excluded.demo_video_url,"
      " media_urls = excluded.media_urls, open_source = excluded.open_source, i18n = excluded.i18n",
      e.package_id, e.name, e.description, e.version, e.author, e.category, e.tags, e.download_url,
      e.repository_url, e.icon_url, e.star_count, e.download_count, e.screenshots, e.demo_video_url, e.media_urls,
      e.open_source, e.i18n);
}

std::expected<std::optional<MarketplaceInstalledSkill>, DbError> MarketplaceInstalledSkill::find_by_id(
    Executor ex, std::string_view package_id) {
  return fetch_optional<MarketplaceInstalledSkill>(
      ex, "SELECT " MARKETPLACE_INSTALLED_COLUMNS " FROM marketplace_installed WHERE package_id = ?", package_id);
}

// RETURNING yields the stored row on both the insert and the conflict path, so fetch_one has a row
// whenever the statement succeeds. `auto_update` is in neither list: a new row takes the column's
// default, while going from 1.0 to 1.1 with it switched off returns version 1.1, still switched
// off.
std::expected<MarketplaceInstalledSkill, DbError> MarketplaceInstalledSkill::insert(Executor ex,
                                                                                    std::string_view package_id,
                                                                                    std::string_view installed_version,
                                                                                    std::string_view xpkg_path,
                                                                                    std::string_view source_url) {
  return fetch_one<MarketplaceInstalledSkill>(
      ex,
      "INSERT INTO marketplace_installed (package_id, installed_version, xpkg_path, source_url) VALUES (?, ?, ?, ?)"
      " ON CONFLICT (package_id) DO UPDATE SET installed_version = excluded.installed_version,"
      " xpkg_path = excluded.xpkg_path, source_url = excluded.source_url, installed_at = " ZQ_SQL_NOW_MS
      " RETURNING " MARKETPLACE_INSTALLED_COLUMNS,
      package_id, installed_version, xpkg_path, source_url);
}

std::expected<std::vector<MarketplaceInstalledSkill>, DbError> MarketplaceInstalledSkill::find_all(Executor ex) {
  // Installs made in the same millisecond: the later one first.
  return fetch_all<MarketplaceInstalledSkill>(
      ex, "SELECT " MARKETPLACE_INSTALLED_COLUMNS " FROM marketplace_installed ORDER BY installed_at DESC, rowid DESC");
}

std::expected<void, DbError> MarketplaceInstalledSkill::set_auto_update(Executor ex, std::string_view package_id,
                                                                        bool auto_update) {
  return execute_void(ex, "UPDATE marketplace_installed SET auto_update = ? WHERE package_id = ?", auto_update,
                      package_id);
}

// Removes the install record alone; the catalog row stays, and whatever `xpkg_path` points to is
// not touched here.
std::expected<void, DbError> MarketplaceInstalledSkill::delete_(Executor ex, std::string_view package_id) {
  return execute_void(ex, "DELETE FROM marketplace_installed WHERE package_id = ?", package_id);
}

// A key never stored gives an empty optional, which is distinct from a database error.
std::expected<std::optional<std::string>, DbError> MarketplaceSettings::get(Executor ex, std::string_view key) {
  return fetch_optional<std::string>(ex, "SELECT value FROM marketplace_settings WHERE key = ?", key);
}

std::expected<void, DbError> MarketplaceSettings::set(Executor ex, std::string_view key, std::string_view value) {
  return execute_void(ex,
                      "INSERT INTO marketplace_settings (key, value) VALUES (?, ?)"
                      " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                      key, value);
}

}  // namespace zq::db::models
