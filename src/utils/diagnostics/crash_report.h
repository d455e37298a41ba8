// Crash reports filed as issues on the application's repository through the
// code host's REST API: a repeat of an open crash becomes a comment, at most
// three issues an hour, one per title an hour. Secrets and the home directory
// are taken out of the text first. Thread-safe; `report` blocks on HTTP.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json/record.h"
#include "utils/values/time.h"

namespace zq::utils {

struct CrashReport {
  std::string platform;
  std::string error_type;
  std::string error_message;
  std::optional<std::string> stack_trace;
  std::optional<std::string> sentry_event_id;
  std::optional<std::string> app_version;
  std::optional<std::string> os_info;
};
BOOST_DESCRIBE_STRUCT(CrashReport, (),
                      (platform, error_type, error_message, stack_trace, sentry_event_id, app_version, os_info))

// "[Crash][<platform>] <error_type>": the issue title and the duplicate key.
std::string crash_issue_title(const CrashReport& report);

// Markdown of a new issue and of a repeat's comment, stamped with `now`.
std::string format_issue_body(const CrashReport& report, Timestamp now = now_utc());
std::string format_comment_body(const CrashReport& report, Timestamp now = now_utc());

// The report with secret shapes redacted and `home` written as "~" in its
// message and stack trace: issues are public.
CrashReport redact_crash_report(CrashReport report, std::string_view home);

struct CrashIssueTarget {
  std::string api_base;  // "https://api.github.com"
  std::string owner;
  std::string repo;
};

// The REST base, owner and repository compiled into the build.
CrashIssueTarget build_crash_issue_target();

// Files reports for one repository. The counter changes only atomically; the
// window start and the duplicate map have a lock each, never held together
// nor across a request.
class CrashIssueReporter {
 public:
  using Clock = std::chrono::steady_clock;
  using Now = std::function<Clock::time_point()>;

  explicit CrashIssueReporter(CrashIssueTarget target, Now now = Clock::now);

  // Needs GITHUB_CRASH_REPORT_TOKEN. Errors are texts for the caller to log.
  std::expected<void, std::string> report(const CrashReport& report);

 private:
  CrashIssueTarget target_;
  Now now_;
  std::atomic<std::uint32_t> hourly_counter_{0};
  std::mutex window_mu_;
  std::optional<Clock::time_point> window_start_;  // guarded by window_mu_
  std::mutex dedup_mu_;
  std::map<std::string, Clock::time_point> reported_;  // title -> last report; guarded by dedup_mu_
};

// The process's reporter for the build's repository.
std::expected<void, std::string> report_to_github(const CrashReport& report);

namespace crash_report_detail {
struct AsObject : CrashReport {};
BOOST_DESCRIBE_STRUCT(AsObject, (CrashReport), ())
struct AsSequence : CrashReport {
  static constexpr bool json_as_array = true;
};
BOOST_DESCRIBE_STRUCT(AsSequence, (CrashReport), ())
}  // namespace crash_report_detail

}  // namespace zq::utils

namespace zq::utils::json {

// Read from an object or from an array of the seven values in field order.
template <>
struct Codec<CrashReport> {
  static CrashReport read(const Node& n, ReadContext& ctx) {
    if (n.kind == Node::Kind::array) return json::read<crash_report_detail::AsSequence>(n, ctx);
    return json::read<crash_report_detail::AsObject>(n, ctx);
  }
};

}  // namespace zq::utils::json
