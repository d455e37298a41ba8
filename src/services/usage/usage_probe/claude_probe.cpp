#include "services/usage/usage_probe/claude_probe.h"

#include <nlohmann/json.hpp>

#include "services/usage/usage_probe/probe_io.h"

namespace zq::services::usage_probe {

namespace {

using ordered = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kClaudeKeychainLimit{5000};

// The string under either name; none when absent, null or not a string.
std::optional<std::string> claude_text(const nlohmann::json& object, const char* name, const char* alias) {
  for (const char* key : {name, alias}) {
    const auto it = object.find(key);
    if (it != object.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

// One usage window written back: utilization_pct, reset_at, then every other
// member in the endpoint's order. Nothing when a known member has the wrong type.
std::optional<ordered> claude_window(const ordered& window, std::optional<double>& utilization,
                                     std::optional<std::string>& reset) {
  if (window.is_null()) return ordered(nullptr);
  if (!window.is_object()) return std::nullopt;
  ordered out = ordered::object();
  out["utilization_pct"] = nullptr;
  out["reset_at"] = nullptr;
  for (const auto& [key, value] : window.items()) {
    if (key == "utilization" || key == "utilization_pct") {
      if (value.is_null()) continue;
      if (!value.is_number()) return std::nullopt;
      if (!utilization) utilization = value.get<double>();
    } else if (key == "resets_at" || key == "reset_at") {
      if (value.is_null()) continue;
      if (!value.is_string()) return std::nullopt;
      if (!reset) reset = value.get<std::string>();
    } else {
      out[key] = value;
    }
  }
  if (utilization) out["utilization_pct"] = *utilization;
  if (reset) out["reset_at"] = *reset;
  return out;
}

}  // namespace

std::expected<ClaudeOAuth, std::string> parse_credentials(std::string_view text) {
  // The parser's own messages quote the secret: they are never kept.
  const auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_object()) {
    for (const char* wrapper : {"claude_ai_oauth", "claudeAiOauth"}) {
      const auto it = doc.find(wrapper);
      if (it == doc.end() || it->is_null()) continue;
      if (!it->is_object()) break;
      if (auto token = claude_text(*it, "access_token", "accessToken"))
        return ClaudeOAuth{std::move(*token), claude_text(*it, "subscription_type", "subscriptionType"),
                           claude_text(*it, "rate_limit_tier", "rateLimitTier")};
      break;
    }
    if (auto token = claude_text(doc, "access_token", "accessToken"))
      return ClaudeOAuth{std::move(*token), std::nullopt, std::nullopt};
  }
  if (!text.empty() && text.front() != '{') return ClaudeOAuth{std::string(text), std::nullopt, std::nullopt};
  return std::unexpected("Could not parse Keychain credentials");
}

ProbeResult probe_anthropic(const ProbeEndpoints& endpoints, const ClaudeCredentials& credentials) {
  auto secret = credentials.read(kClaudeKeychainLimit);
  std::expected<ClaudeOAuth, std::string> oauth =
      secret ? parse_credentials(*secret) : std::unexpected(std::move(secret.error()));
  if (!oauth) return ProbeResult::failure("anthropic", "Failed to read credentials: " + oauth.error());
  const std::string subscription = oauth->subscription_type.value_or("unknown");
  const std::string tier = oauth->rate_limit_tier.value_or("");

  auto body = probe_get(endpoints.anthropic_api + "/api/oauth/usage",
                        {{"Authorization", "Bearer " + oauth->access_token}, {"anthropic-beta", "oauth-2025-04-20"}});
  std::optional<double> utilization;
  std::optional<std::string> reset;
  std::optional<ordered> details;
  if (body) {
    const auto usage = ordered::parse(*body, nullptr, false);
    if (usage.is_object()) {
      std::optional<double> seven_utilization;
      std::optional<std::string> seven_reset;
      const auto five = claude_window(usage.value("five_hour", ordered(nullptr)), utilization, reset);
      const auto seven = claude_window(usage.value("seven_day", ordered(nullptr)), seven_utilization, seven_reset);
      if (five && seven)
        details = ordered{{"five_hour", *five},
                          {"seven_day", *seven},
                          {"subscription_type", subscription},
                          {"rate_limit_tier", tier}};
    }
  }
  ProbeResult r;
  r.provider_id = "anthropic";
  r.success = true;
  if (!details) {
    r.details =
        utils::json::Value(ordered{{"subscription_type", subscription},
                                   {"rate_limit_tier", tier},
                                   {"note", "Usage API unavailable. Subscription info from local credentials."}});
    return r;
  }
  r.utilization_pct = utilization;
  r.reset_at = reset;
  r.details = utils::json::Value(std::move(*details));
  r.data_source = DataSource::api_realtime;
  return r;
}

}  // namespace zq::services::usage_probe
