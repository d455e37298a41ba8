// Identifiers: random version 4 UUIDs, stored as their 16 bytes and written as
// lower-case hyphenated text. Plain value type; safe to share between threads.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zq::utils {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid new_v4();
  // 32 digits, hyphenated, or hyphenated in braces or after "urn:uuid:"; any case.
  static std::optional<Uuid> parse(std::string_view text);
  // A BLOB column: exactly 16 bytes, else nothing.
  static std::optional<Uuid> from_bytes(std::span<const std::uint8_t> blob);

  std::string to_string() const;         // 8-4-4-4-12, lower case
  std::string to_simple_string() const;  // 32 digits, lower case
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace zq::utils

template <>
struct std::hash<zq::utils::Uuid> {
  std::size_t operator()(const zq::utils::Uuid& u) const noexcept;
};
