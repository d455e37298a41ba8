#include "db/models/skill.h"

#include "db/query.h"
#include "db/sql_time.h"
#include "utils/json/record.h"

namespace zq::db::models {

#define SKILL_CONFIG_COLUMNS "skill_id, config_json, enabled, skill_type, agent_profiles, created_at, updated_at"
// A member of the configuration, NULL when the text is not JSON: json_extract
// would fail the whole statement on such a row.
#define SKILL_CONFIG_MEMBER(path) "CASE WHEN json_valid(config_json) THEN json_extract(config_json, '" path "') END"

std::expected<std::optional<SkillConfig>, DbError> SkillConfig::find_by_id(Executor ex, std::string_view skill_id) {
  return fetch_optional<SkillConfig>(ex, "SELECT " SKILL_CONFIG_COLUMNS " FROM skill_configs WHERE skill_id = ?",
                                     skill_id);
}

std::expected<std::vector<SkillConfig>, DbError> SkillConfig::find_all(Executor ex) {
  return fetch_all<SkillConfig>(ex, "SELECT " SKILL_CONFIG_COLUMNS " FROM skill_configs ORDER BY skill_id ASC");
}

std::expected<std::vector<SkillConfig>, DbError> SkillConfig::find_providers(Executor ex) {
  return fetch_all<SkillConfig>(
      ex, "SELECT " SKILL_CONFIG_COLUMNS " FROM skill_configs WHERE skill_type = 'provider' ORDER BY skill_id ASC");
}

std::expected<std::vector<SkillConfig>, DbError> SkillConfig::find_providers_by_capability(
    Executor ex, std::string_view capability) {
  return fetch_all<SkillConfig>(ex,
                                "SELECT " SKILL_CONFIG_COLUMNS " FROM skill_configs"
                                " WHERE skill_type = 'provider' AND enabled = 1"
                                " AND " SKILL_CONFIG_MEMBER("$.capability") " = ?"
                                " ORDER BY " SKILL_CONFIG_MEMBER("$.quality_score") " DESC",
                                capability);
}

std::expected<std::vector<SkillConfig>, DbError> SkillConfig::find_enabled_mcp(Executor ex) {
  return fetch_all<SkillConfig>(ex, "SELECT " SKILL_CONFIG_COLUMNS
                                    " FROM skill_configs WHERE skill_type = 'mcp' AND enabled = 1"
                                    " ORDER BY skill_id ASC");
}

std::expected<std::int64_t, DbError> SkillConfig::count_usable_providers(Executor ex, std::string_view capability) {
  return fetch_one<std::int64_t>(ex,
                                 "SELECT COUNT(*) FROM skill_configs WHERE skill_type = 'provider' AND enabled = 1"
                                 " AND " SKILL_CONFIG_MEMBER("$.capability") " = ?"
                                 " AND " SKILL_CONFIG_MEMBER("$.has_api_key") " = 1",
                                 capability);
}

std::expected<std::optional<SkillConfig>, DbError> SkillConfig::set_enabled(Executor ex, std::string_view skill_id,
                                                                            bool enabled) {
  return fetch_optional<SkillConfig>(ex,
                                     "UPDATE skill_configs SET enabled = ?, updated_at = " ZQ_SQL_NOW_MS
                                     " WHERE skill_id = ? RETURNING " SKILL_CONFIG_COLUMNS,
                                     enabled, skill_id);
}

std::expected<std::int64_t, DbError> SkillConfig::delete_(Executor ex, std::string_view skill_id) {
  return execute(ex, "DELETE FROM skill_configs WHERE skill_id = ?", skill_id);
}

std::expected<SkillConfig, DbError> SkillConfig::upsert(Executor ex, const UpsertSkillConfig& data) {
  return fetch_one<SkillConfig>(
      ex,
      "INSERT INTO skill_configs (skill_id, config_json, enabled, skill_type, agent_profiles)"
      " VALUES (?1, COALESCE(?2, '{}'), COALESCE(?3, 1), COALESCE(?4, 'skill'), ?5)"
      " ON CONFLICT (skill_id) DO UPDATE SET config_json = COALESCE(?2, config_json),"
      " enabled = COALESCE(?3, enabled), skill_type = COALESCE(?4, skill_type),"
      " agent_profiles = COALESCE(?5, agent_profiles), updated_at = " ZQ_SQL_NOW_MS " RETURNING " SKILL_CONFIG_COLUMNS,
      data.skill_id, data.config_json, data.enabled, data.skill_type, data.agent_profiles);
}

std::optional<ProviderConfig> SkillConfig::parse_provider_config(const SkillConfig& row) {
  if (row.skill_type != "provider") return std::nullopt;
  auto provider = utils::json::from_json<ProviderConfig>(row.config_json);
  if (!provider) return std::nullopt;
  provider->enabled = row.enabled;
  return std::move(*provider);
}

#undef SKILL_CONFIG_MEMBER
#undef SKILL_CONFIG_COLUMNS

}  // namespace zq::db::models
