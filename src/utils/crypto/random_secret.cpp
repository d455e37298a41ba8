/*
 * Turns bytes from OpenSSL's generator into text, either by picking alphabet characters or by
 * base64url encoding, and throws when a draw fails.
 */
#include "utils/crypto/random_secret.h"

#include <openssl/rand.h>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "utils/text/base64url.h"

namespace zq::utils {

std::string random_alphanumeric(std::size_t length) {
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // Bytes from 248 up are drawn again: 248 is the largest multiple of 62 that
  // fits a byte, so the remainder is uniform.
  static constexpr unsigned kLimit = 256 - 256 % kAlphabet.size();
  std::string out;
  out.reserve(length);
  std::array<unsigned char, 64> bytes{};
  // Refused bytes make the number of draws vary; a length of 0 draws nothing.
  while (out.size() < length) {
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1)
      throw std::runtime_error("the secure random generator failed");
    // Bytes left over once `out` is full are dropped.
    for (unsigned char b : bytes)
      if (b < kLimit && out.size() < length) out.push_back(kAlphabet[b % kAlphabet.size()]);
  }
  return out;
}

std::string random_urlsafe_token(std::size_t bytes) {
  std::vector<std::uint8_t> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw std::runtime_error("the secure random generator failed");
  // The text is longer than the byte count: 32 bytes give 43 characters.
  return base64url_encode(raw);
}

}  // namespace zq::utils
