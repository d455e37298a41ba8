#include "services/usage/usage_probe/copilot_probe.h"

#include <nlohmann/json.hpp>

#include "services/usage/usage_probe/probe_io.h"
#include "utils/process/shell.h"

namespace zq::services::usage_probe {

namespace {

constexpr std::chrono::milliseconds kCopilotAuthLimit{5000};
constexpr std::chrono::milliseconds kCopilotQueryLimit{10000};

}  // namespace

ProbeResult probe_copilot() {
  const auto gh = utils::resolve_executable_path_blocking("gh");
  if (!gh) return ProbeResult::failure("copilot", "GitHub CLI (gh) not installed");
  const auto auth = probe_run({gh->string(), "auth", "status"}, kCopilotAuthLimit);
  if (auth.outcome != ProbeCommand::Outcome::ran || auth.exit_code != 0)
    return ProbeResult::failure("copilot", "GitHub CLI not authenticated (run `gh auth login`)");
  const auto query = probe_run({gh->string(), "api", "/user/copilot"}, kCopilotQueryLimit);
  switch (query.outcome) {
    case ProbeCommand::Outcome::not_started:
      return ProbeResult::failure("copilot", "Failed to run gh command: " + query.start_error);
    case ProbeCommand::Outcome::timed_out:
      return ProbeResult::failure("copilot", "Copilot API request timed out");
    case ProbeCommand::Outcome::ran:
      break;
  }
  if (query.exit_code != 0) return ProbeResult::failure("copilot", "Copilot API returned error: " + query.err_head);
  ProbeResult r;
  r.provider_id = "copilot";
  r.success = true;
  auto details = nlohmann::ordered_json::parse(query.out, nullptr, false);
  if (!details.is_discarded()) r.details = utils::json::Value(std::move(details));
  r.data_source = DataSource::api_realtime;
  return r;
}

}  // namespace zq::services::usage_probe
