/*
 * Tests the bundle compiled into the program together with small hand-made inputs. The first test
 * follows request paths to the keys they end at, the second fixes the precedence of the
 * content-type rules, and the third recomputes each script digest from the decompressed file. A
 * bundle with one broken entry then shows how decoding failures surface through get and resolve.
 */
#include "desktop/web_assets.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

namespace zq::desktop {
namespace {

std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(WebAssets, RequestsResolveWithTheIndexFallbacks) {
  const auto& bundle = WebAssetBundle::embedded();
  // "/assets/" finds no page of its own and falls through to the index, "%2E" is decoded before
  // the lookup, and a path without a leading slash gains one. "/%ff%fe" is not valid UTF-8 and
  // must still end at the index.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/splash", "/splash.html"},
      {"/splash.html", "/splash.html"},
      {"/projects/123", "/index.html"},
      {"/assets/", "/index.html"},
      {"/assets/main%2Ejs", "/assets/main.js"},
      {"assets/main.js", "/assets/main.js"},
      {"/site.webmanifest", "/site.webmanifest"},
      {"/%ff%fe", "/index.html"},
  };
  for (const auto& [request, key] : cases) {
    auto asset = bundle.resolve(request);
    ASSERT_TRUE(asset) << request;
    EXPECT_EQ(asset->key, key) << request;
  }
  auto splash = bundle.resolve("/splash");
  EXPECT_EQ(splash->mime_type, "text/html");
  // The page's script is a file of the bundle, never inline.
  EXPECT_NE(text_of(splash->bytes).find("src=\"/assets/splash.js\""), std::string::npos) << text_of(splash->bytes);
  EXPECT_EQ(text_of(splash->bytes).find("<script>"), std::string::npos);
  EXPECT_NE(text_of(bundle.resolve("/assets/splash.js")->bytes).find("startup-progress"), std::string::npos);
  EXPECT_EQ(bundle.resolve("/favicon-zelqo-light.svg")->mime_type, "image/svg+xml");
  EXPECT_EQ(bundle.resolve("/assets/main.js")->mime_type, "text/javascript");
  EXPECT_FALSE(bundle.get("/missing"));
}

TEST(WebAssets, ContentTypeBySignatureThenExtension) {
  const std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0};
  const std::vector<std::uint8_t> text{'h', 'i'};
  EXPECT_EQ(asset_mime_type("/x.bin", png), "image/png");
  EXPECT_EQ(asset_mime_type("/x.css", text), "text/css");
  // The path wins over the PNG signature for ".svg" alone; for "/x.bin" above the signature
  // decides.
  EXPECT_EQ(asset_mime_type("/x.svg", png), "image/svg+xml");
  EXPECT_EQ(asset_mime_type("/noext", text), "text/html");
}

TEST(WebAssets, ScriptDigestsMatchTheDecompressedScripts) {
  const auto& bundle = WebAssetBundle::embedded();
  const auto digests = script_digests();
  ASSERT_FALSE(digests.empty());
  for (const auto& d : digests) {
    auto bytes = bundle.get(d.path);
    ASSERT_TRUE(bytes) << d.path;
    unsigned char hash[SHA256_DIGEST_LENGTH];
    SHA256(bytes->data(), bytes->size(), hash);
    // The 32 hash bytes encode to 44 characters and a terminating zero, which fits in 64.
    unsigned char b64[64] = {};
    EVP_EncodeBlock(b64, hash, SHA256_DIGEST_LENGTH);
    EXPECT_EQ(d.digest, "'sha256-" + std::string(reinterpret_cast<char*>(b64)) + "'") << d.path;
    // 44 base64 characters, 7 for "sha256-" and 2 quotes make 53.
    EXPECT_EQ(d.digest.size(), 53u);
  }
  // Undecodable entries count as absent.
  const std::uint8_t junk[] = {1, 2, 3, 4};
  // The entry refers to junk without copying it, so junk has to outlive the bundle.
  WebAssetBundle broken({{"/index.html", junk}});
  EXPECT_FALSE(broken.get("/index.html"));
  // "/" leads to "/index.html", the last fallback too, so nothing is left to serve.
  EXPECT_FALSE(broken.resolve("/"));
}

}  // namespace
}  // namespace zq::desktop
