#include "db/models/skill_personalization.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

#define SKILL_PERSONALIZATION_COLUMNS                                                                         \
  "skill_id, user_id, theme_override, field_config, layout_config, component_overrides, custom_css, js_hooks," \
  " slot_content, created_at, updated_at"

std::expected<std::optional<SkillPersonalization>, DbError> SkillPersonalization::find(Executor ex,
                                                                                        std::string_view skill_id,
                                                                                        std::string_view user_id) {
  return fetch_optional<SkillPersonalization>(
      ex, "SELECT " SKILL_PERSONALIZATION_COLUMNS " FROM skill_personalizations WHERE skill_id = ? AND user_id = ?",
      skill_id, user_id);
}

std::expected<std::vector<SkillPersonalization>, DbError> SkillPersonalization::find_all_for_user(
    Executor ex, std::string_view user_id) {
  return fetch_all<SkillPersonalization>(ex, "SELECT " SKILL_PERSONALIZATION_COLUMNS
                                             " FROM skill_personalizations WHERE user_id = ? ORDER BY skill_id ASC",
                                         user_id);
}

std::expected<SkillPersonalization, DbError> SkillPersonalization::upsert(Executor ex,
                                                                          const UpsertSkillPersonalization& data) {
  return fetch_one<SkillPersonalization>(
      ex,
      "INSERT INTO skill_personalizations (skill_id, user_id, theme_override, field_config, layout_config,"
      " component_overrides, custom_css, js_hooks, slot_content) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (skill_id, user_id) DO UPDATE SET"
      " theme_override = COALESCE(excluded.theme_override, theme_override),"
      " field_config = COALESCE(excluded.field_config, field_config),"
      " layout_config = COALESCE(excluded.layout_config, layout_config),"
      " component_overrides = COALESCE(excluded.component_overrides, component_overrides),"
      " custom_css = COALESCE(excluded.custom_css, custom_css), js_hooks = COALESCE(excluded.js_hooks, js_hooks),"
      " slot_content = COALESCE(excluded.slot_content, slot_content), updated_at = " ZQ_SQL_NOW_MS
      " RETURNING " SKILL_PERSONALIZATION_COLUMNS,
      data.skill_id, data.user_id, data.texts.theme_override, data.texts.field_config, data.texts.layout_config,
      data.texts.component_overrides, data.texts.custom_css, data.texts.js_hooks, data.texts.slot_content);
}

std::expected<std::int64_t, DbError> SkillPersonalization::delete_(Executor ex, std::string_view skill_id,
                                                                   std::string_view user_id) {
  return execute(ex, "DELETE FROM skill_personalizations WHERE skill_id = ? AND user_id = ?", skill_id, user_id);
}

#undef SKILL_PERSONALIZATION_COLUMNS

}  // namespace zq::db::models
