// Skill configurations (table `skill_configs`): one row per skill, MCP server
// or AI provider, with its switch, kind, configuration text and agent list,
// and the provider form a "provider" row's configuration holds. Records are
// plain values; every query is one statement on the executor given.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/json/value.h"

namespace zq::db::models {

// A new row takes the defaults of the absent fields ("{}", enabled, "skill",
// no agent list); an existing row keeps them.
struct UpsertSkillConfig {
  std::string skill_id{};
  std::optional<std::string> config_json{};
  std::optional<bool> enabled{};
  std::optional<std::string> skill_type{};
  std::optional<std::string> agent_profiles{};
};
BOOST_DESCRIBE_STRUCT(UpsertSkillConfig, (), (skill_id, config_json, enabled, skill_type, agent_profiles))

// An outside AI service, kept as the configuration of row "provider:<id>";
// its API key lives in the credential store under kAiServicesCredentialService.
struct ProviderConfig {
  std::string provider_id{};
  std::string display_name{};
  std::string capability{};
  bool has_api_key = false;
  bool enabled = false;
  double quality_score = 0.5;
  double cost_score = 0.5;
  utils::json::Value provider_config{};  // kept as given; null when absent
  static constexpr std::array json_optional_keys{std::string_view("has_api_key"), std::string_view("enabled"),
                                                 std::string_view("quality_score"), std::string_view("cost_score"),
                                                 std::string_view("provider_config")};
};
BOOST_DESCRIBE_STRUCT(ProviderConfig, (), (provider_id, display_name, capability, has_api_key, enabled,
                                           quality_score, cost_score, provider_config))

struct SkillConfig {
  std::string skill_id{};
  std::string config_json{};  // the stored text, never parsed here
  bool enabled = true;
  std::string skill_type{};   // "skill", "mcp", "provider" or any text stored
  std::optional<std::string> agent_profiles{};
  std::string created_at{};
  std::string updated_at{};

  static std::expected<std::optional<SkillConfig>, DbError> find_by_id(Executor ex, std::string_view skill_id);
  // By id, byte order.
  static std::expected<std::vector<SkillConfig>, DbError> find_all(Executor ex);
  static std::expected<std::vector<SkillConfig>, DbError> find_providers(Executor ex);
  // Enabled providers of the capability, best `quality_score` first (none
  // last). Rows whose configuration is not JSON are left out, so one bad row
  // cannot fail the query for every capability.
  static std::expected<std::vector<SkillConfig>, DbError> find_providers_by_capability(Executor ex,
                                                                                       std::string_view capability);
  static std::expected<std::vector<SkillConfig>, DbError> find_enabled_mcp(Executor ex);
  // Enabled providers of the capability whose configuration says a key is
  // stored; rows that are not JSON do not count.
  static std::expected<std::int64_t, DbError> count_usable_providers(Executor ex, std::string_view capability);
  // Nothing when there is no row; none is created.
  static std::expected<std::optional<SkillConfig>, DbError> set_enabled(Executor ex, std::string_view skill_id,
                                                                        bool enabled);
  // Rows deleted (0 or 1). The database takes the skill's accounts,
  // personalization and metadata with it; account tokens are the caller's
  // (delete_skill_account_tokens first).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view skill_id);
  static std::expected<SkillConfig, DbError> upsert(Executor ex, const UpsertSkillConfig& data);

  // The provider a "provider" row holds, its `enabled` taken from the row;
  // nothing for another kind or a configuration that does not read.
  static std::optional<ProviderConfig> parse_provider_config(const SkillConfig& row);
};
BOOST_DESCRIBE_STRUCT(SkillConfig, (), (skill_id, config_json, enabled, skill_type, agent_profiles, created_at,
                                        updated_at))

inline constexpr std::string_view kAiServicesCredentialService = "zelqo-ai-services";
inline constexpr std::string_view kProviderSkillPrefix = "provider:";

}  // namespace zq::db::models
