/*
 * Creates, reads, writes and hashes 16-byte identifiers. `parse` strips at most one wrapper and
 * then decodes pairs of digits, while `to_string` adds hyphens to the output of
 * `to_simple_string`. Input of the wrong shape or size gives an empty optional.
 */
#include "utils/values/uuid.h"

#include <uuid/uuid.h>

#include <cstring>

namespace zq::utils {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

Uuid Uuid::new_v4() {
  Uuid u;
  uuid_generate_random(u.bytes.data());
  return u;
}

std::optional<Uuid> Uuid::parse(std::string_view text) {
  bool wrapped = false;
  // The prefix is matched in lower case only, and braces after it are not stripped.
  if (text.starts_with("urn:uuid:")) {
    text.remove_prefix(9);
    wrapped = true;
  } else if (text.size() >= 2 && text.front() == '{' && text.back() == '}') {
    text = text.substr(1, text.size() - 2);
    wrapped = true;
  }
  const bool hyphenated = text.size() == 36;
  // A wrapper is accepted around the hyphenated form alone, so 32 bare digits in braces are
  // refused.
  if (wrapped && !hyphenated) return std::nullopt;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  Uuid u;
  std::size_t byte = 0;
  for (std::size_t i = 0; i < text.size();) {
    // These positions count the hyphens already passed; between them each step consumes two digits
    // for one byte.
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int hi = hex_value(text[i]);
    int lo = i + 1 < text.size() ? hex_value(text[i + 1]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    u.bytes[byte++] = static_cast<std::uint8_t>(hi << 4 | lo);
    i += 2;
  }
  if (byte != 16) return std::nullopt;
  return u;
}

std::optional<Uuid> Uuid::from_bytes(std::span<const std::uint8_t> blob) {
  if (blob.size() != 16) return std::nullopt;
  Uuid u;
  std::memcpy(u.bytes.data(), blob.data(), 16);
  return u;
}

std::string Uuid::to_simple_string() const {
  std::string out;
  out.reserve(32);
  for (auto b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

std::string Uuid::to_string() const {
  std::string simple = to_simple_string();
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < simple.size(); ++i) {
    // Positions among the digits alone: 12 here is the hyphen at 13 in `parse`.
    if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
    out.push_back(simple[i]);
  }
  return out;
}

bool Uuid::is_nil() const {
  for (auto b : bytes)
    if (b != 0) return false;
  return true;
}

}  // namespace zq::utils

std::size_t std::hash<zq::utils::Uuid>::operator()(const zq::utils::Uuid& u) const noexcept {
  std::uint64_t a, b;
  std::memcpy(&a, u.bytes.data(), 8);
  std::memcpy(&b, u.bytes.data() + 8, 8);
  // Without the multiplication, all ids with two equal halves would hash alike. The halves are
  // loaded in the machine's byte order, so the result is for use in memory, not for storage.
  return std::hash<std::uint64_t>{}(a ^ (b * 0x9e3779b97f4a7c15ULL));
}
