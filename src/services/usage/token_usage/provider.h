// The provider an agent's tokens are billed by, as budgets, quotas and
// prices name it. Pure; thread-safe.
#pragma once

#include <span>
#include <string_view>

namespace zq::services::token_usage {

// "CLAUDE_CODE" → "anthropic", "CODEX" → "openai", …; any name it does not
// know → "unknown". Names are matched exactly.
std::string_view executor_to_provider(std::string_view executor_name);

// The `executor_type`s whose usage records count against a provider:
// "anthropic" → {"CLAUDE_CODE"}, …; none for any id it does not know
// ("unknown", providers with presets only). Not the inverse of the above:
// only the registry's own names are listed.
std::span<const std::string_view> provider_to_executor_types(std::string_view provider_id);

}  // namespace zq::services::token_usage
