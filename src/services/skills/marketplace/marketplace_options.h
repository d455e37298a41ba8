// Where the marketplace fetches from and how long each of its outside steps
// may take: the three built-in catalog addresses in their order of trial,
// the time limits, and whether local repositories may be cloned (tests
// only). Plain value; copies are independent and safe to share.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

namespace zq::services::marketplace {

struct CatalogAddresses {
  std::string mirror;     // probed first
  std::string primary;    // probed second
  std::string secondary;  // used unprobed when both probes fail

  // The addresses compiled into the build.
  CatalogAddresses();
  // Tests: loopback addresses.
  CatalogAddresses(std::string mirror_url, std::string primary_url, std::string secondary_url)
      : mirror(std::move(mirror_url)), primary(std::move(primary_url)), secondary(std::move(secondary_url)) {}
};

struct MarketplaceOptions {
  CatalogAddresses catalog;
  std::chrono::milliseconds probe_limit{std::chrono::seconds(3)};
  std::chrono::milliseconds catalog_limit{std::chrono::seconds(60)};
  std::chrono::milliseconds download_limit{std::chrono::minutes(5)};
  std::chrono::milliseconds command_limit{std::chrono::minutes(10)};  // each git and npm run
  // Repositories come over https only; tests also clone bare repositories on disk.
  bool allow_file_repositories = false;
  // Catalog and package addresses are https only; tests also reach loopback fakes over http.
  bool allow_loopback_http = false;
  // The most bytes a catalog or a package may hold once decoded.
  std::size_t catalog_max_bytes = 32u << 20;
  std::size_t package_max_bytes = 256u << 20;
};

}  // namespace zq::services::marketplace
