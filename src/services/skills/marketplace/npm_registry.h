// The npm registry as an outside skill registry: its search endpoint read
// into catalog-shaped results. Installing through it is refused (npm
// packages become skills through the create-skill flow). Immutable;
// thread-safe.
#pragma once

#include <string>

#include "services/skills/marketplace/external_registry.h"

namespace zq::services::marketplace {

class NpmRegistry final : public ExternalRegistry {
 public:
  // The build's public registry (the set-up settings' npm registry).
  NpmRegistry();
  // Tests: a loopback registry. No trailing "/".
  explicit NpmRegistry(std::string base_url) : base_url_(std::move(base_url)) {}

  std::string_view id() const override { return "npm"; }
  std::string_view display_name() const override { return "npm Registry"; }
  boost::asio::awaitable<std::expected<std::vector<ExternalSearchResult>, MarketplaceError>> search(
      std::string query, std::size_t limit, std::chrono::milliseconds timeout) const override;
  boost::asio::awaitable<std::expected<void, MarketplaceError>> install(std::string package_id) const override;

  // One search reply as results in reply order; a body that is not a
  // search reply fails whole (blocking-free, pure).
  static std::expected<std::vector<ExternalSearchResult>, MarketplaceError> read_search_reply(std::string_view body);

 private:
  std::string base_url_;
};

}  // namespace zq::services::marketplace
