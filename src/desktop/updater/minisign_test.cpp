/*
 * Exercises signature verification from both sides: data signed on the spot must pass in either
 * signature form, and a table of mismatched or damaged inputs must fail with an error that
 * mentions the signature check.
 */
#include "desktop/updater/minisign.h"

#include "tests/support/signed_release.h"

#include <gtest/gtest.h>

namespace zq::desktop::updater {
namespace {

TEST(Minisign, VerifiesBothFormsAndRefusesEveryAlteration) {
  test::MinisignKey key, other;
  const std::string data = "release archive bytes";
  for (bool prehashed : {true, false})
    EXPECT_TRUE(verify_minisign(data, key.sign(data, prehashed), key.public_key_base64())) << prehashed;

  // A trusted comment altered after signing: decode, edit the comment line, encode.
  auto altered_comment = [&] {
    std::string file(4096, '\0');
    std::size_t length = 0;
    const auto sig = key.sign(data);
    sodium_base642bin(reinterpret_cast<unsigned char*>(file.data()), file.size(), sig.data(), sig.size(), nullptr,
                      &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
    file.resize(length);
    // The replacement is as long as the text it replaces, so one character of the comment changes
    // and nothing else moves. If the signed comment did not contain this text, replace would throw
    // std::out_of_range instead of leaving the file unaltered.
    file.replace(file.find("file:z"), 6, "file:y");
    return test::base64_of(file);
  };
  const std::pair<std::string, std::string> refused[] = {
      {"other data", key.sign(data)},
      {data, other.sign(data)},
      {data, altered_comment()},
      {data, "not base64!"},
      {data, test::base64_of("untrusted comment: x\nshort\n")},
  };
  for (const auto& [signed_data, signature] : refused) {
    auto verified = verify_minisign(signed_data, signature, key.public_key_base64());
    ASSERT_FALSE(verified);
    EXPECT_NE(verified.error().find("verify signature"), std::string::npos) << verified.error();
  }
  EXPECT_FALSE(verify_minisign(data, key.sign(data), "")) << "no key accepts nothing";
}

}  // namespace
}  // namespace zq::desktop::updater
