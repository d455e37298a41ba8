// The scan of the AI coding command-line programs on this machine: which of
// seven are installed, in which version, whether the user seems signed in,
// and the plan tier to suggest. Reads only; credentials it touches serve the
// plan fields and are never kept. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/usage/usage_probe/usage_probe.h"

namespace zq::services::cli_scanner {

enum class CliLoginStatus { logged_in, not_logged_in, unknown };
BOOST_DESCRIBE_ENUM(CliLoginStatus, logged_in, not_logged_in, unknown)

struct CliScanResult {
  std::string provider_id{};
  std::string cli_name{};
  bool installed = false;
  std::optional<std::string> version{};
  CliLoginStatus login_status = CliLoginStatus::unknown;
  std::optional<std::string> suggested_plan_tier{};

  bool operator==(const CliScanResult&) const = default;
};
BOOST_DESCRIBE_STRUCT(CliScanResult, (), (provider_id, cli_name, installed, version, login_status, suggested_plan_tier))

// The seven programs at once, answered in their fixed order: claude, cursor,
// gh, codex, gemini, q, windsurf.
boost::asio::awaitable<std::vector<CliScanResult>> scan_clis(usage_probe::UsageProbes probes);

// The version in a version command's first line: the first piece that
// starts with a digit and holds a ".", stripped of ",()"; else the line.
std::string extract_version(std::string_view line);
// The ChatGPT plan tier of Codex's sign-in, when its identity token names one.
std::optional<std::string> detect_openai_tier(std::string_view auth_claim);
// A Claude subscription type as a plan tier ("max" with a "5x" rate tier is "max_5x").
std::string map_anthropic_subscription(std::string_view type, const std::optional<std::string>& rate_tier);

}  // namespace zq::services::cli_scanner
