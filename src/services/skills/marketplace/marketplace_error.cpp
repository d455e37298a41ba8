/*
 * Puts a fixed English prefix for the kind before the detail.
 */
#include "services/skills/marketplace/marketplace_error.h"

namespace zq::services::marketplace {

std::string MarketplaceError::to_string() const {
  switch (kind) {
    case Kind::Database: return "database error: " + detail;
    case Kind::Http: return "http error: " + detail;
    case Kind::Io: return "io error: " + detail;
    case Kind::PackageNotFound: return "package not found in catalog: " + detail;
    case Kind::NotInstalled: return "package not installed: " + detail;
    case Kind::DownloadFailed: return "download failed: " + detail;
    case Kind::Json: return "json error: " + detail;
    case Kind::Other: break;
  }
  // Reached by Other through its break, and by a kind value outside the enum, so the detail comes
  // back without a prefix.
  return detail;
}

}  // namespace zq::services::marketplace
