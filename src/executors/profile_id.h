// The coding agents by key and the profile a setting names as its default
// executor: agent, variant, mode and model. Plain values; thread-safe.
#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>

namespace zq::executors {

enum class BaseCodingAgent { CLAUDE_CODE, AMP, GEMINI, CODEX, OPENCODE, CURSOR_AGENT, QWEN_CODE, COPILOT, DROID };
BOOST_DESCRIBE_ENUM(BaseCodingAgent, CLAUDE_CODE, AMP, GEMINI, CODEX, OPENCODE, CURSOR_AGENT, QWEN_CODE, COPILOT,
                    DROID)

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
