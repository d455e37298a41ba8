// Eight bytes of a JSON string at a time: whether any of them is one that a
// string cannot hold as it is (a quote, a backslash, a control character).
// For the writer's escaping and the reader's scanning of long texts; pure.
#pragma once

#include <cstdint>
#include <cstring>

namespace zq::utils::json {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101, kEachHighBit = 0x8080808080808080;

// The eight bytes at `p`, as one word.
inline std::uint64_t eight_bytes(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// A byte below 0x20 or equal to '"' or '\\' among the eight; bytes from 0x80
// up are plain. Never misses one; may see one that is not there only after
// one that is.
inline bool has_special_byte(std::uint64_t w) {
  const std::uint64_t quote = w ^ (kEachByte * '"'), backslash = w ^ (kEachByte * '\\');
  return (((w - kEachByte * 0x20) | (quote - kEachByte) | (backslash - kEachByte)) & ~w & kEachHighBit) != 0;
}

}  // namespace zq::utils::json
