// A Codex rollout file read back, for /status and the compaction: one item
// per line, the turn settings and token counts read, every other line kept
// as it is. Synchronous: blocks its thread for the read.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zq::executors::agents::codex {

struct TurnContextItem {
  std::string model;
  std::string approval_policy;  // "untrusted", "on-failure", "on-request", "never"
  std::string sandbox_policy;   // "danger-full-access", "read-only", "external-sandbox", "workspace-write"
  std::optional<std::string> effort;
  std::string summary;
};

struct TokenUsage {
  std::uint64_t input_tokens = 0;
  std::uint64_t cached_input_tokens = 0;
  std::uint64_t output_tokens = 0;
  std::uint64_t reasoning_output_tokens = 0;
  std::uint64_t total_tokens = 0;
};

struct TokenUsageInfo {
  TokenUsage total_token_usage;
  TokenUsage last_token_usage;
  std::optional<std::uint64_t> model_context_window;
};

// An "event_msg" of type "token_count"; `info` absent when the event has none.
struct TokenCountItem {
  std::optional<TokenUsageInfo> info;
};

struct OpaqueItem {
  nlohmann::ordered_json line;
};

using RolloutItem = std::variant<TurnContextItem, TokenCountItem, OpaqueItem>;

// Lines that do not read are passed over; only a file that cannot be opened
// or read is an error (its text).
std::expected<std::vector<RolloutItem>, std::string> read_rollout_items(const std::filesystem::path& path);

// Scanning from the last item back.
std::optional<TurnContextItem> latest_turn_context(const std::vector<RolloutItem>& items);
std::optional<TokenUsageInfo> latest_token_usage(const std::vector<RolloutItem>& items);

}  // namespace zq::executors::agents::codex
