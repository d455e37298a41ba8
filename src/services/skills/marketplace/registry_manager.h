// RegistryManager: asks every outside registry at once, each within 5 s,
// scores every result against the query and returns the best first. It
// reports no failure: a registry that fails or is slow only adds nothing
// (and a warning). Built once at start-up and shared by every request;
// immutable, so thread-safe without locks.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "services/skills/marketplace/external_registry.h"

namespace zq::services::marketplace {

// The relevance of a result to the query, 0 to 1: term coverage, exact name,
// the registry's ratings and a bonus for well-known scopes, summed in that
// fixed order and clamped.
double compute_relevance_score(const ExternalSearchResult& result, std::string_view query);

class RegistryManager {
 public:
  // The npm registry alone.
  RegistryManager();
  // Tests: these registries, in this order, each with this limit.
  RegistryManager(std::vector<std::shared_ptr<const ExternalRegistry>> registries, std::chrono::milliseconds timeout)
      : registries_(std::move(registries)), timeout_(timeout) {}

  // At most `limit` results, highest score first (equal scores in registry
  // order, then each registry's own). Never fails.
  boost::asio::awaitable<std::vector<ScoredExternalResult>> search_external(std::string query,
                                                                            std::size_t limit) const;

 private:
  std::vector<std::shared_ptr<const ExternalRegistry>> registries_;
  std::chrono::milliseconds timeout_{std::chrono::seconds(5)};
};

}  // namespace zq::services::marketplace
