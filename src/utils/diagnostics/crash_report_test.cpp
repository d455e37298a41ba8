#include "utils/diagnostics/crash_report.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <thread>

#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace zq::utils {

namespace {

using namespace std::chrono_literals;

CrashReport sample(std::string error_type = "panic", std::string message = "index out of bounds") {
  return {"Desktop", std::move(error_type), std::move(message), "at src/main.cpp:10", "abc123", "1.2.3",
          "macos 14.2"};
}

// The code host's issue API: an open-issue list to search and answers to posts.
struct FakeIssueHost {
  std::string open_issues = "[]";
  int search_status = 200;
  int create_status = 201;
  test::FakeHttpServer server{[this](const test::FakeRequest& r) {
    if (r.method == "GET") return test::FakeResponse{search_status, open_issues};
    if (r.target.ends_with("/comments")) return test::FakeResponse{201, R"({"id":1})"};
    return test::FakeResponse{create_status, create_status == 201 ? R"({"number":5})" : R"({"message":"bad"})"};
  }};

  CrashIssueTarget target() const { return {server.base_url(), "owner", "repo"}; }
};

struct Fixture {
  FakeIssueHost host;
  CrashIssueReporter::Clock::time_point now{};
  CrashIssueReporter reporter{host.target(), [this] { return now; }};
  test::ScopedEnv token{"GITHUB_CRASH_REPORT_TOKEN", "tok"};
};

const Timestamp kTime = *parse_timestamp("2026-03-04T05:06:07.250Z");

}  // namespace

TEST(CrashReportText, IssueAndCommentBodiesWithAndWithoutOptionalParts) {
  EXPECT_EQ(crash_issue_title(sample()), "[Crash][Desktop] panic");
  EXPECT_EQ(format_issue_body(sample(), kTime),
            "## Crash Report\n\n**Platform**: Desktop\n**Version**: 1.2.3\n**Sentry Event ID**: `abc123`\n"
            "**Time**: 2026-03-04T05:06:07.250+00:00\n\n### Error\nindex out of bounds\n\n"
            "### Stack Trace\n```\nat src/main.cpp:10\n```\n\n### Environment\n- OS: macos 14.2\n"
            "\n---\n*This issue was automatically created by the crash reporter.*");
  EXPECT_EQ(format_comment_body(sample(), kTime),
            "### Additional occurrence\n\n**Time**: 2026-03-04T05:06:07.250+00:00\n**Sentry Event ID**: `abc123`\n"
            "**Error**: index out of bounds\n\n<details>\n<summary>Stack Trace</summary>\n\n"
            "```\nat src/main.cpp:10\n```\n</details>\n\n---\n*Auto-reported by crash reporter.*");

  CrashReport bare{"Web", "TypeError", "x is undefined", {}, {}, {}, {}};
  const Timestamp whole = *parse_timestamp("2026-03-04T05:06:07Z");
  EXPECT_EQ(format_issue_body(bare, whole),
            "## Crash Report\n\n**Platform**: Web\n**Time**: 2026-03-04T05:06:07+00:00\n\n"
            "### Error\nx is undefined\n\n### Stack Trace\n```\n(no stack trace)\n```\n\n### Environment\n"
            "\n---\n*This issue was automatically created by the crash reporter.*");
  EXPECT_EQ(format_comment_body(bare, whole),
            "### Additional occurrence\n\n**Time**: 2026-03-04T05:06:07+00:00\n**Error**: x is undefined\n\n"
            "<details>\n<summary>Stack Trace</summary>\n\n```\n(no stack trace)\n```\n</details>\n\n"
            "---\n*Auto-reported by crash reporter.*");
}

TEST(CrashReportJson, ReadsObjectsAndSequences) {
  auto obj = json::from_json<CrashReport>(
      R"({"platform":"Desktop","error_type":"panic","error_message":"m","stack_trace":null,"extra":1,)"
      R"("os_info":"linux"})");
  ASSERT_TRUE(obj) << obj.error().to_string();
  EXPECT_EQ(obj->platform, "Desktop");
  EXPECT_EQ(obj->stack_trace, std::nullopt);
  EXPECT_EQ(obj->os_info, "linux");

  auto seq = json::from_json<CrashReport>(R"(["Desktop","panic","m","st",null,"1.0",null])");
  ASSERT_TRUE(seq) << seq.error().to_string();
  EXPECT_EQ(seq->stack_trace, "st");
  EXPECT_EQ(seq->app_version, "1.0");

  EXPECT_EQ(json::from_json<CrashReport>(R"({"platform":"Desktop","error_type":"panic"})").error().to_string(),
            "missing field `error_message`");
  EXPECT_FALSE(json::from_json<CrashReport>(R"(["Desktop","panic","m"])"));
}

TEST(CrashReportFiling, WithoutTokenNothingIsSentAndNoQuotaIsUsed) {
  Fixture f;
  {
    test::ScopedEnv unset("GITHUB_CRASH_REPORT_TOKEN", nullptr);
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(f.reporter.report(sample("t" + std::to_string(i))).error(), "GITHUB_CRASH_REPORT_TOKEN not set");
  }
  EXPECT_TRUE(f.host.server.requests().empty());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(f.reporter.report(sample("t" + std::to_string(i))));
}

TEST(CrashReportFiling, ThreeIssuesAnHourAndOneReportPerTitle) {
  Fixture f;
  EXPECT_TRUE(f.reporter.report(sample("a")));
  auto dup = f.reporter.report(sample("a", "a different message"));
  EXPECT_EQ(dup.error(), "Duplicate crash report suppressed");
  EXPECT_TRUE(f.reporter.report(sample("b")));
  EXPECT_TRUE(f.reporter.report(sample("c")));  // the duplicate used no quota
  EXPECT_EQ(f.reporter.report(sample("d")).error(), "Hourly issue creation limit reached");
  EXPECT_EQ(f.host.server.requests().size(), 6u);  // a search and a create for each of the three

  f.now += 3599s;
  EXPECT_EQ(f.reporter.report(sample("e")).error(), "Hourly issue creation limit reached");
  f.now += 1s;
  EXPECT_TRUE(f.reporter.report(sample("e")));
  EXPECT_TRUE(f.reporter.report(sample("a")));  // an hour since "a" was filed
}

TEST(CrashReportFiling, LimitHoldsWhenReportsRace) {
  Fixture f;
  std::atomic<int> filed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] { filed += f.reporter.report(sample("race" + std::to_string(i))).has_value(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(filed, 3);
}

TEST(CrashReportFiling, RepeatOfAnOpenIssueBecomesACommentOtherwiseAnIssueIsCreated) {
  Fixture f;
  f.host.open_issues =
      R"([42,{"title":"[Crash][Desktop] other","number":3},{"title":"[Crash][Desktop] panic","number":17}])";
  ASSERT_TRUE(f.reporter.report(sample("panic")));
  ASSERT_TRUE(f.reporter.report(sample("fresh")));

  auto seen = f.host.server.requests();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/repos/owner/repo/issues?labels=crash-report&state=open&per_page=30");
  ASSERT_GE(seen[0].headers.size(), 3u);
  std::vector<std::pair<std::string, std::string>> first_three(seen[0].headers.begin(), seen[0].headers.end());
  auto pos = [&](std::string_view name) {
    return std::find_if(first_three.begin(), first_three.end(), [&](auto& h) { return h.first == name; }) -
           first_three.begin();
  };
  EXPECT_LT(pos("Authorization"), pos("User-Agent"));
  EXPECT_LT(pos("User-Agent"), pos("Accept"));
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
  EXPECT_EQ(seen[0].header("User-Agent"), "tessaviro-zelqo-crash-reporter");
  EXPECT_EQ(seen[0].header("Accept"), "application/vnd.github+json");

  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].target, "/repos/owner/repo/issues/17/comments");
  auto comment = nlohmann::json::parse(seen[1].body);
  EXPECT_TRUE(comment["body"].get<std::string>().starts_with("### Additional occurrence"));

  EXPECT_EQ(seen[3].target, "/repos/owner/repo/issues");
  auto created = nlohmann::ordered_json::parse(seen[3].body);
  std::vector<std::string> keys;
  for (auto& [k, v] : created.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"title", "body", "labels"}));
  EXPECT_EQ(created["title"], "[Crash][Desktop] fresh");
  EXPECT_EQ(created["labels"], nlohmann::json({"crash-report", "auto-generated"}));
}

TEST(CrashReportFiling, MatchingIssueWithoutANumberIsLeftAlone) {
  Fixture f;
  f.host.open_issues = R"([{"title":"[Crash][Desktop] panic","number":-1}])";
  EXPECT_TRUE(f.reporter.report(sample("panic")));
  EXPECT_EQ(f.host.server.requests().size(), 1u);
}

TEST(CrashReportFiling, ServiceFailuresAreReportedAsTexts) {
  {
    Fixture f;
    f.host.search_status = 401;
    f.host.open_issues = R"({"message":"Bad credentials"})";
    EXPECT_EQ(f.reporter.report(sample()).error(),
              "Failed to parse GitHub response: invalid type: map, expected a sequence");
  }
  {
    Fixture f;
    f.host.create_status = 422;
    EXPECT_EQ(f.reporter.report(sample()).error(), R"(GitHub API returned 422 Unprocessable Entity: {"message":"bad"})");
  }
  {
    std::string gone;
    {
      FakeIssueHost host;
      gone = host.server.base_url();
    }
    test::ScopedEnv token("GITHUB_CRASH_REPORT_TOKEN", "tok");
    CrashIssueReporter reporter({gone, "o", "r"});
    auto r = reporter.report(sample());
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("GitHub API search failed: ")) << r.error();
  }
}

TEST(CrashReportFiling, PublicIssueTextCarriesNoSecretsNorTheHomeDirectory) {
  Fixture f;
  test::ScopedEnv home("HOME", "/home/alice");
  CrashReport r = sample();
  r.error_message = "request failed: Authorization: Bearer eyJabc.def api_key=sk-live-12345678 in /home/alice/x";
  r.stack_trace = "at /home/alice/src/app.cpp:3 token=ghp_abcdefghijklmnopqrstuvwxyz0123";
  ASSERT_TRUE(f.reporter.report(r));
  auto body = nlohmann::json::parse(f.host.server.requests().back().body)["body"].get<std::string>();
  for (std::string_view leaked : {"eyJabc", "sk-live", "ghp_", "/home/alice"})
    EXPECT_EQ(body.find(leaked), std::string::npos) << leaked << " in " << body;
  EXPECT_NE(body.find("in ~/x"), std::string::npos) << body;
  EXPECT_NE(body.find("at ~/src/app.cpp:3"), std::string::npos) << body;
}

}  // namespace zq::utils
