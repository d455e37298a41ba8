/*
 * Runs host_allowed over a table of HOST settings and Host headers, all for a request that arrived
 * on port 19420. Each row pairs one setting with one header, so a new rule needs only a new row.
 */
#include "server/middleware/host_check.h"

#include <gtest/gtest.h>

namespace zq::server::middleware {
namespace {

TEST(HostCheck, OnlyLoopbackOrTheChosenHostWithTheBoundPort) {
  struct Case {
    const char* name;
    // Empty means HOST is not set, which leaves only loopback hosts allowed.
    std::optional<std::string> user_host;
    std::optional<std::string> host_header;
    bool pass;
  };
  const Case cases[] = {
      {"loopback address", {}, "127.0.0.1:19420", true},
      {"localhost name", {}, "LOCALHOST:19420", true},
      {"ipv6 loopback", {}, "[::1]:19420", true},
      {"rebound name", {}, "attacker.example:19420", false},
      {"loopback with another port", {}, "127.0.0.1:80", false},
      {"no port means 80", {}, "localhost", false},
      {"no Host header", {}, {}, false},
      {"LAN address without HOST set", {}, "192.168.1.5:19420", false},
      {"the host the user chose", "myhost.lan", "MyHost.lan:19420", true},
      {"another name with a chosen host", "myhost.lan", "attacker.example:19420", false},
      {"wildcard HOST admits addresses", "0.0.0.0", "192.168.1.5:19420", true},
      {"wildcard HOST refuses names", "0.0.0.0", "attacker.example:19420", false},
  };
  for (const auto& c : cases) {
    http::Request r;
    r.local_port = 19420;
    // An empty optional adds no header at all, which is a different case from a header with an
    // empty value.
    if (c.host_header) r.headers.add("Host", *c.host_header);
    // The row's name is printed because the line number is the same for each failure.
    EXPECT_EQ(host_allowed(r, c.user_host), c.pass) << c.name;
  }
}

}  // namespace
}  // namespace zq::server::middleware
