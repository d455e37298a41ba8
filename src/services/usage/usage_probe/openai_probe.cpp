#include "services/usage/usage_probe/openai_probe.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "services/usage/usage_probe/probe_io.h"
#include "utils/fs/fd_io.h"
#include "utils/fs/path.h"
#include "utils/process/env.h"
#include "utils/text/base64url.h"
#include "utils/text/text.h"

namespace zq::services::usage_probe {

namespace {

using ordered = nlohmann::ordered_json;

// A JSON document read from a file; null when it is missing or not JSON.
// The parser's messages would quote the file's secrets: they are dropped.
ordered openai_read_json(const std::filesystem::path& path) {
  auto text = utils::read_file(path);
  if (!text) return nullptr;
  return ordered::parse(*text, nullptr, false);
}

std::optional<std::vector<std::uint8_t>> openai_base64url_padded(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') ++pad;
  if (pad == 0) return std::nullopt;
  return utils::base64url_decode(text.substr(0, text.size() - pad));
}

// An RFC 3339 time ("2026-03-01T10:00:00.5+02:00") at second precision, so
// that any four-digit year fits (nanosecond clocks end in 2262).
std::optional<std::chrono::sys_seconds> openai_rfc3339_seconds(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d%*1[Tt ]%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &used) != 6 ||
      used != 19)
    return std::nullopt;
  std::string_view rest = std::string_view(text).substr(19);
  if (!rest.empty() && rest.front() == '.') {
    rest.remove_prefix(1);
    const auto digits = rest.find_first_not_of("0123456789");
    if (digits == 0) return std::nullopt;
    rest.remove_prefix(digits == std::string_view::npos ? rest.size() : digits);
  }
  int offset = 0;
  if (rest == "Z" || rest == "z") {
  } else if (rest.size() == 6 && (rest[0] == '+' || rest[0] == '-') && rest[3] == ':') {
    int oh = 0, om = 0;
    if (std::sscanf(std::string(rest.substr(1)).c_str(), "%2d:%2d", &oh, &om) != 2 || oh > 23 || om > 59)
      return std::nullopt;
    offset = (rest[0] == '+' ? 1 : -1) * (oh * 3600 + om * 60);
  } else {
    return std::nullopt;
  }
  const std::chrono::year_month_day date{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                         std::chrono::day(static_cast<unsigned>(d))};
  if (!date.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  return std::chrono::sys_days(date) + std::chrono::seconds(h * 3600 + mi * 60 + sec - offset);
}

// The sign-in's plan from its identity token; every missing piece leaves it unknown.
void openai_read_claims(OpenAiSignIn& sign_in, const ordered& tokens, std::string_view auth_claim) {
  if (!tokens.is_object()) return;
  const auto id_token = tokens.find("id_token");
  if (id_token == tokens.end() || !id_token->is_string()) return;
  const auto payload = decode_jwt_payload(id_token->get<std::string>());
  if (!payload || !payload->is_object()) return;
  const auto claims = payload->find(std::string(auth_claim));
  if (claims == payload->end() || !claims->is_object()) return;
  const auto plan = claims->find("chatgpt_plan_type");
  if (plan != claims->end() && !plan->is_null()) {
    if (!plan->is_string()) return;
    sign_in.tier = map_plan_to_tier(plan->get<std::string>());
  }
  const auto until = claims->find("chatgpt_subscription_active_until");
  if (until != claims->end() && until->is_string()) {
    sign_in.active_until = until->get<std::string>();
    if (const auto end = openai_rfc3339_seconds(*sign_in.active_until)) {
      const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
      sign_in.days_remaining = (*end - now).count() / 86400;
    }
  }
}

}  // namespace

std::vector<OpenAiCred> read_all_credentials(std::string_view auth_claim) {
  std::vector<OpenAiCred> found;
  if (auto key = utils::env::get("OPENAI_API_KEY"); key && !key->empty() && utils::is_valid_utf8(*key))
    found.emplace_back(OpenAiKey{std::move(*key)});
  const auto home = utils::home_dir();
  if (!home) return found;

  const ordered auth = openai_read_json(*home / ".codex" / "auth.json");
  if (auth.is_object()) {
    const auto key = auth.find("OPENAI_API_KEY");
    if (key != auth.end() && key->is_string() && !key->get<std::string>().empty())
      found.emplace_back(OpenAiKey{key->get<std::string>()});
    const auto tokens = auth.find("tokens");
    if (tokens != auth.end() && !tokens->is_null()) {
      const auto mode = auth.find("auth_mode");
      OpenAiSignIn sign_in{mode != auth.end() && mode->is_string() ? mode->get<std::string>() : "unknown"};
      openai_read_claims(sign_in, *tokens, auth_claim);
      found.emplace_back(std::move(sign_in));
    }
  }
  const ordered config = openai_read_json(*home / ".codex" / "config.json");
  if (config.is_object()) {
    const auto key = config.find("apiKey");
    if (key != config.end() && key->is_string()) found.emplace_back(OpenAiKey{key->get<std::string>()});
  }
  return found;
}

std::expected<nlohmann::ordered_json, std::string> decode_jwt_payload(std::string_view token) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const auto dot = token.find('.', start);
    parts.push_back(token.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 3)
    return std::unexpected(fmt::format("Invalid JWT format: expected 3 parts, got {}", parts.size()));
  auto bytes = utils::base64url_decode(parts[1]);
  if (!bytes) bytes = openai_base64url_padded(parts[1]);
  if (!bytes) return std::unexpected("Base64 decode failed: invalid URL-safe base64");
  // The parser's message would quote the payload: only the fact is kept.
  auto payload = ordered::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (payload.is_discarded()) return std::unexpected("JSON parse failed: the payload is not JSON");
  return payload;
}

std::string map_plan_to_tier(std::string_view plan) {
  const std::string lower = utils::to_lower_unicode(plan);
  if (lower == "free" || lower == "go") return "free";
  if (lower == "pro" || lower == "team" || lower == "business" || lower == "enterprise") return "pro";
  return "plus";
}

std::string_view plan_description(std::string_view tier) {
  if (tier == "pro") return "ChatGPT Pro ($200/mo) \u2014 unlimited usage";
  if (tier == "plus") return "ChatGPT Plus ($20/mo) \u2014 higher rate limits";
  if (tier == "free") return "ChatGPT Free \u2014 limited usage";
  return "ChatGPT (unknown plan)";
}

ProbeResult probe_openai(const ProbeEndpoints& endpoints) {
  const auto credentials = read_all_credentials(endpoints.openai_auth_claim);
  if (credentials.empty())
    return ProbeResult::failure(
        "openai", "No OpenAI credentials found (checked OPENAI_API_KEY, ~/.codex/auth.json, ~/.codex/config.json)");
  for (const auto& cred : credentials) {
    if (const auto* sign_in = std::get_if<OpenAiSignIn>(&cred)) {
      ordered details{{"auth_mode", sign_in->auth_mode}, {"note", plan_description(sign_in->tier.value_or("unknown"))}};
      if (sign_in->tier) details["subscription_tier"] = *sign_in->tier;
      if (sign_in->active_until) details["subscription_active_until"] = *sign_in->active_until;
      if (sign_in->days_remaining) details["days_remaining"] = *sign_in->days_remaining;
      ProbeResult r;
      r.provider_id = "openai";
      r.success = true;
      r.details = utils::json::Value(std::move(details));
      return r;
    }
    const auto& key = std::get<OpenAiKey>(cred).key;
    auto body =
        probe_get(endpoints.openai_api + "/v1/dashboard/billing/credit_grants", {{"Authorization", "Bearer " + key}});
    if (!body) continue;
    const auto billing = nlohmann::json::parse(*body, nullptr, false);
    if (!billing.is_object()) continue;
    double figures[3] = {0.0, 0.0, 0.0};
    bool shaped = true;
    const char* names[3] = {"total_granted", "total_used", "total_available"};
    for (int i = 0; i < 3; ++i) {
      const auto it = billing.find(names[i]);
      if (it == billing.end() || it->is_null()) continue;
      if (!it->is_number())
        shaped = false;
      else
        figures[i] = it->get<double>();
    }
    if (!shaped) continue;
    ProbeResult r;
    r.provider_id = "openai";
    r.success = true;
    if (figures[0] > 0.0) r.utilization_pct = figures[1] / figures[0];
    r.details = utils::json::Value(ordered{{"auth_mode", "api_key"},
                                           {"total_granted", figures[0]},
                                           {"total_used", figures[1]},
                                           {"total_available", figures[2]}});
    r.data_source = DataSource::api_realtime;
    return r;
  }
  return ProbeResult::failure("openai", "All OpenAI credentials failed");
}

}  // namespace zq::services::usage_probe
