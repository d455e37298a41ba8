// Token counts of Claude Code's stream-JSON output: the `usage` of a result
// line or a message_delta event, and the per-model figures of a result line.
// Every member optional, written as null when absent. Plain values.
#pragma once

#include "utils/json/record.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zq::executors::agents::claude_code {

struct ClaudeUsage {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;
  std::optional<std::string> service_tier;

  bool operator==(const ClaudeUsage&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeUsage, (),
                      (input_tokens, output_tokens, cache_creation_input_tokens, cache_read_input_tokens,
                       service_tier))

// One model's entry under a result line's `model_usage`; other keys dropped.
struct ClaudeModelUsage {
  std::optional<std::uint32_t> contextWindow;

  bool operator==(const ClaudeModelUsage&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClaudeModelUsage, (), (contextWindow))

}  // namespace zq::executors::agents::claude_code
