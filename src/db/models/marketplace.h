// The skill marketplace's records: the local copy of the catalog (table
// `marketplace_catalog`, with its full-text index `marketplace_catalog_fts`
// kept by triggers), the packages installed from it
// (`marketplace_installed`), the sync's settings (`marketplace_settings`),
// and the reply and filter records of the marketplace routes. Every
// operation is one statement on the executor given; records are plain
// values and the queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct MarketplaceSearchParams {
  std::optional<std::string> query;  // non-blank: full-text search, `category` not applied
  std::optional<std::string> category;
  std::optional<std::int64_t> limit;   // negative: no limit
  std::optional<std::int64_t> offset;  // negative counts as 0
};
BOOST_DESCRIBE_STRUCT(MarketplaceSearchParams, (), (query, category, limit, offset))

// One catalog row. `tags`, `screenshots`, `media_urls` and `i18n` are JSON
// texts and stay strings in JSON; `open_source` is 0 or 1, as stored.
struct MarketplaceCatalogEntry {
  std::string package_id;
  std::string name;
  std::string description;
  std::string version;
  std::string author;
  std::optional<std::string> category;
  std::string tags = "[]";
  std::string download_url;
  std::string repository_url;
  std::optional<std::string> icon_url;
  std::int64_t star_count = 0;
  std::int64_t download_count = 0;
  std::string screenshots = "[]";
  std::string cached_at;  // set by the database; empty on an entry not read from it
  std::optional<std::string> demo_video_url;
  std::string media_urls = "[]";
  std::int64_t open_source = 0;
  std::string i18n = "{}";

  static std::expected<std::optional<MarketplaceCatalogEntry>, DbError> find_by_id(Executor ex,
                                                                                   std::string_view package_id);
  // Only the given category when one is given (compared exactly), most stars
  // first; 100 rows unless `limit` says otherwise.
  static std::expected<std::vector<MarketplaceCatalogEntry>, DbError> find_all(Executor ex,
                                                                               const MarketplaceSearchParams& params);
  // Rows holding every word of `query` (see fts5_phrase_query), best match
  // first; 50 rows unless `limit` says otherwise; the category is not applied.
  static std::expected<std::vector<MarketplaceCatalogEntry>, DbError> search_fts(
      Executor ex, std::string_view query, const MarketplaceSearchParams& params);
  // Inserts, or on the same `package_id` overwrites every other column
  // (NULL included), keeping the rowid; `cached_at` becomes now either way.
  static std::expected<void, DbError> upsert(Executor ex, const MarketplaceCatalogEntry& entry);
};
BOOST_DESCRIBE_STRUCT(MarketplaceCatalogEntry, (),
                      (package_id, name, description, version, author, category, tags, download_url, repository_url,
                       icon_url, star_count, download_count, screenshots, cached_at, demo_video_url, media_urls,
                       open_source, i18n))

struct MarketplaceInstalledSkill {
  std::string package_id;
  std::string installed_version;
  std::string installed_at;
  std::string xpkg_path;  // the checkout directory or the package file
  std::string source_url;
  bool auto_update = true;

  static std::expected<std::optional<MarketplaceInstalledSkill>, DbError> find_by_id(Executor ex,
                                                                                     std::string_view package_id);
  // Inserts, or on the same `package_id` records the new version, path and
  // address and moves `installed_at`, keeping `auto_update`. The package must
  // have a catalog row (foreign key).
  static std::expected<MarketplaceInstalledSkill, DbError> insert(Executor ex, std::string_view package_id,
                                                                  std::string_view installed_version,
                                                                  std::string_view xpkg_path,
                                                                  std::string_view source_url);
  // Newest install first.
  static std::expected<std::vector<MarketplaceInstalledSkill>, DbError> find_all(Executor ex);
  // Both change nothing, without error, for a package not installed.
  static std::expected<void, DbError> set_auto_update(Executor ex, std::string_view package_id, bool auto_update);
  static std::expected<void, DbError> delete_(Executor ex, std::string_view package_id);
};
BOOST_DESCRIBE_STRUCT(MarketplaceInstalledSkill, (),
                      (package_id, installed_version, installed_at, xpkg_path, source_url, auto_update))

// Keys: "catalog_url", "catalog_etag".
struct MarketplaceSettings {
  static std::expected<std::optional<std::string>, DbError> get(Executor ex, std::string_view key);
  static std::expected<void, DbError> set(Executor ex, std::string_view key, std::string_view value);
};

struct MarketplaceUpdateInfo {
  std::string package_id;
  std::string installed_version;
  std::string latest_version;  // the catalog's version, whichever is newer
  std::string download_url;
};
BOOST_DESCRIBE_STRUCT(MarketplaceUpdateInfo, (), (package_id, installed_version, latest_version, download_url))

struct MarketplaceInstallResult {
  std::string package_id;
  std::string version;
  std::string xpkg_path;
};
BOOST_DESCRIBE_STRUCT(MarketplaceInstallResult, (), (package_id, version, xpkg_path))

struct MarketplaceSyncResult {
  std::int64_t synced_count = 0;  // entries written, not distinct ids
  std::optional<std::string> new_etag;
  bool was_modified = false;
};
BOOST_DESCRIBE_STRUCT(MarketplaceSyncResult, (), (synced_count, new_etag, was_modified))

}  // namespace zq::db::models
