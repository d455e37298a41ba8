/*
 * Sets the headers for serving an uploaded file, choosing by content type whether it is sandboxed,
 * offered as a download, or both.
 */
#include "server/routes/served_file_headers.h"

#include <fmt/format.h>

#include <cctype>
#include <string>

namespace zq::server::routes {

namespace {

// RFC 6266: a plain ASCII fallback in quotes plus the exact name percent-encoded.
std::string attachment_disposition(std::string_view name) {
  std::string fallback;
  std::string encoded;
  for (unsigned char c : name) {
    // Works byte by byte: "é" becomes "__" in the fallback and %C3%A9 in the encoded name. Quotes
    // and backslashes would break the quoted string.
    fallback.push_back(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' ? static_cast<char>(c) : '_');
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == '~') encoded.push_back(static_cast<char>(c));
    else encoded += fmt::format("%{:02X}", c);
  }
  return fmt::format("attachment; filename=\"{}\"; filename*=UTF-8''{}", fallback, encoded);
}

}  // namespace

void add_served_file_guards(http::Headers& headers, std::string_view content_type, std::string_view file_name) {
  headers.set("X-Content-Type-Options", "nosniff");
  const bool image = content_type.starts_with("image/");
  // SVG counts as an image but can carry scripts, so it is sandboxed yet not forced to download.
  if (!image || content_type == "image/svg+xml") headers.set("Content-Security-Policy", "sandbox");
  if (!image) headers.set("Content-Disposition", attachment_disposition(file_name));
}

}  // namespace zq::server::routes
