// The coding agents by key, the agent modes and the reference to one agent
// configuration of the profiles (agent, variant, mode and model) that settings,
// executor actions and the web UI share. Plain values; thread-safe.
#pragma once

#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace zq::executors {

enum class BaseCodingAgent { CLAUDE_CODE, AMP, GEMINI, CODEX, OPENCODE, CURSOR_AGENT, QWEN_CODE, COPILOT, DROID };
BOOST_DESCRIBE_ENUM(BaseCodingAgent, CLAUDE_CODE, AMP, GEMINI, CODEX, OPENCODE, CURSOR_AGENT, QWEN_CODE, COPILOT,
                    DROID)

// The agents' keys, in JSON, map keys and query strings alike: matched exactly;
// "CURSOR" is read as the Cursor agent, which is always written "CURSOR_AGENT".
inline constexpr std::array<utils::json::EnumText<BaseCodingAgent>, 10> kBaseCodingAgentTexts{{
    {BaseCodingAgent::CLAUDE_CODE, "CLAUDE_CODE"},
    {BaseCodingAgent::AMP, "AMP"},
    {BaseCodingAgent::GEMINI, "GEMINI"},
    {BaseCodingAgent::CODEX, "CODEX"},
    {BaseCodingAgent::OPENCODE, "OPENCODE"},
    {BaseCodingAgent::CURSOR_AGENT, "CURSOR", true},
    {BaseCodingAgent::CURSOR_AGENT, "CURSOR_AGENT"},
    {BaseCodingAgent::QWEN_CODE, "QWEN_CODE"},
    {BaseCodingAgent::COPILOT, "COPILOT"},
    {BaseCodingAgent::DROID, "DROID"},
}};

// The agent's key, its display text.
std::string_view to_string(BaseCodingAgent agent);

}  // namespace zq::executors

template <>
struct zq::utils::json::TextCodec<zq::executors::BaseCodingAgent>
    : EnumTextTable<zq::executors::BaseCodingAgent, zq::executors::kBaseCodingAgentTexts> {};

namespace zq::executors {

// The agent's key from the loose spellings people and older records use:
// "-" read as "_", ASCII letters in any case ("claude-code", "cursor"). Fails
// with "unknown executor '<text>' (normalized to '<normalized>')".
std::expected<BaseCodingAgent, std::string> de_base_coding_agent_kebab(std::string_view text);

// The working mode asked of an agent; each names the variant of the same name.
enum class UnifiedAgentMode { DEFAULT, PLAN, SDD, APPROVALS };
BOOST_DESCRIBE_ENUM(UnifiedAgentMode, DEFAULT, PLAN, SDD, APPROVALS)

std::string_view to_string(UnifiedAgentMode mode);

// The mode an older record meant by its variant name: "PLAN", "SDD" and
// "APPROVALS" exactly; anything else is DEFAULT.
UnifiedAgentMode from_legacy_variant(std::string_view variant);

// A reference to one agent configuration of the profiles. JSON: "executor"
// always, the other keys only when set; reading takes "profile" as a second
// name of "executor" and its value leniently (de_base_coding_agent_kebab).
struct ExecutorProfileId {
  BaseCodingAgent executor = BaseCodingAgent::CLAUDE_CODE;
  std::optional<std::string> variant;
  std::optional<UnifiedAgentMode> mode;
  std::optional<std::string> model_id;

  // The agent's default profile: no variant, mode or model.
  static ExecutorProfileId for_agent(BaseCodingAgent agent);

  // The variant to look up: the mode's name when a mode is set, else the
  // variant as given, else "DEFAULT".
  std::string resolved_variant_key() const;
  UnifiedAgentMode effective_mode() const;
  // The variant "AUTO" (exactly) asks the model router to choose the agent.
  bool is_auto() const { return variant == "AUTO"; }

  bool operator==(const ExecutorProfileId&) const = default;
};

// "AGENT" or "AGENT:VARIANT"; mode and model are not shown.
std::string to_string(const ExecutorProfileId& profile);

}  // namespace zq::executors

template <>
struct zq::utils::json::Codec<zq::executors::ExecutorProfileId> {
  static void write(Writer& w, const executors::ExecutorProfileId& v);
  static executors::ExecutorProfileId read(const Node& n, ReadContext& ctx);
};
