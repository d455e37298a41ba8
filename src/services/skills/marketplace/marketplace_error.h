// MarketplaceError: the one error of every marketplace operation (catalog
// sync and search, install and uninstall, the outside registries), a kind
// with the detail behind it and a fixed English text. Plain value.
#pragma once

#include <string>

namespace zq::services::marketplace {

struct MarketplaceError {
  enum class Kind { Database, Http, Io, PackageNotFound, NotInstalled, DownloadFailed, Json, Other };
  Kind kind = Kind::Other;
  std::string detail;

  // "database error: …", "package not found in catalog: …", …; `Other` is the detail alone.
  std::string to_string() const;
};

}  // namespace zq::services::marketplace
