// Base64 with the URL-safe alphabet ("-" and "_") and no padding, as used by
// stored credentials and access tokens. Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zq::utils {

std::string base64url_encode(std::span<const std::uint8_t> bytes);

// Strict: refuses padding, characters outside the alphabet, a length that no
// encoding produces, and non-zero bits left over in the last character.
std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text);

}  // namespace zq::utils
