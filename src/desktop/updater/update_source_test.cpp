/*
 * Checks the source choice and the metadata reading, first through direct calls and then against
 * local HTTPS servers. The table tests feed locales and latencies straight in and match the log
 * line as well as the result. The fixture creates certificates and passes their authority on
 * through UpdaterHttp, which is what lets the requests accept the fake servers. Leaving that
 * authority out is how an unreachable source is produced from a running server.
 */
#include "desktop/updater/update_source.h"

#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_certificates.h"

#include <gtest/gtest.h>

namespace zq::desktop::updater {
namespace {

using namespace std::chrono_literals;

TEST(UpdateSource, LocaleChoosesTheObjectStoreForChinese) {
  // "z" and the empty string cover locales too short to hold both letters.
  for (const char* locale : {"zh-Hans-CN", "zh_TW", "ZH", "zH"}) EXPECT_EQ(locale_based_source(locale), UpdateSource::Oss) << locale;
  for (const char* locale : {"en-US", "z", "", "fr_FR"}) EXPECT_EQ(locale_based_source(locale), UpdateSource::GitHub) << locale;
  const ManifestUrls urls{"https://oss.example/zelqo/updates/latest.json", "https://code.example/latest.json"};
  EXPECT_EQ(endpoints_for_source(UpdateSource::Oss, urls), (std::vector<std::string>{urls.oss, urls.github}));
  EXPECT_EQ(endpoints_for_source(UpdateSource::GitHub, urls), (std::vector<std::string>{urls.github, urls.oss}));
}

TEST(UpdateSource, DecidesByLatencyThenByLocale) {
  struct SourceCase {
    std::optional<Latency> oss, github;
    UpdateSource by_locale, expected;
    const char* logged;
  };
  // In each row with a latency, by_locale is the opposite of the expected source, so consulting
  // the locale too early would fail the row. Only the last two rows, with no latency, expect the
  // locale's answer. The 15 against 15 row fixes the tie on Oss.
  const SourceCase cases[] = {
      {Latency(20), Latency(10), UpdateSource::Oss, UpdateSource::GitHub, "Update source selected: GitHub (OSS: 20ms, GitHub: 10ms)"},
      {Latency(10), Latency(20), UpdateSource::GitHub, UpdateSource::Oss, "Update source selected: Oss"},
      {Latency(15), Latency(15), UpdateSource::GitHub, UpdateSource::Oss, "Update source selected: Oss"},
      {Latency(15), std::nullopt, UpdateSource::GitHub, UpdateSource::Oss, "Only OSS reachable, using OSS"},
      {std::nullopt, Latency(15), UpdateSource::Oss, UpdateSource::GitHub, "Only GitHub reachable, using GitHub"},
      {std::nullopt, std::nullopt, UpdateSource::Oss, UpdateSource::Oss, "Both endpoints unreachable, falling back to locale: Oss"},
      {std::nullopt, std::nullopt, UpdateSource::GitHub, UpdateSource::GitHub, "falling back to locale: GitHub"},
  };
  for (const auto& c : cases) {
    // A new capture for each row keeps the count of 1 from including lines logged by earlier rows.
    test::LogCapture log;
    EXPECT_EQ(decide_source(c.oss, c.github, [&] { return c.by_locale; }), c.expected) << c.logged;
    EXPECT_EQ(log.count(c.logged), 1) << log.text();
  }
}

// certs must stay declared before http, because http's initializer reads certs.ca_pem and members
// are initialized in declaration order.
struct HttpsFixture : ::testing::Test {
  test::TestCertificates certs = test::make_test_certificates();
  UpdaterHttp http{certs.ca_pem};
};

TEST_F(HttpsFixture, ProbesCountRedirectsAsReachableAndErrorsAsNot) {
  struct ProbeCase {
    int oss_status, github_status;
    UpdateSource expected;
  };
  // In the first row 302 wins although the callback says GitHub. In the last row 500 and 404 both
  // count as unreachable, so the callback's GitHub is the result.
  const ProbeCase cases[] = {{302, 404, UpdateSource::Oss}, {405, 200, UpdateSource::GitHub},
                             {500, 404, UpdateSource::GitHub}};
  for (const auto& c : cases) {
    test::FakeHttpServer oss([&](const test::FakeRequest&) { return test::FakeResponse{c.oss_status}; }, certs.server);
    test::FakeHttpServer github([&](const test::FakeRequest&) { return test::FakeResponse{c.github_status}; },
                                certs.server);
    const ManifestUrls urls{oss.base_url() + "/zelqo/updates/latest.json", github.base_url() + "/latest.json"};
    EXPECT_EQ(select_best_source(urls, http, [] { return UpdateSource::GitHub; }), c.expected) << c.oss_status;
    // A probe is a single HEAD. This must be an ASSERT, since the next line indexes the first
    // request.
    ASSERT_EQ(oss.requests().size(), 1u);
    EXPECT_EQ(oss.requests()[0].method, "HEAD");
  }
  // A certificate no trusted authority signed: unreachable.
  test::FakeHttpServer self([](const test::FakeRequest&) { return test::FakeResponse{200}; }, certs.server);
  // The empty UpdaterHttp carries no extra authority, so both probes fail the certificate check
  // despite the 200 and the callback supplies Oss.
  EXPECT_EQ(select_best_source({self.base_url(), self.base_url()}, UpdaterHttp{}, [] { return UpdateSource::Oss; }),
            UpdateSource::Oss);
}

TEST_F(HttpsFixture, MetadataFallsBackToTheDefaults) {
  test::FakeHttpServer server([](const test::FakeRequest& r) {
    if (r.target == "/forced") return test::FakeResponse{200, R"({"version":"2.0.0","force_update":true,"min_version":"1.5.0"})"};
    // The flag is a JSON string here, not a boolean, and must not force an update.
    if (r.target == "/text") return test::FakeResponse{200, R"({"force_update":"true"})"};
    return test::FakeResponse{404, "<html>missing</html>", "text/html"};
  }, certs.server);
  test::LogCapture log;
  EXPECT_EQ(fetch_update_meta(server.base_url() + "/forced", http), (UpdateMeta{true, "1.5.0"}));
  EXPECT_EQ(fetch_update_meta(server.base_url() + "/text", http), UpdateMeta{});
  EXPECT_EQ(fetch_update_meta(server.base_url() + "/missing", http), UpdateMeta{});
  // Checked before the closed-port request below, which does log. Up to here each request got an
  // answer, and neither the wrong type nor the 404 page may produce a fetch warning.
  EXPECT_EQ(log.count("Failed to fetch update metadata"), 0);
  // Nothing listens on this port, so the connection itself fails: the defaults come back again,
  // but this time with one warning naming the address.
  const auto closed = "https://127.0.0.1:" + std::to_string(test::FakeHttpServer::closed_port()) + "/latest.json";
  EXPECT_EQ(fetch_update_meta(closed, http), UpdateMeta{});
  EXPECT_EQ(log.count("Failed to fetch update metadata from " + closed), 1) << log.text();
}

}  // namespace
}  // namespace zq::desktop::updater
