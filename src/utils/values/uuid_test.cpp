/*
 * Takes identifiers through text and bytes and back, and pins which text shapes and blob sizes are
 * accepted.
 */
#include "utils/values/uuid.h"

#include <gtest/gtest.h>

namespace zq::utils {

TEST(Uuid, NewV4HasVersionAndVariantBitsAndRoundTripsThroughTextAndBlob) {
  Uuid u = Uuid::new_v4();
  // The version is the high half of byte 6, and the variant is the top two bits of byte 8, binary
  // 10.
  EXPECT_EQ(u.bytes[6] >> 4, 4);
  EXPECT_EQ(u.bytes[8] >> 6, 2);
  std::string text = u.to_string();
  ASSERT_EQ(text.size(), 36u);
  EXPECT_EQ(Uuid::parse(text), u);
  EXPECT_EQ(Uuid::parse(u.to_simple_string()), u);
  EXPECT_EQ(Uuid::from_bytes(u.bytes), u);
}

TEST(Uuid, ParseAcceptsUpperCaseAndRejectsMalformedText) {
  auto u = Uuid::parse("3F2A9C1E-0000-4000-8000-00000000000A");
  ASSERT_TRUE(u);
  EXPECT_EQ(u->to_string(), "3f2a9c1e-0000-4000-8000-00000000000a");
  // The fourth text has the right length of 36 but a zero where the first hyphen belongs; the last
  // is one digit too long.
  for (const char* bad : {"", "3f2a9c1e", "3f2a9c1e-0000-4000-8000-00000000000g",
                          "3f2a9c1e00000-4000-8000-00000000000a", "3f2a9c1e-0000-4000-8000-00000000000a0"})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(Uuid, ParseTakesTheBracedAndUrnFormsOfTheHyphenatedText) {
  const std::string text = "3f2a9c1e-0000-4000-8000-00000000000a";
  // The nil fallback turns a refused form into a failed comparison instead of a read from an empty
  // optional.
  for (const std::string& form : {"{" + text + "}", "urn:uuid:" + text, std::string("{3F2A9C1E-0000-4000-8000-00000000000A}")})
    EXPECT_EQ(Uuid::parse(form).value_or(Uuid{}).to_string(), text) << form;
  for (const std::string& bad : {std::string("{3f2a9c1e00004000800000000000000a}"), "urn:uuid:{" + text + "}",
                                 "{" + text, "URN:UUID:" + text, std::string("urn:uuid:")})
    EXPECT_FALSE(Uuid::parse(bad)) << bad;
}

TEST(Uuid, FromBytesRequiresExactlySixteenBytes) {
  // Seventeen bytes, so that the longest span still lies inside the array.
  std::uint8_t b[17] = {};
  EXPECT_FALSE(Uuid::from_bytes(std::span(b, 15)));
  EXPECT_FALSE(Uuid::from_bytes(std::span(b, 17)));
  EXPECT_TRUE(Uuid::from_bytes(std::span(b, 16))->is_nil());
}

}  // namespace zq::utils
