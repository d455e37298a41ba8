#include "utils/text/mime.h"

#include <array>
#include <utility>

#include "utils/text/text.h"

namespace zq::utils {

std::optional<std::string_view> mime_type_for_extension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 37> kTypes{{
      {"html", "text/html"},        {"htm", "text/html"},
      {"css", "text/css"},          {"js", "text/javascript"},
      {"mjs", "text/javascript"},   {"json", "application/json"},
      {"map", "application/json"},  {"txt", "text/plain"},
      {"md", "text/markdown"},      {"xml", "text/xml"},
      {"svg", "image/svg+xml"},     {"png", "image/png"},
      {"apng", "image/apng"},       {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},       {"jpe", "image/jpeg"},
      {"jfif", "image/jpeg"},       {"gif", "image/gif"},
      {"webp", "image/webp"},       {"bmp", "image/bmp"},
      {"ico", "image/x-icon"},      {"avif", "image/avif"},
      {"heic", "image/heic"},       {"heif", "image/heif"},
      {"tif", "image/tiff"},        {"tiff", "image/tiff"},
      {"woff", "font/woff"},        {"woff2", "font/woff2"},
      {"ttf", "font/ttf"},          {"otf", "font/otf"},
      {"wasm", "application/wasm"}, {"pdf", "application/pdf"},
      {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
      {"mp4", "video/mp4"},         {"webm", "video/webm"},
      {"webmanifest", "application/manifest+json"},
  }};
  for (const auto& [e, type] : kTypes)
    if (ascii_iequals(e, extension)) return type;
  return std::nullopt;
}

}  // namespace zq::utils
