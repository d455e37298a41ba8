#include "server/http/mime.h"

#include "server/http/headers.h"

#include <array>
#include <utility>

namespace zq::server::http {

std::string_view mime_type_for(const std::filesystem::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"css", "text/css"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"json", "application/json"},
      {"map", "application/json"},  {"txt", "text/plain"},
      {"md", "text/markdown"},      {"xml", "text/xml"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
      {"gif", "image/gif"},         {"webp", "image/webp"},
      {"bmp", "image/bmp"},         {"ico", "image/x-icon"},
      {"avif", "image/avif"},       {"woff", "font/woff"},
      {"woff2", "font/woff2"},      {"ttf", "font/ttf"},
      {"otf", "font/otf"},          {"wasm", "application/wasm"},
      {"pdf", "application/pdf"},   {"mp3", "audio/mpeg"},
      {"wav", "audio/wav"},         {"mp4", "video/mp4"},
      {"webm", "video/webm"},       {"webmanifest", "application/manifest+json"},
  }};
  auto ext = file.extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  for (const auto& [e, type] : kTypes)
    if (iequals(e, ext)) return type;
  return "application/octet-stream";
}

}  // namespace zq::server::http
