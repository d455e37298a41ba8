// Probing the providers' live usage: one provider by id, or the three the
// system can probe at once. Nothing is stored. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>
#include <vector>

#include "services/usage/usage_probe/claude_credentials.h"
#include "services/usage/usage_probe/probe_result.h"

namespace zq::services::usage_probe {

// Where the probes look: the providers' origins and Claude Code's sign-in.
struct UsageProbes {
  ProbeEndpoints endpoints{};
  ClaudeCredentials claude = ClaudeCredentials::for_platform();
};

// "anthropic", "openai" or "copilot" exactly; any other id answers "No probe
// available for provider '<id>'". Runs on the blocking pool.
boost::asio::awaitable<ProbeResult> probe_provider(UsageProbes probes, std::string provider_id);
// The three at once, answered in the order anthropic, openai, copilot.
boost::asio::awaitable<std::vector<ProbeResult>> probe_all(UsageProbes probes);

}  // namespace zq::services::usage_probe
