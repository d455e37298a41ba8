#include "server/error/api_error.h"
#include "server/http/mime.h"
#include "server/http/multipart.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/path_input.h"
#include "server/routes/served_file_headers.h"
#include "server/routes/theme/handlers.h"
#include "server/routes/theme/records.h"
#include "utils/fs/assets.h"
#include "utils/fs/file_replace.h"
#include "utils/text/regex.h"
#include "utils/text/text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <variant>

namespace zq::server::routes::theme {

namespace fs = std::filesystem;
using boost::asio::awaitable;

namespace {

constexpr std::array<std::string_view, 5> kAllowedAssetTypes = {"image/png", "image/jpeg", "image/webp", "image/gif",
                                                                 "image/svg+xml"};

// The data directory's "themes" folder, created when missing; a failure to
// create it shows in the file operation that follows.
fs::path theme_assets_dir() {
  fs::path dir = utils::asset_dir() / "themes";
  std::error_code ignored;
  fs::create_directories(dir, ignored);
  return dir;
}

// Bytes of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t utf8_sequence_length(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

// Letters and digits of any script, "-", "." and "_" kept; every other
// character, or stray byte, becomes one "_".
std::string sanitize_asset_name(std::string_view name) {
  static const utils::Regex kKept = utils::Regex::compile_builtin(R"(\A[\p{Alphabetic}\p{N}._-]\z)");
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    std::size_t len = std::min(utf8_sequence_length(static_cast<unsigned char>(name[i])), name.size() - i);
    std::string_view ch = name.substr(i, len);
    if (len > 1 && !utils::is_valid_utf8(ch)) ch = name.substr(i, len = 1);
    if (kKept.is_match(ch)) out += ch;
    else out += '_';
    i += len;
  }
  return out;
}

// Whether `target`, once its links are resolved, lies outside `dir`. A target
// that does not exist yet cannot be resolved and counts as inside.
bool escapes_asset_dir(const fs::path& dir, const fs::path& target) {
  std::error_code ec;
  fs::path base = fs::canonical(dir, ec);
  if (ec) base = dir;
  const fs::path resolved = fs::canonical(target, ec);
  if (ec) return false;
  return std::mismatch(base.begin(), base.end(), resolved.begin(), resolved.end()).first != base.end();
}

constexpr std::string_view kTraversal = "Invalid filename: path traversal detected";
// The longest file name the file systems we store on accept.
constexpr std::size_t kMaxAssetNameBytes = 255;

}  // namespace

awaitable<http::Response> upload_theme_asset(const AppState&, http::Request& req) {
  auto fields = http::read_multipart(req);
  if (!fields && fields.error().message.starts_with("Invalid `boundary`"))
    co_return http::Response::text(400, fields.error().message);
  if (req.body.size() > kMaxAssetBytes)
    co_return ApiError(http::MultipartError{fmt::format("request body over {} bytes", kMaxAssetBytes)}).into_response();
  if (!fields) co_return ApiError(fields.error()).into_response();

  auto file = std::ranges::find_if(*fields, [](const auto& f) { return f.name == "file"; });
  if (file == fields->end()) co_return ApiError::bad_request("No file field found in upload").into_response();
  const std::string stored_name = sanitize_asset_name(file->file_name.value_or("asset.png"));
  if (stored_name.size() > kMaxAssetNameBytes)
    co_return ApiError::bad_request(fmt::format("Invalid filename: longer than {} bytes", kMaxAssetNameBytes))
        .into_response();
  if (file->data.size() > kMaxAssetBytes)
    co_return ApiError::bad_request(
        fmt::format("File too large: {} bytes (max {} bytes)", file->data.size(), kMaxAssetBytes))
        .into_response();
  if (file->content_type && std::ranges::find(kAllowedAssetTypes, *file->content_type) == kAllowedAssetTypes.end())
    co_return ApiError::bad_request(fmt::format("Unsupported file type: {}. Allowed: {}", *file->content_type,
                                                fmt::join(kAllowedAssetTypes, ", ")))
        .into_response();

  auto op = blocking([&]() -> std::expected<void, ApiError> {
    const fs::path dir = theme_assets_dir();
    const fs::path target = dir / stored_name;
    if (escapes_asset_dir(dir, target)) return std::unexpected(ApiError::bad_request(std::string(kTraversal)));
    // These name the folder itself, never a file in it.
    if (stored_name.empty() || stored_name == ".") return std::unexpected(ApiError::bad_request("Invalid filename"));
    // Renamed into place: a link already standing at the name is replaced,
    // never written through to wherever it points.
    if (auto written = utils::replace_file(target, file->data); !written)
      return std::unexpected(ApiError::io(written.error().code()));
    return {};
  });
  auto stored = co_await std::move(op);
  if (!stored) co_return stored.error().into_response();
  co_return ok(ThemeAssetResponse{stored_name});
}

awaitable<http::Response> serve_theme_asset(const AppState&, http::Request& req) {
  const std::string name(req.param("filename").value_or(""));
  if (auto refusal = refuse_nul({{"filename", name}})) co_return std::move(*refusal);
  if (name.find("..") != std::string::npos || name.find_first_of("/\\") != std::string::npos)
    co_return ApiError::bad_request("Invalid filename").into_response();

  auto op = blocking([&]() -> std::expected<http::Response, ApiError> {
    const fs::path dir = theme_assets_dir();
    const fs::path target = dir / name;
    if (escapes_asset_dir(dir, target)) return std::unexpected(ApiError::bad_request(std::string(kTraversal)));
    std::error_code ec;
    if (const auto st = fs::status(target, ec); ec || !fs::exists(st)) return std::unexpected(ApiError::bad_request("Theme asset not found: " + name));
    const auto size = fs::file_size(target, ec);
    if (ec) return std::unexpected(ApiError::io(ec));
    const std::string type(http::mime_type_for(target));
    http::Response r;
    r.headers.set("Content-Type", type);
    r.headers.set("Cache-Control", "public, max-age=86400");
    add_served_file_guards(r.headers, type, name);
    r.body = http::FileBody{target, 0, size};
    return r;
  });
  auto served = co_await std::move(op);
  if (!served) co_return served.error().into_response();
  co_return std::move(*served);
}

}  // namespace zq::server::routes::theme
