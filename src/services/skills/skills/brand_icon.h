// Brand icons of skills that name a brand: the SVG the public icon service
// answers for the brand's slug, downloaded once into the data directory's
// "brand-icons" and served from there ever after. Stateless and blocking
// (run it on the blocking pool); two first requests for one brand may both
// download it, and each replaces the cache file whole, so a reader never
// sees a part.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace zq::services::skills {

// Where brand icons come from; tests point it at a loopback server.
struct BrandIconEndpoint {
  std::string base_url;  // empty: the build's icon service
  std::chrono::milliseconds request_limit{std::chrono::seconds(10)};
};

struct BrandIconError {
  enum class Kind { download, not_found, io };
  Kind kind;
  std::string detail;  // the client's or the file system's text; the slug for not_found

  // "HTTP request failed: …", "brand icon not found: <slug>", "IO error: …".
  std::string text() const;
};

// Whether `slug` can name one cache file: not empty, "." or "..", and
// without "/", "\" or NUL.
bool is_usable_brand_slug(std::string_view slug);

// <data dir>/brand-icons/<slug>.svg.
std::filesystem::path brand_icon_cache_path(const std::filesystem::path& data_dir, std::string_view slug);

// The cache file of a usable slug, downloaded first when it is not there. A
// status outside 2xx writes nothing.
std::expected<std::filesystem::path, BrandIconError> ensure_brand_icon(const BrandIconEndpoint& endpoint,
                                                                      const std::filesystem::path& data_dir,
                                                                      std::string_view slug);

}  // namespace zq::services::skills
