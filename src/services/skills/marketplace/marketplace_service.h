// MarketplaceService: the catalog sync and search and the extension
// installer, between the marketplace routes (and the skill routes) and the
// marketplace records. Stateless: every operation is given the pool, its
// arguments and the options; all state lives in the marketplace tables and
// on disk. Every operation blocks (HTTP, git, npm, SQLite): run it on the
// blocking pool. Nothing takes a lock; two installs of one package at once
// may work on the same checkout.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/marketplace.h"
#include "db/pool.h"
#include "services/skills/marketplace/marketplace_error.h"
#include "services/skills/marketplace/marketplace_options.h"

namespace zq::services::marketplace {

// `catalog.json` read strictly: its entries as catalog rows in file order
// (`cached_at` empty). A repeated member, a value of the wrong type, a
// missing required member or text after the document refuses it whole.
std::expected<std::vector<db::models::MarketplaceCatalogEntry>, MarketplaceError> read_catalog(
    std::string_view body);

class MarketplaceService {
 public:
  // One conditional download of the catalog (probing the built-in addresses
  // when no address is given or stored) and the rows and settings it brings.
  static std::expected<db::models::MarketplaceSyncResult, MarketplaceError> sync_catalog(
      const db::Pool& pool, const std::optional<std::string>& catalog_url, const MarketplaceOptions& options);

  // A non-blank query searches the index (best match first, no category);
  // anything else lists the catalog by stars.
  static std::expected<std::vector<db::models::MarketplaceCatalogEntry>, MarketplaceError> search_catalog(
      const db::Pool& pool, const db::models::MarketplaceSearchParams& params);

  // A repository package as a checkout in ~/.zelqo/extensions (dependencies
  // from the registry, digests checked, no install script run), any other as
  // a package file in `data_dir`/packages; then its installed row.
  static std::expected<db::models::MarketplaceInstallResult, MarketplaceError> install_extension(
      const db::Pool& pool, std::string_view package_id, const std::filesystem::path& data_dir,
      const MarketplaceOptions& options);

  // The checkout or package file, then the row; with `delete_data` the
  // skill's stored values, personalization, account tokens, configuration
  // row and database file too (their failures ignored).
  static std::expected<void, MarketplaceError> uninstall_package(const db::Pool& pool, std::string_view package_id,
                                                                 bool delete_data,
                                                                 const std::filesystem::path& data_dir);
};

}  // namespace zq::services::marketplace
