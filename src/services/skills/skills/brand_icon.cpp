/*
 * Turns a brand's slug into the path of a local SVG. A regular file already in the cache is
 * returned without a request; otherwise one blocking request fetches the icon and its body becomes
 * the cache file. A failure comes back as a BrandIconError whose kind keeps the request, the
 * answer's status and the file system apart. The slug has to pass is_usable_brand_slug beforehand,
 * because ensure_brand_icon joins it into a path without testing it again.
 */
#include "services/skills/skills/brand_icon.h"

#include "services/skills/skills/skill_ui_files.h"
#include "utils/fs/file_replace.h"
#include "utils/net/http_client.h"
#include "utils/text/percent_encoding.h"

#ifndef ZQ_BRAND_ICON_BASE_URL
#error "ZQ_BRAND_ICON_BASE_URL must be set by the build"
#endif

namespace zq::services::skills {

namespace fs = std::filesystem;

std::string BrandIconError::text() const {
  switch (kind) {
    case Kind::download: return "HTTP request failed: " + detail;
    case Kind::not_found: return "brand icon not found: " + detail;
    case Kind::io: return "IO error: " + detail;
  }
  // Not reached for the three kinds above; it gives the function a return value on every path.
  return detail;
}

bool is_usable_brand_slug(std::string_view slug) { return is_skill_directory_name(slug); }

fs::path brand_icon_cache_path(const fs::path& data_dir, std::string_view slug) {
  return data_dir / "brand-icons" / (std::string(slug) + ".svg");
}

std::expected<fs::path, BrandIconError> ensure_brand_icon(const BrandIconEndpoint& endpoint, const fs::path& data_dir,
                                                          std::string_view slug) {
  const auto path = brand_icon_cache_path(data_dir, slug);
  std::error_code ec;
  // An error in this check counts as "not cached"; create_directories below sets ec afresh before
  // it is read.
  if (fs::is_regular_file(path, ec)) return path;
  const std::string base = endpoint.base_url.empty() ? std::string(ZQ_BRAND_ICON_BASE_URL) : endpoint.base_url;
  utils::http::Request request;
  // Only the URL carries the encoded form: "a b" is requested as "a%20b" but cached as "a b.svg".
  request.url = base + "/" + utils::encode_path_segment(slug);
  request.timeout = endpoint.request_limit;
  auto answer = utils::http::send(request);
  if (!answer) return std::unexpected(BrandIconError{BrandIconError::Kind::download, answer.error()});
  // A 500 is reported as not_found too, and no error page can end up in the cache as an icon.
  if (answer->status < 200 || answer->status > 299)
    return std::unexpected(BrandIconError{BrandIconError::Kind::not_found, std::string(slug)});
  fs::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(BrandIconError{BrandIconError::Kind::io, ec.message()});
  // A cache file, made again from the service whenever it is missing.
  auto written = utils::replace_file(path, answer->body, {.new_mode = 0644, .durable = false});
  if (!written) return std::unexpected(BrandIconError{BrandIconError::Kind::io, written.error().what()});
  return path;
}

}  // namespace zq::services::skills
