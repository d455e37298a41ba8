// Outside package registries searched for skills beside the catalog: the
// interface every registry implements and the records of its results.
// Implementations are immutable and shared between concurrent requests.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/models/marketplace.h"
#include "services/skills/marketplace/marketplace_error.h"

namespace zq::services::marketplace {

// One package found outside, described as a catalog row would describe it,
// with the registry's own ratings (normally 0 to 1; absent when not given).
struct ExternalSearchResult {
  db::models::MarketplaceCatalogEntry entry;
  std::optional<double> popularity;
  std::optional<double> quality;
  std::optional<double> maintenance;
};

struct ScoredExternalResult {
  ExternalSearchResult result;
  double score = 0;  // 0 to 1, the relevance to the query
};

class ExternalRegistry {
 public:
  virtual ~ExternalRegistry() = default;
  // Names the registry in log records.
  virtual std::string_view id() const = 0;
  virtual std::string_view display_name() const = 0;
  // At most what the registry gives for `limit`, in its own order, within `timeout`.
  virtual boost::asio::awaitable<std::expected<std::vector<ExternalSearchResult>, MarketplaceError>> search(
      std::string query, std::size_t limit, std::chrono::milliseconds timeout) const = 0;
  virtual boost::asio::awaitable<std::expected<void, MarketplaceError>> install(std::string package_id) const = 0;
};

}  // namespace zq::services::marketplace
