// The coding agents by key and the profile a setting names as its default
// executor: agent, variant, mode and model. Plain values; thread-safe.
#pragma once

#include "utils/json/record.h"

#include <boost/describe.hpp>

#include <array>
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

enum class UnifiedAgentMode { DEFAULT, PLAN, SDD, APPROVALS };
BOOST_DESCRIBE_ENUM(UnifiedAgentMode, DEFAULT, PLAN, SDD, APPROVALS)

// Written with `executor` always and the other keys only when set.
struct ExecutorProfileId {
  BaseCodingAgent executor = BaseCodingAgent::CLAUDE_CODE;
  std::optional<std::string> variant;
  std::optional<UnifiedAgentMode> mode;
  std::optional<std::string> model_id;

  static constexpr bool json_skip_absent = true;

  // The agent's default profile: no variant, mode or model.
  static ExecutorProfileId for_agent(BaseCodingAgent agent);

  bool operator==(const ExecutorProfileId&) const = default;
};
BOOST_DESCRIBE_STRUCT(ExecutorProfileId, (), (executor, variant, mode, model_id))

}  // namespace zq::executors
