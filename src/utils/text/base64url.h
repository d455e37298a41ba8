// Base64 in its two forms: the URL-safe alphabet ("-" and "_") without
// padding, as used by stored credentials and access tokens, and the standard
// alphabet ("+" and "/") with "=" padding, as the terminal's frames carry
// bytes. Pure functions; thread-safe.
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

std::string base64_encode(std::string_view bytes);

// Strict likewise: padding is required, and only at the end.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace zq::utils
