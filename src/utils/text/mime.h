// Content types by file extension: the one table for served files, uploads
// and stored images. Pure; thread-safe.
#pragma once

#include <optional>
#include <string_view>

namespace zq::utils {

// `extension` without its dot, any letter case; nothing when unknown.
std::optional<std::string_view> mime_type_for_extension(std::string_view extension);

}  // namespace zq::utils
