// How a Codex run opens its conversation: the parameters of
// "newConversation" (also the overrides of "resumeConversation") and the two
// texts that carry the user's language into it. Plain values and pure
// functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json/value.h"

namespace zq::executors::agents::codex {

struct NewConversationParams {
  std::optional<std::string> model;
  std::optional<std::string> model_provider;
  std::optional<std::string> profile;
  std::string cwd;
  std::optional<std::string> approval_policy;  // as the protocol spells it
  std::string sandbox;
  std::optional<std::map<std::string, std::string>> config;  // never empty when set
  // The run's own MCP servers ("mcp_servers.<name>" overrides of this
  // conversation only, so the user's config.toml is never edited); null: none.
  std::optional<utils::json::Value> mcp_servers;
  std::optional<std::string> base_instructions;
  std::optional<std::string> developer_instructions;
  std::optional<std::string> compact_prompt;
  std::optional<bool> include_apply_patch_tool;

  // The protocol's keys in order; absent values null, the two composed texts left out.
  utils::json::Value to_json() const;
  // The same for "thread/start" (and the overrides of "thread/fork" and
  // "thread/resume"), which take the profile, the compaction prompt and the
  // patch tool as configuration values; absent values left out.
  utils::json::Value to_thread_json() const;
  bool operator==(const NewConversationParams&) const = default;
};

std::optional<std::string> compose_codex_developer_instructions(std::optional<std::string> instructions,
                                                                std::string_view language);
std::optional<std::string> compose_codex_compact_prompt(std::optional<std::string> compact_prompt,
                                                        std::string_view language);

}  // namespace zq::executors::agents::codex
