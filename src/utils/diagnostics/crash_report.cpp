/*
 * Files crash reports as GitHub issues, with limits that keep a repeating crash from flooding the
 * repository. CrashIssueReporter::report first needs a token, then a free place in the hourly
 * window, then a title not reported within the last hour. Past those checks it redacts the text,
 * looks for an open issue with the same title, and either comments on it or creates a new one. The
 * requests run one after another, with no lock held. report_to_github shares one reporter, so its
 * callers share the limits.
 */
#include "utils/diagnostics/crash_report.h"

#include <nlohmann/json.hpp>

#include "utils/net/http_client.h"
#include "utils/process/env.h"
#include "utils/text/redact.h"
#include "utils/text/text.h"

#ifndef ZQ_CRASH_REPORT_REPO_OWNER
// The build may define these three macros itself to send reports elsewhere.
#define ZQ_CRASH_REPORT_REPO_OWNER "tessaviro"
#endif
#ifndef ZQ_CRASH_REPORT_REPO_NAME
#define ZQ_CRASH_REPORT_REPO_NAME "zelqo"
#endif
#ifndef ZQ_CRASH_REPORT_API_BASE
#define ZQ_CRASH_REPORT_API_BASE "https://api.github.com"
#endif

namespace zq::utils {

namespace issue_api {

struct NewIssue {
  std::string title;
  std::string body;
  std::vector<std::string> labels;
};
// The member names are the JSON keys GitHub expects, so renaming one changes the request.
BOOST_DESCRIBE_STRUCT(NewIssue, (), (title, body, labels))

struct NewComment {
  std::string body;
};
BOOST_DESCRIBE_STRUCT(NewComment, (), (body))

}  // namespace issue_api

namespace {

constexpr std::uint32_t kIssuesPerWindow = 3;
constexpr auto kWindow = std::chrono::seconds(3600);
// Measured per title from its last accepted report, unlike kWindow, which all titles share.
constexpr auto kDuplicateWindow = std::chrono::seconds(3600);
constexpr auto kRequestTimeout = std::chrono::seconds(5);

std::string event_line(const CrashReport& r) {
  return r.sentry_event_id ? "**Sentry Event ID**: `" + *r.sentry_event_id + "`\n" : "";
}

std::string stack_text(const CrashReport& r) { return r.stack_trace.value_or("(no stack trace)"); }

}  // namespace

std::string crash_issue_title(const CrashReport& report) {
  return "[Crash][" + report.platform + "] " + report.error_type;
}

std::string format_issue_body(const CrashReport& r, Timestamp now) {
  std::string out = "## Crash Report\n\n**Platform**: " + r.platform + "\n";
  // An absent version, event id or OS loses its line, while an absent stack trace gets a
  // placeholder text.
  if (r.app_version) out += "**Version**: " + *r.app_version + "\n";
  out += event_line(r);
  out += "**Time**: " + format_rfc3339_offset(now) + "\n\n";
  out += "### Error\n" + r.error_message + "\n\n";
  out += "### Stack Trace\n```\n" + stack_text(r) + "\n```\n\n";
  out += "### Environment\n";
  if (r.os_info) out += "- OS: " + *r.os_info + "\n";
  out += "\n---\n*This issue was automatically created by the crash reporter.*";
  return out;
}

std::string format_comment_body(const CrashReport& r, Timestamp now) {
  std::string out = "### Additional occurrence\n\n**Time**: " + format_rfc3339_offset(now) + "\n";
  out += event_line(r);
  out += "**Error**: " + r.error_message + "\n\n";
  out += "<details>\n<summary>Stack Trace</summary>\n\n";
  out += "```\n" + stack_text(r) + "\n```\n</details>\n\n";
  out += "---\n*Auto-reported by crash reporter.*";
  return out;
}

CrashReport redact_crash_report(CrashReport report, std::string_view home) {
  // Secrets are replaced before the home path, so the second step works on already redacted text.
  auto clean = [&](std::string_view text) { return replace_home_dir(redact_secrets(text), home); };
  report.error_message = clean(report.error_message);
  if (report.stack_trace) report.stack_trace = clean(*report.stack_trace);
  return report;
}

CrashIssueTarget build_crash_issue_target() {
  return {ZQ_CRASH_REPORT_API_BASE, ZQ_CRASH_REPORT_REPO_OWNER, ZQ_CRASH_REPORT_REPO_NAME};
}

CrashIssueReporter::CrashIssueReporter(CrashIssueTarget target, Now now)
    : target_(std::move(target)), now_(std::move(now)) {}

std::expected<void, std::string> CrashIssueReporter::report(const CrashReport& original) {
  auto token = env::get("GITHUB_CRASH_REPORT_TOKEN");
  // Tested ahead of the limits, so a missing token uses up no place in the window.
  if (!token || !is_valid_utf8(*token)) return std::unexpected("GITHUB_CRASH_REPORT_TOKEN not set");

  {
    std::lock_guard lock(window_mu_);
    auto now = now_();
    // The window starts with a report, not on the clock hour: a report 3599 seconds later still
    // shares it, one at 3600 opens a new one.
    if (!window_start_ || now - *window_start_ >= kWindow) {
      hourly_counter_ = 0;
      window_start_ = now;
    }
  }
  // fetch_add gives the count before this report: 0, 1 and 2 pass, while 3 is refused and the
  // place handed back.
  if (hourly_counter_.fetch_add(1) >= kIssuesPerWindow) {
    hourly_counter_.fetch_sub(1);
    return std::unexpected("Hourly issue creation limit reached");
  }

  const std::string title = crash_issue_title(original);
  {
    std::lock_guard lock(dedup_mu_);
    auto now = now_();
    // Dropping old entries is also the expiry test: a title still in the map after this is within
    // its hour.
    std::erase_if(reported_, [&](const auto& entry) { return now - entry.second >= kDuplicateWindow; });
    if (reported_.contains(title)) {
      // A duplicate files nothing, so it returns its place in the window.
      hourly_counter_.fetch_sub(1);
      return std::unexpected("Duplicate crash report suppressed");
    }
    reported_.emplace(title, now);
  }
  // From here on the report counts against the window whatever happens next.

  const CrashReport report = redact_crash_report(original, env::get("HOME").value_or(""));
  const std::string issues_url = target_.api_base + "/repos/" + target_.owner + "/" + target_.repo + "/issues";
  auto request = [&](std::string method, std::string url, std::string body) {
    http::Request req;
    req.method = std::move(method);
    req.url = std::move(url);
    req.body = std::move(body);
    req.timeout = kRequestTimeout;
    req.headers = {{"Authorization", "Bearer " + *token},
                   {"User-Agent", "tessaviro-zelqo-crash-reporter"},
                   {"Accept", "application/vnd.github+json"}};
    if (!req.body.empty()) req.headers.emplace_back("Content-Type", "application/json");
    return http::send(req);
  };

  // The label must be one that the create request below sets, or earlier issues would not be
  // found. Up to 30 open issues are compared.
  auto search = request("GET", issues_url + "?labels=crash-report&state=open&per_page=30", "");
  if (!search) return std::unexpected("GitHub API search failed: " + search.error());
  // Kept as loose JSON, since just `title` and `number` are read, each with its own type check.
  auto issues = json::from_json<std::vector<nlohmann::ordered_json>>(search->body);
  if (!issues) return std::unexpected("Failed to parse GitHub response: " + issues.error().to_string());

  for (const auto& issue : *issues) {
    if (!issue.is_object()) continue;
    auto t = issue.find("title");
    // The title is compared whole, so a change to crash_issue_title stops new reports from
    // matching issues already open.
    if (t == issue.end() || !t->is_string() || t->get_ref<const std::string&>() != title) continue;
    auto number = issue.find("number");
    if (number != issue.end() && number->is_number_unsigned()) {
      // The outcome of the comment is not reported: the crash is on file either way.
      (void)request("POST", issues_url + "/" + std::to_string(number->get<std::uint64_t>()) + "/comments",
                    json::to_json(issue_api::NewComment{format_comment_body(report)}));
    }
    // The first issue with this title settles it: no new one is created, even when its number
    // could not be used.
    return {};
  }

  auto created = request(
      "POST", issues_url,
      json::to_json(issue_api::NewIssue{title, format_issue_body(report), {"crash-report", "auto-generated"}}));
  if (!created) return std::unexpected("GitHub API create issue failed: " + created.error());
  // A reply can arrive and still be a refusal, so the status is checked apart from the send;
  // GitHub's own text goes into the error.
  if (created->status < 200 || created->status > 299)
    return std::unexpected("GitHub API returned " + created->status_text() + ": " + created->body);
  return {};
}

std::expected<void, std::string> report_to_github(const CrashReport& report) {
  // Built on the first call and kept, as a fresh reporter would start with an empty window and no
  // known titles.
  static CrashIssueReporter reporter(build_crash_issue_target());
  return reporter.report(report);
}

}  // namespace zq::utils
