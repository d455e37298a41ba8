// The provider an agent's tokens are billed by, as budgets, quotas and
// prices name it. Pure; thread-safe.
#pragma once

#include <string_view>

namespace zq::services::token_usage {

// "CLAUDE_CODE" → "anthropic", "CODEX" → "openai", …; any name it does not
// know → "unknown". Names are matched exactly.
std::string_view executor_to_provider(std::string_view executor_name);

}  // namespace zq::services::token_usage
