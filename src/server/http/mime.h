// Content types by file extension, for files served from disk and uploads.
// Pure.
#pragma once

#include <filesystem>
#include <string_view>

namespace zq::server::http {

// "application/octet-stream" for an unknown extension; case-insensitive.
std::string_view mime_type_for(const std::filesystem::path& file);

}  // namespace zq::server::http
