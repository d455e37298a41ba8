/*
 * Scans seven command-line programs at the same time, one table row per blocking job, and joins
 * the results in table order. For each row the program is located, asked for its version, checked
 * for a sign-in by the row's own method, and given a plan tier from stored credentials or else the
 * row's default. A program that is not found ends its row early, with no login check and no tier.
 * A probe that fails shows up as an absent version, an unknown login or the default tier, not as
 * an error.
 */
#include "services/usage/cli_scanner/cli_scanner.h"

#include <array>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>

#include "services/usage/usage_probe/openai_probe.h"
#include "services/usage/usage_probe/probe_io.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/process/shell.h"
#include "utils/text/text.h"

namespace zq::services::cli_scanner {

namespace {

using usage_probe::ProbeCommand;

// Limits for a single command, not for a row: the gh row runs two commands and can take about 10
// seconds, the claude row about 8 with its keychain read.
constexpr std::chrono::milliseconds kCliCommandLimit{5000};
constexpr std::chrono::milliseconds kCliKeychainLimit{3000};

// How a row's sign-in is judged: by a path under the home directory, a command's exit code, an
// environment variable, or not at all.
enum class CliLogin { path, command, env, none };

struct CliTarget {
  std::string_view provider_id;
  std::string_view cli_name;
  std::string_view program;
  CliLogin login;
  std::string_view login_value;  // the path, the command's arguments after "gh", or the variable
  std::string_view default_tier;
};

// The row order is the order of the answer. scan_clis addresses the rows by index, so adding or
// removing one means changing that function too.
constexpr std::array<CliTarget, 7> kCliTargets{{
    {"anthropic", "claude", "claude", CliLogin::path, ".claude.json", "pro"},
    {"cursor", "cursor", "cursor", CliLogin::path, ".cursor", "pro"},
    {"copilot", "gh", "gh", CliLogin::command, "gh", "pro"},
    {"openai", "codex", "codex", CliLogin::env, "OPENAI_API_KEY", "plus"},
    {"google", "gemini", "gemini", CliLogin::path, ".gemini/oauth_creds.json", "free"},
    {"amazon_q", "q", "q", CliLogin::path, ".aws/credentials", "free"},
    {"windsurf", "windsurf", "windsurf", CliLogin::none, "", "free"},
}};

bool cli_exists_in_home(std::string_view relative) {
  const auto home = utils::home_dir();
  std::error_code ec;
  // The error_code overload reports a failed lookup through ec instead of throwing, and ec is
  // ignored.
  return home && std::filesystem::exists(*home / relative, ec);
}

CliLoginStatus cli_login_status(const CliTarget& t) {
  switch (t.login) {
    case CliLogin::path:
      // Without this check a missing home directory would read as not signed in, because
      // cli_exists_in_home returns false for it as well.
      if (!utils::home_dir()) return CliLoginStatus::unknown;
      return cli_exists_in_home(t.login_value) ? CliLoginStatus::logged_in : CliLoginStatus::not_logged_in;
    case CliLogin::command: {
      // Here login_value is the name of the program to run; the arguments "auth status" are fixed
      // below.
      const auto program = utils::resolve_executable_path_blocking(t.login_value);
      if (!program) return CliLoginStatus::unknown;
      const auto run = usage_probe::probe_run({program->string(), "auth", "status"}, kCliCommandLimit);
      if (run.outcome != ProbeCommand::Outcome::ran) return CliLoginStatus::unknown;
      return run.exit_code == 0 ? CliLoginStatus::logged_in : CliLoginStatus::not_logged_in;
    }
    case CliLogin::env:
      // Presence of the variable is enough; its content is not looked at.
      if (utils::env::get(t.login_value)) return CliLoginStatus::logged_in;
      if (t.login_value == "OPENAI_API_KEY" && cli_exists_in_home(".codex")) return CliLoginStatus::logged_in;
      return CliLoginStatus::not_logged_in;
    case CliLogin::none:
      break;
  }
  return CliLoginStatus::unknown;
}

// The plan tier Claude Code's sign-in names, when it names one.
std::optional<std::string> cli_anthropic_tier(const usage_probe::ClaudeCredentials& credentials) {
  const auto secret = credentials.read(kCliKeychainLimit);
  if (!secret) return std::nullopt;
  // The parser's messages would quote the secret: they are dropped.
  const auto doc = nlohmann::json::parse(*secret, nullptr, false);
  // With exceptions turned off, malformed text parses to a discarded value, which is not an
  // object, so this test covers parse failures too.
  if (!doc.is_object()) return std::nullopt;
  const auto oauth = doc.find("claudeAiOauth");
  if (oauth == doc.end() || oauth->is_null()) return std::nullopt;
  if (!oauth->is_object()) return std::nullopt;
  const auto type = oauth->find("subscriptionType");
  if (type == oauth->end() || !type->is_string()) return std::nullopt;
  // The rate limit tier matters for telling the two "max" plans apart, so a missing one does not
  // discard the subscription type.
  const auto rate = oauth->find("rateLimitTier");
  std::optional<std::string> rate_tier;
  if (rate != oauth->end() && rate->is_string()) rate_tier = rate->get<std::string>();
  return map_anthropic_subscription(type->get<std::string>(), rate_tier);
}

CliScanResult scan_single_cli(const CliTarget& t, const usage_probe::UsageProbes& probes) {
  CliScanResult r{.provider_id = std::string(t.provider_id), .cli_name = std::string(t.cli_name)};
  const auto program = utils::resolve_executable_path_blocking(t.program);
  if (!program) return r;
  r.installed = true;
  const auto version = usage_probe::probe_run({program->string(), "--version"}, kCliCommandLimit);
  // A timeout or nonzero exit code leaves the version absent, but the program still counts as
  // installed and the login check still runs.
  if (version.outcome == ProbeCommand::Outcome::ran && version.exit_code == 0) {
    std::string_view line = version.out;
    // Without a newline, find gives npos and the whole output is kept. For "1.0.0\r\nmore" this
    // leaves "1.0.0\r", and the next step drops the carriage return.
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = utils::trim_whitespace(line);
    if (!line.empty()) r.version = extract_version(line);
  }
  r.login_status = cli_login_status(t);
  std::optional<std::string> tier;
  if (t.provider_id == "openai") tier = detect_openai_tier(probes.endpoints.openai_auth_claim);
  if (t.provider_id == "anthropic") tier = cli_anthropic_tier(probes.claude);
  r.suggested_plan_tier = tier.value_or(std::string(t.default_tier));
  return r;
}

// The by-value probes live in the coroutine frame and the job refers to them there, so the job has
// to finish before this coroutine does; op is awaited for that reason too.
boost::asio::awaitable<CliScanResult> cli_scan_one(usage_probe::UsageProbes probes, std::size_t row) {
  // Each probe runs programs and network calls: the pool for long work.
  auto op = utils::run_long_blocking(
      std::function<CliScanResult()>([&probes, row] { return scan_single_cli(kCliTargets[row], probes); }));
  co_return co_await std::move(op);
}

}  // namespace

boost::asio::awaitable<std::vector<CliScanResult>> scan_clis(usage_probe::UsageProbes probes) {
  using namespace boost::asio::experimental::awaitable_operators;
  // The && operator runs the seven operations together and yields one flat tuple in operand order,
  // whichever finishes first.
  auto all = cli_scan_one(probes, 0) && cli_scan_one(probes, 1) && cli_scan_one(probes, 2) && cli_scan_one(probes, 3) &&
             cli_scan_one(probes, 4) && cli_scan_one(probes, 5) && cli_scan_one(probes, 6);
  auto [a, b, c, d, e, f, g] = co_await std::move(all);
  co_return std::vector<CliScanResult>{std::move(a), std::move(b), std::move(c), std::move(d),
                                       std::move(e), std::move(f), std::move(g)};
}

std::string extract_version(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    // A whitespace character may span several bytes, so the index advances by the reported length;
    // zero means none starts here.
    const std::size_t ws = utils::whitespace_length_at(line, i);
    if (ws > 0) {
      i += ws;
      continue;
    }
    std::size_t end = i;
    while (end < line.size() && utils::whitespace_length_at(line, end) == 0) ++end;
    std::string_view piece = line.substr(i, end - i);
    // Both trims stop at an empty piece, so a piece such as "()" is skipped and the search goes
    // on.
    while (!piece.empty() && (piece.front() == ',' || piece.front() == '(' || piece.front() == ')'))
      piece.remove_prefix(1);
    while (!piece.empty() && (piece.back() == ',' || piece.back() == '(' || piece.back() == ')'))
      piece.remove_suffix(1);
    // In "gh version 2.62.0 (2024-11-14)" the first two pieces start with a letter and "2.62.0" is
    // taken. "v2.0" fails on its "v", so the whole line is returned.
    if (!piece.empty() && piece.front() >= '0' && piece.front() <= '9' && piece.find('.') != std::string_view::npos)
      return std::string(piece);
    i = end;
  }
  return std::string(line);
}

// Goes from the sign-in file's tokens to id_token, decodes that token's payload and reads the plan
// inside the claim named by auth_claim. A missing or wrongly typed step gives nothing, and the
// scan then uses the default tier.
std::optional<std::string> detect_openai_tier(std::string_view auth_claim) {
  const auto home = utils::home_dir();
  if (!home) return std::nullopt;
  const auto text = utils::read_file(*home / ".codex" / "auth.json");
  if (!text) return std::nullopt;
  // The parser's messages would quote the file's secrets: they are dropped.
  const auto auth = nlohmann::json::parse(*text, nullptr, false);
  if (!auth.is_object()) return std::nullopt;
  const auto tokens = auth.find("tokens");
  if (tokens == auth.end() || !tokens->is_object()) return std::nullopt;
  const auto id_token = tokens->find("id_token");
  if (id_token == tokens->end() || !id_token->is_string()) return std::nullopt;
  const auto payload = usage_probe::decode_jwt_payload(id_token->get<std::string>());
  if (!payload || !payload->is_object()) return std::nullopt;
  const auto claims = payload->find(std::string(auth_claim));
  if (claims == payload->end() || !claims->is_object()) return std::nullopt;
  const auto plan = claims->find("chatgpt_plan_type");
  if (plan == claims->end() || !plan->is_string()) return std::nullopt;
  return usage_probe::map_plan_to_tier(plan->get<std::string>());
}

std::string map_anthropic_subscription(std::string_view type, const std::optional<std::string>& rate_tier) {
  // The type is compared without regard to case, but the rate tier is searched as written: "MAX"
  // with "tier_5x" gives "max_5x", while "tier_5X" or no rate tier gives "max_20x".
  const std::string lower = utils::to_lower_unicode(type);
  if (lower == "max") return rate_tier && rate_tier->find("5x") != std::string::npos ? "max_5x" : "max_20x";
  return lower;  // "team", "free", "pro", empty and any other type as they are
}

}  // namespace zq::services::cli_scanner
