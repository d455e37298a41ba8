/*
 * Serves files from a workspace over HTTP, whole or as a single byte range. A middleware loads the
 * workspace, then the handler opens the file below the workspace's base directory, limits its
 * size, picks the type by extension and answers. A refused path and a file that cannot be opened
 * give the same not-found reply. A range that cannot be used is ignored and the whole file is
 * sent.
 */
#include "server/routes/task_attempts/files.h"

#include "db/models/workspace.h"
#include "server/middleware/model_loaders.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/workspace_base.h"
#include "server/routes/images.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <utility>

namespace zq::server::routes::task_attempts::files {

namespace {

namespace fs = std::filesystem;
using boost::asio::awaitable;
using services::image::ImageError;

// Sent with HTML and SVG, which can carry script. With default-src 'none' and no script-src no
// script runs, and sandbox gives the page an origin of its own; inline styles stay allowed.
constexpr std::string_view kServedFileCsp =
    "default-src 'none'; style-src 'unsafe-inline'; img-src 'self'; media-src 'self'; sandbox";

// Keys are lower case, as the lookup lowers the extension first. The entry with the empty key has
// to stay last: it is the fallback, taken through back().
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kServedFileTypes{{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"bmp", "image/bmp"},
    {"mp4", "video/mp4"},
    {"webm", "video/webm"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"ogg", "audio/ogg"},
    {"pdf", "application/pdf"},
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"json", "application/json; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"", "application/octet-stream"},
}};

// A decimal offset with at most one leading "+", as the range grammar allows.
std::optional<std::uint64_t> range_offset(std::string_view text) {
  // from_chars reads no sign for an unsigned type, so a second "+" or a "-" fails below.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text has to be used: "12ab" stops at the "a" and is refused. A number too large for
  // 64 bits is refused through ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

http::Response file_not_found() { return routes::images::image_error_response(ImageError(ImageError::NotFound{})); }

awaitable<http::Response> serve_file(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<db::models::Workspace>();
  const std::string requested(req.params.back().second);
  // Matches the two dots anywhere, so a name such as "a..b" is refused too.
  if (requested.find("..") != std::string::npos) co_return file_not_found();

  auto ensuring = ensure_workspace_dir(state, workspace);
  auto dir = co_await std::move(ensuring);
  if (!dir) co_return dir.error().into_response();
  const auto base = workspace_base_dir(*dir, workspace);
  if (!base) co_return file_not_found();

  auto opening = blocking([&] { return open_file_inside(*base, requested); });
  auto opened = co_await std::move(opening);
  if (!opened) co_return file_not_found();
  // Kept apart because a range overwrites the length below, while Content-Range still needs the
  // full size.
  const std::uint64_t size = opened->length;
  if (size > kMaxServedFileBytes) co_return http::Response::empty(413);

  const std::string_view type = mime_from_extension(requested);
  http::Response r;
  r.headers.set("Content-Type", std::string(type));
  r.headers.set("Accept-Ranges", "bytes");
  r.headers.set("X-Content-Type-Options", "nosniff");
  if (type.starts_with("text/html") || type == "image/svg+xml")
    r.headers.set("Content-Security-Policy", std::string(kServedFileCsp));
  if (auto range = parse_range_header(req.headers, size)) {
    r.status = 206;
    opened->offset = range->start;
    // The end is inclusive, hence the +1: "bytes=0-99" of a 1000-byte file gives a length of 100
    // and "bytes 0-99/1000".
    opened->length = range->end - range->start + 1;
    r.headers.set("Content-Range", fmt::format("bytes {}-{}/{}", range->start, range->end, size));
  } else {
    r.headers.set("Cache-Control", "public, max-age=3600");
  }
  r.body = std::move(*opened);
  co_return r;
}

}  // namespace

// Accepts one range with an explicit start. "bytes=-500" has an empty start and "bytes=0-1,4-5"
// fails on its second offset, so both yield nothing.
std::optional<ByteRange> parse_range_header(const http::Headers& headers, std::uint64_t size) {
  auto value = headers.get("Range");
  if (!value) return std::nullopt;
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return std::nullopt;
  std::string_view spec = *value;
  if (!spec.starts_with("bytes=")) return std::nullopt;
  spec.remove_prefix(6);
  const auto dash = spec.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto start = range_offset(spec.substr(0, dash));
  if (!start) return std::nullopt;
  const std::string_view last = spec.substr(dash + 1);
  // An empty file is handled apart because size - 1 would wrap around. Its ranges are refused
  // below, as no start is less than zero.
  std::uint64_t end = size == 0 ? 0 : size - 1;
  if (!last.empty()) {
    auto given = range_offset(last);
    if (!given) return std::nullopt;
    end = *given;
  }
  if (*start >= size || end < *start) return std::nullopt;
  // An end past the file is cut back: "bytes=900-5000" of 1000 bytes becomes 900 to 999.
  return ByteRange{*start, std::min(end, size - 1)};
}

std::string_view mime_from_extension(std::string_view path) {
  // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is the
  // name.
  std::string_view name = path.substr(path.find_last_of('/') + 1);
  const auto dot = name.find_last_of('.');
  std::string ext;
  // A dot at the very front starts a hidden file's name and not an extension: "a.PNG" is an image,
  // ".png" gets the fallback type.
  if (dot != std::string_view::npos && dot > 0)
    for (char c : name.substr(dot + 1)) ext.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (const auto& [key, type] : kServedFileTypes)
    if (!key.empty() && key == ext) return type;
  return kServedFileTypes.back().second;
}

http::Router router(const AppState& state) {
  http::Router r;
  r.get("/{*path}", bind<serve_file>(state));
  // Puts the workspace into the extensions, where serve_file reads it without a check.
  r.layer(middleware::load_workspace_with_wildcard(state.db));
  return r;
}

}  // namespace zq::server::routes::task_attempts::files
