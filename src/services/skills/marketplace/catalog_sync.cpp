#include <nlohmann/json.hpp>

#include "services/skills/marketplace/marketplace_service.h"
#include "utils/json/value.h"
#include "utils/net/http_client.h"
#include "utils/text/charset.h"
#include "utils/text/text.h"

namespace zq::services::marketplace {

using db::models::MarketplaceCatalogEntry;
using db::models::MarketplaceSettings;
using Kind = MarketplaceError::Kind;

namespace {

constexpr std::string_view kCatalogUrlKey = "catalog_url";
constexpr std::string_view kCatalogEtagKey = "catalog_etag";

// One offered skill as `catalog.json` gives it.
struct CatalogSkillEntry {
  std::string package_id;
  std::string name;
  std::string description;
  std::string version;
  std::string author;
  std::optional<std::string> category;
  std::vector<std::string> tags;
  std::string download_url;
  std::string repository_url;
  std::optional<std::string> icon_url;
  std::int64_t star_count = 0;
  std::int64_t download_count = 0;
  std::vector<std::string> screenshots;
  std::optional<std::string> demo_video_url;
  std::vector<std::string> media_urls;
  bool open_source = false;
  std::optional<utils::json::Value> i18n;
  static constexpr std::array json_optional_keys{
      std::string_view("description"),  std::string_view("author"),      std::string_view("tags"),
      std::string_view("repository_url"), std::string_view("star_count"), std::string_view("download_count"),
      std::string_view("screenshots"),  std::string_view("media_urls"),  std::string_view("open_source")};
};
BOOST_DESCRIBE_STRUCT(CatalogSkillEntry, (),
                      (package_id, name, description, version, author, category, tags, download_url, repository_url,
                       icon_url, star_count, download_count, screenshots, demo_video_url, media_urls, open_source,
                       i18n))

struct CatalogJson {
  std::vector<CatalogSkillEntry> skills;
};
BOOST_DESCRIBE_STRUCT(CatalogJson, (), (skills))

MarketplaceCatalogEntry catalog_sync_row(CatalogSkillEntry e) {
  MarketplaceCatalogEntry row;
  row.package_id = std::move(e.package_id);
  row.name = std::move(e.name);
  row.description = std::move(e.description);
  row.version = std::move(e.version);
  row.author = std::move(e.author);
  row.category = std::move(e.category);
  row.tags = utils::json::to_json(e.tags);
  row.download_url = std::move(e.download_url);
  row.repository_url = std::move(e.repository_url);
  row.icon_url = std::move(e.icon_url);
  row.star_count = e.star_count;
  row.download_count = e.download_count;
  row.screenshots = utils::json::to_json(e.screenshots);
  row.demo_video_url = std::move(e.demo_video_url);
  row.media_urls = utils::json::to_json(e.media_urls);
  row.open_source = e.open_source ? 1 : 0;
  row.i18n = e.i18n && !e.i18n->get().is_null() ? utils::json::to_json(*e.i18n) : std::string("{}");
  return row;
}

MarketplaceError catalog_sync_database(const db::DbError& e) { return {Kind::Database, e.message()}; }

// The first built-in address that answers a HEAD within the probe limit
// with 2xx or 3xx; the secondary index, unprobed, when neither does.
std::string catalog_sync_probe(const MarketplaceOptions& options) {
  for (const std::string* candidate : {&options.catalog.mirror, &options.catalog.primary}) {
    utils::http::Request probe;
    probe.method = "HEAD";
    probe.url = *candidate;
    probe.timeout = options.probe_limit;
    auto answer = utils::http::send(probe);
    if (answer && answer->status >= 200 && answer->status <= 399) return *candidate;
  }
  return options.catalog.secondary;
}

}  // namespace

std::expected<std::vector<MarketplaceCatalogEntry>, MarketplaceError> read_catalog(std::string_view body) {
  auto catalog = utils::json::from_json<CatalogJson>(body);
  if (!catalog) return std::unexpected(MarketplaceError{Kind::Json, catalog.error().to_string()});
  std::vector<MarketplaceCatalogEntry> rows;
  rows.reserve(catalog->skills.size());
  for (auto& e : catalog->skills) rows.push_back(catalog_sync_row(std::move(e)));
  return rows;
}

std::expected<db::models::MarketplaceSyncResult, MarketplaceError> MarketplaceService::sync_catalog(
    const db::Pool& pool, const std::optional<std::string>& catalog_url, const MarketplaceOptions& options) {
  std::string address;
  if (catalog_url && !catalog_url->empty()) {
    address = *catalog_url;
  } else if (!catalog_url) {
    auto stored = MarketplaceSettings::get(pool, kCatalogUrlKey);
    if (!stored) return std::unexpected(catalog_sync_database(stored.error()));
    if (*stored && !(*stored)->empty()) address = **stored;
  }
  if (address.empty()) address = catalog_sync_probe(options);
  // Checked before anything is fetched or stored, a stored address too.
  if (!utils::http::secure_address(address, options.allow_loopback_http))
    return std::unexpected(MarketplaceError{Kind::Other, "catalog address must use https"});

  auto etag = MarketplaceSettings::get(pool, kCatalogEtagKey);
  if (!etag) return std::unexpected(catalog_sync_database(etag.error()));

  utils::http::Request request;
  request.url = address;
  if (*etag) request.headers.emplace_back("If-None-Match", **etag);
  request.timeout = options.catalog_limit;
  request.max_body_bytes = options.catalog_max_bytes;
  auto response = utils::http::send(request);
  if (!response) return std::unexpected(MarketplaceError{Kind::Http, response.error()});
  if (response->status == 304) return db::models::MarketplaceSyncResult{0, *etag, false};
  if (response->status < 200 || response->status > 299)
    return std::unexpected(
        MarketplaceError{Kind::DownloadFailed, "catalog fetch returned HTTP " + response->status_text()});

  const std::optional<std::string> new_etag = response->entity_tag();
  auto rows = read_catalog(utils::decode_text(response->body, response->content_type));
  if (!rows) return std::unexpected(rows.error());
  std::int64_t written = 0;
  for (const auto& row : *rows) {
    if (auto done = MarketplaceCatalogEntry::upsert(pool, row); !done)
      return std::unexpected(catalog_sync_database(done.error()));
    ++written;
  }
  // Only after every row: a failed row leaves the old tag, so the next sync fetches again.
  if (new_etag) {
    if (auto done = MarketplaceSettings::set(pool, kCatalogEtagKey, *new_etag); !done)
      return std::unexpected(catalog_sync_database(done.error()));
  }
  if (catalog_url) {
    if (auto done = MarketplaceSettings::set(pool, kCatalogUrlKey, address); !done)
      return std::unexpected(catalog_sync_database(done.error()));
  }
  return db::models::MarketplaceSyncResult{written, new_etag, true};
}

std::expected<std::vector<MarketplaceCatalogEntry>, MarketplaceError> MarketplaceService::search_catalog(
    const db::Pool& pool, const db::models::MarketplaceSearchParams& params) {
  auto found = params.query && !utils::trim_whitespace(*params.query).empty()
                   ? MarketplaceCatalogEntry::search_fts(pool, *params.query, params)
                   : MarketplaceCatalogEntry::find_all(pool, params);
  if (!found) return std::unexpected(catalog_sync_database(found.error()));
  return std::move(*found);
}

}  // namespace zq::services::marketplace
