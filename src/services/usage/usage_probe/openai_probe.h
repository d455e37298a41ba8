// The OpenAI usage probe: every OpenAI credential on the machine (the
// environment's key, then Codex's ~/.codex/auth.json and config.json), tried
// in that order: a key against the billing credit-grants endpoint, a ChatGPT
// sign-in from the claims of its identity token. Blocking; thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "services/usage/usage_probe/probe_result.h"

namespace zq::services::usage_probe {

struct OpenAiSignIn {
  std::string auth_mode{};
  std::optional<std::string> tier{};  // "free", "plus" or "pro"
  std::optional<std::string> active_until{};
  std::optional<std::int64_t> days_remaining{};
};
struct OpenAiKey {
  std::string key;
};
using OpenAiCred = std::variant<OpenAiKey, OpenAiSignIn>;

// In discovery order; unreadable, missing or malformed sources are skipped.
std::vector<OpenAiCred> read_all_credentials(std::string_view auth_claim);

// The payload of a JSON Web Token, unverified; or "Invalid JWT format: …",
// "Base64 decode failed: …", "JSON parse failed".
std::expected<nlohmann::ordered_json, std::string> decode_jwt_payload(std::string_view token);

// "free", "plus" or "pro" for a ChatGPT plan name, in any case.
std::string map_plan_to_tier(std::string_view plan);
std::string_view plan_description(std::string_view tier);

ProbeResult probe_openai(const ProbeEndpoints& endpoints);

}  // namespace zq::services::usage_probe
