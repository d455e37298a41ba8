// The Anthropic usage probe: Claude Code's OAuth sign-in, then the usage
// windows of the Anthropic API's OAuth usage endpoint, or the plan from the
// credentials when the endpoint cannot be used. Blocking; thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "services/usage/usage_probe/claude_credentials.h"
#include "services/usage/usage_probe/probe_result.h"

namespace zq::services::usage_probe {

// What the probe takes from Claude Code's credentials; lives for one probe.
struct ClaudeOAuth {
  std::string access_token;
  std::optional<std::string> subscription_type;
  std::optional<std::string> rate_limit_tier;
};

// The wrapped, the flat or the raw shape, tried in that order (both
// spellings of each key); else "Could not parse Keychain credentials".
std::expected<ClaudeOAuth, std::string> parse_credentials(std::string_view text);

ProbeResult probe_anthropic(const ProbeEndpoints& endpoints, const ClaudeCredentials& credentials);

}  // namespace zq::services::usage_probe
