/*
 * Pins the HMAC-SHA-256 tag of one known key and message, written as hex so that a mismatch is
 * readable.
 */
#include "utils/crypto/sha256.h"

#include <gtest/gtest.h>

namespace zq::utils {
namespace {

std::string hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  // The unsigned loop variable keeps bytes from 0x80 up from becoming negative indexes.
  for (unsigned char c : bytes) out += {kHex[c >> 4], kHex[c & 0xf]};
  return out;
}

TEST(HmacSha256, MatchesThePublishedVector) {
  EXPECT_EQ(hex(hmac_sha256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace zq::utils
