#include "utils/net/proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <memory>

#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/process/env.h"

namespace zq::utils {

namespace {

namespace fs = std::filesystem;

// A loopback listener on a port the system picks; closed with the object.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~Listener() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Every proxy variable unset and PATH reduced to a directory of fake commands,
// all restored afterwards.
class ProxyEnv {
 public:
  ProxyEnv() : path_("PATH", (dir_ / "bin").c_str()) { fs::create_directory(dir_ / "bin"); }

  // A fake `scutil` that prints `output` and exits with `code`.
  void scutil(std::string_view output, int code = 0) {
    auto script = dir_ / "bin" / "scutil";
    std::ofstream(script) << "#!/bin/sh\n[ \"$1\" = --proxy ] || exit 64\nprintf '%s' '" << output << "'\nexit "
                          << code << "\n";
    fs::permissions(script, fs::perms::owner_all);
  }

 private:
  test::TempDir dir_;
  test::ScopedEnv path_;
  test::ScopedEnv vars_[8] = {{"HTTP_PROXY", nullptr},  {"http_proxy", nullptr}, {"HTTPS_PROXY", nullptr},
                              {"https_proxy", nullptr}, {"NO_PROXY", nullptr},   {"no_proxy", nullptr},
                              {"ALL_PROXY", nullptr},   {"all_proxy", nullptr}};
};


constexpr std::span<const ProxyProbe> kNoProbes{};

}  // namespace

TEST(ProxyDetection, EnvironmentPairsDecideByTheFirstSetName) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> vars;
    std::optional<ProxyConfig> expected;
  };
  const std::vector<Case> cases = {
      {"upper wins", {{"HTTP_PROXY", "http://a:1"}, {"http_proxy", "http://b:2"}},
       ProxyConfig{"http://a:1", "http://a:1", "localhost,127.0.0.1,::1", "environment"}},
      {"empty upper hides lower", {{"HTTP_PROXY", ""}, {"http_proxy", "http://b:2"}}, std::nullopt},
      {"only lower", {{"http_proxy", "http://b:2"}, {"no_proxy", "corp"}},
       ProxyConfig{"http://b:2", "http://b:2", "corp", "environment"}},
      {"https and no_proxy pairs",
       {{"HTTP_PROXY", "http://a:1"}, {"https_proxy", "http://s:3"}, {"NO_PROXY", "x"}, {"no_proxy", "y"}},
       ProxyConfig{"http://a:1", "http://s:3", "x", "environment"}},
      {"https alone is not a proxy", {{"HTTPS_PROXY", "http://s:3"}}, std::nullopt},
      {"value not UTF-8 counts as unset", {{"HTTP_PROXY", "\xff"}, {"http_proxy", "http://b:2"}},
       ProxyConfig{"http://b:2", "http://b:2", "localhost,127.0.0.1,::1", "environment"}},
  };
  for (const auto& c : cases) {
    ProxyEnv env;  // no scutil on PATH and nothing probed: only the environment can answer
    for (auto [k, v] : c.vars) env::set(k, v);
    EXPECT_EQ(detect_proxy(kNoProbes), c.expected) << c.what;
  }
}

TEST(ProxyDetection, SystemSettingsReadFromScutil) {
  struct Case {
    const char* what;
    std::string output;
    int code;
    std::optional<ProxyConfig> expected;
  };
  const std::string full =
      "<dictionary> {\r\n  ExceptionsList : <array> {\n    0 : *.local\n  }\n  HTTPEnable : 1\n"
      "  HTTPPort : 8080\n  HTTPProxy : proxy.corp\n  HTTPSEnable : 1\n  HTTPSPort : 8443\n"
      "  HTTPSProxy : secure.corp\n}\n";
  const std::vector<Case> cases = {
      {"all keys", full, 0,
       ProxyConfig{"http://proxy.corp:8080", "http://secure.corp:8443", "localhost,127.0.0.1,::1", "scutil"}},
      {"enabled without host or port", "<dictionary> {\n  HTTPEnable : 1\n}\n", 0,
       ProxyConfig{"http://127.0.0.1:7890", "http://127.0.0.1:7890", "localhost,127.0.0.1,::1", "scutil"}},
      {"https falls back to http values", "  HTTPEnable : 1\n  HTTPProxy : p\n  HTTPPort : 1\n", 0,
       ProxyConfig{"http://p:1", "http://p:1", "localhost,127.0.0.1,::1", "scutil"}},
      {"empty value takes the default", "  HTTPEnable : 1\n  HTTPProxy :   \n  HTTPProxy : later\n", 0,
       ProxyConfig{"http://127.0.0.1:7890", "http://127.0.0.1:7890", "localhost,127.0.0.1,::1", "scutil"}},
      {"only https enabled", "  HTTPEnable : 0\n  HTTPSEnable : 1\n  HTTPSProxy : s\n", 0, std::nullopt},
      {"non-zero exit", full, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    ProxyEnv env;
    env.scutil(c.output, c.code);
    EXPECT_EQ(detect_proxy(kNoProbes), c.expected) << c.what;
  }
}

TEST(ProxyDetection, MissingOrFailingScutilFallsThroughToTheProbe) {
  Listener open;
  const ProxyProbe table[] = {{open.port(), "http"}};
  const ProxyConfig probed{"http://127.0.0.1:" + std::to_string(open.port()),
                           "http://127.0.0.1:" + std::to_string(open.port()), "localhost,127.0.0.1,::1",
                           "port-probe:" + std::to_string(open.port())};
  {
    ProxyEnv env;  // no scutil at all
    EXPECT_EQ(detect_proxy(table), probed);
  }
  {
    ProxyEnv env;
    env.scutil("  HTTPEnable : 1\n", 3);
    test::LogCapture log;
    EXPECT_EQ(detect_proxy(table), probed);
    EXPECT_NE(log.text().find("scutil --proxy exited with non-zero status"), std::string::npos);
  }
}

TEST(ProxyDetection, ProbeTakesTheFirstOpenPortInTableOrder) {
  ProxyEnv env;
  Listener a, b;
  const auto closed = test::FakeHttpServer::closed_port();
  const ProxyProbe table[] = {{closed, "http"}, {a.port(), "http"}, {b.port(), "socks5"}};
  auto found = detect_proxy(table);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->http_proxy, "http://127.0.0.1:" + std::to_string(a.port()));
  EXPECT_EQ(found->source, "port-probe:" + std::to_string(a.port()));

  a.close();
  found = detect_proxy(table);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->http_proxy, "socks5://127.0.0.1:" + std::to_string(b.port()));
  EXPECT_EQ(found->https_proxy, found->http_proxy);

  b.close();
  EXPECT_EQ(detect_proxy(table), std::nullopt);
  EXPECT_FALSE(is_port_open(closed));
}

TEST(ProxyDetection, DefaultProbeTableIsTheKnownToolPortsInOrder) {
  const std::vector<std::pair<int, std::string_view>> expected = {
      {7890, "http"}, {6152, "http"}, {1087, "http"}, {8001, "http"}, {10809, "http"}, {7222, "http"}, {1080, "socks5"}};
  ASSERT_EQ(kProxyProbeTable.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kProxyProbeTable[i].port, expected[i].first);
    EXPECT_EQ(kProxyProbeTable[i].scheme, expected[i].second);
  }
}

TEST(ProxyPort, ParsesTheNumberAfterTheLastColon) {
  struct Case {
    std::string_view url;
    std::optional<std::uint16_t> port;
  } cases[] = {
      {"http://127.0.0.1:7890", 7890}, {"socks5://h:1080", 1080}, {"http://h:+80", 80},
      {"7890", 7890},                  {"http://h:7890/", {}},     {"http://h:", {}},
      {"http://h:65536", {}},          {"http://h:-1", {}},        {"http://h:+", {}},
      {"http://[::1]:443", 443},       {"http://h:0", 0},
  };
  for (auto [url, port] : cases) EXPECT_EQ(parse_proxy_port(url), port) << url;
}

TEST(ProxyEnvironment, ApplySetsBothSpellingsAndMergesTheBypassList) {
  ProxyEnv env;
  env::set("http_proxy", "http://only-lower:3128");
  env::set("NO_PROXY", " 10.0.0.1 , LOCALHOST");
  auto found = detect_proxy(kNoProbes);
  ASSERT_TRUE(found);
  apply_proxy_to_process_env(*found);
  for (auto name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"})
    EXPECT_EQ(env::get(name), "http://only-lower:3128") << name;
  // The record took NO_PROXY itself, so merging it back changes only the spacing.
  EXPECT_EQ(env::get("NO_PROXY"), "10.0.0.1,LOCALHOST");
  EXPECT_EQ(env::get("no_proxy"), "10.0.0.1,LOCALHOST");
  EXPECT_FALSE(env::get("ALL_PROXY"));

  apply_proxy_to_process_env({"http://p:1", "http://p:1", std::string(kDefaultNoProxy), "scutil"});
  EXPECT_EQ(env::get("NO_PROXY"), "10.0.0.1,LOCALHOST,127.0.0.1,::1");

  env::set("NO_PROXY", "");
  env::set("no_proxy", "ignored");
  apply_proxy_to_process_env({"http://p:1", "http://p:1", "a,b", "scutil"});
  EXPECT_EQ(env::get("NO_PROXY"), "a,b");
}

TEST(ProxyEnvironment, MergeKeepsExistingPiecesAndAddsNewOnesCaseInsensitively) {
  struct Case {
    std::string_view existing, extra, merged;
  } cases[] = {
      {" 10.0.0.1 , LOCALHOST", "localhost,127.0.0.1,::1", "10.0.0.1,LOCALHOST,127.0.0.1,::1"},
      {"a,,b", "B,c,c", "a,,b,c"},
      {"", "x", ",x"},
  };
  for (auto [existing, extra, merged] : cases) EXPECT_EQ(merge_no_proxy(existing, extra), merged) << existing;
}

TEST(ProxyEnvironment, PasswordsInProxyUrlsNeverReachTheLog) {
  ProxyEnv env;
  env::set("HTTP_PROXY", "http://alice:hunter2@proxy.corp:8080");
  env::set("HTTPS_PROXY", "http://alice:hunter2@proxy.corp:8443");
  test::LogCapture log;
  auto found = detect_proxy(kNoProbes);
  ASSERT_TRUE(found);
  apply_proxy_to_process_env(*found);
  EXPECT_EQ(env::get("http_proxy"), "http://alice:hunter2@proxy.corp:8080");  // the value itself is kept
  EXPECT_EQ(log.text().find("hunter2"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("alice"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("http_proxy=http://proxy.corp:8080"), std::string::npos) << log.text();

  ProxyEnv scutil_env;
  scutil_env.scutil("  HTTPEnable : 1\n  HTTPProxy : bob:pw@corp\n  HTTPPort : 1\n");
  test::LogCapture scutil_log;
  ASSERT_TRUE(detect_proxy(kNoProbes));
  EXPECT_EQ(scutil_log.text().find("pw@"), std::string::npos) << scutil_log.text();
}

TEST(ProxyCache, ReusesAResultForThirtyWholeSecondsNoProxyIncluded) {
  using namespace std::chrono_literals;
  ProxyCache::Clock::time_point now{};
  int detections = 0;
  ProxyCache cache([&] { return ++detections, std::optional<ProxyConfig>(); }, [&] { return now; });
  EXPECT_EQ(cache.get(), std::nullopt);
  now += 29s + 999ms;
  cache.get();
  EXPECT_EQ(detections, 1);
  now += 1ms;  // 30 s since the stored detection
  cache.get();
  EXPECT_EQ(detections, 2);
  now += 29s;
  cache.get();
  EXPECT_EQ(detections, 2);
}

}  // namespace zq::utils
