/*
 * Checks the origin rules without a server: requests are built by hand and given straight to
 * validate_origin, and the parsing helpers are called directly. The table covers the order of the
 * rules and their borders, with HOST set anew for each row. The allowed list is tested through its
 * parser, because validate_origin reads its variable only once per process.
 */
#include "server/middleware/origin.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

namespace zq::server::middleware {
namespace {

// An empty optional leaves the header out altogether, which the rules treat differently from an
// empty value.
http::Request with(std::optional<std::string> origin, std::optional<std::string> host) {
  http::Request r;
  if (origin) r.headers.add("Origin", *origin);
  if (host) r.headers.add("Host", *host);
  return r;
}

TEST(OriginCheck, RulesInOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> host_env;  // HOST as the user set it
    std::optional<std::string> origin, host;
    bool pass;
  };
  const Case cases[] = {
      {"no origin passes whatever the host", {}, {}, "evil.example:1", true},
      {"origin with a byte outside visible ASCII counts as absent", {}, "http://a\x01.example", "x:1", true},
      {"null origin", {}, "NULL", "127.0.0.1:19420", false},
      {"the shell's own scheme", {}, "zelqo://localhost", {}, true},
      {"scheme compared byte for byte", {}, "ZELQO://localhost", {}, false},
      {"private network with HOST 0.0.0.0", "0.0.0.0", "http://192.168.1.20:5173", "192.168.1.2:19420", true},
      {"10/8 with HOST 0.0.0.0", "0.0.0.0", "http://10.0.0.5", "x:1", true},
      {"172.32 is outside 172.16/12", "0.0.0.0", "http://172.32.0.1", "x:1", false},
      {"loopback is no private network", "0.0.0.0", "http://127.0.0.1:9999", "x:1", false},
      {"private network refused with HOST loopback", "127.0.0.1", "http://192.168.1.20:5173", "127.0.0.1:19420", false},
      {"private network refused with HOST unset", {}, "http://192.168.1.20:5173", "127.0.0.1:19420", false},
      {"origin equals host, case ignored", {}, "http://LOCALHOST:19420", "localhost:19420", true},
      {"https origin matching the host text", {}, "https://localhost:19420", "localhost:19420", true},
      {"ipv6 loopback origin against ipv4 loopback host", {}, "http://[::1]:19420", "127.0.0.1:19420", true},
      {"default port against explicit 80", {}, "http://localhost", "localhost:80", true},
      {"other port", {}, "http://localhost:3001", "localhost:19420", false},
      {"ftp scheme", {}, "ftp://localhost:19420", "127.0.0.1:19420", false},
      {"no host header and not listed", {}, "http://localhost:5000", {}, false},
      {"foreign site", {}, "https://evil.example", "127.0.0.1:19420", false},
  };
  for (const auto& c : cases) {
    // A row without a HOST value clears the variable, so the setting of the machine running the
    // tests has no influence.
    test::ScopedEnv host("HOST", c.host_env ? c.host_env->c_str() : nullptr);
    EXPECT_EQ(validate_origin(with(c.origin, c.host)), c.pass) << c.name;
  }
}

TEST(OriginCheck, AllowedOriginsListDropsWhatDoesNotParse) {
  // Four pieces, of which one survives: the second is empty, the third has no "://" and the fourth
  // has a scheme other than http or https.
  auto list = parse_allowed_origins("  http://localhost:1420 ,, not a url,ftp://x:1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0], (OriginKey{"localhost", 1420, false}));
}

TEST(OriginCheck, KeysNormalizeHosts) {
  EXPECT_EQ(normalize_host(" [::1] "), "localhost");
  EXPECT_EQ(normalize_host("127.8.9.10"), "localhost");
  EXPECT_EQ(normalize_host("[FE80:0:0::1]"), "fe80::1");
  EXPECT_EQ(normalize_host("Example.COM"), "example.com");
  EXPECT_EQ(OriginKey::from_origin("https://Example.com"), (OriginKey{"example.com", 443, true}));
  // 99999 does not fit a 16-bit port, and the whole origin is refused instead of falling back to
  // port 80.
  EXPECT_EQ(OriginKey::from_origin("http://example.com:99999"), std::nullopt);
  EXPECT_EQ(OriginKey::from_origin("http://"), std::nullopt);
  // The explicit 8080 wins over the https default of 443; the flag is simply carried into the key.
  EXPECT_EQ(OriginKey::from_host_header("[::1]:8080", true), (OriginKey{"localhost", 8080, true}));
  // Trimming touches only the ends, so the inner space remains and makes the host invalid.
  EXPECT_EQ(OriginKey::from_host_header("a b:1", false), std::nullopt);
  EXPECT_TRUE(origin_matches_host("http://Host:1", "host:1"));
  // The scheme is matched byte for byte here, unlike in from_origin, which lowers it first.
  EXPECT_FALSE(origin_matches_host("HTTP://host:1", "host:1"));
}

}  // namespace
}  // namespace zq::server::middleware
