#include "db/models/skill_metadata.h"

#include "db/query.h"

namespace zq::db::models {

std::expected<std::vector<AppSkillSummary>, DbError> AppSkillSummary::list_enabled(Executor ex) {
  return fetch_all<AppSkillSummary>(
      ex,
      "SELECT m.skill_id, m.name, m.ui_entry, m.icon_label, COALESCE(c.enabled, 0), m.capabilities"
      " FROM skill_metadata m LEFT JOIN skill_configs c ON c.skill_id = m.skill_id"
      " WHERE m.has_ui = 1 AND COALESCE(c.enabled, 0) = 1 ORDER BY m.name ASC");
}

std::expected<void, DbError> SkillMetadata::upsert(Executor ex, const UpsertSkillMetadata& data) {
  auto done = execute(ex,
                      "INSERT INTO skill_metadata (skill_id, name, description, version, has_ui, ui_entry, icon_path,"
                      " icon_label, brand_slug, has_python, capabilities) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                      " ON CONFLICT (skill_id) DO UPDATE SET name = excluded.name,"
                      " description = excluded.description, version = excluded.version, has_ui = excluded.has_ui,"
                      " ui_entry = COALESCE(excluded.ui_entry, ui_entry),"
                      " icon_path = COALESCE(excluded.icon_path, icon_path),"
                      " icon_label = COALESCE(excluded.icon_label, icon_label),"
                      " brand_slug = COALESCE(excluded.brand_slug, brand_slug), has_python = excluded.has_python,"
                      " capabilities = excluded.capabilities",
                      data.skill_id, data.name, data.description, data.version, data.has_ui, data.ui_entry,
                      data.icon_path, data.icon_label, data.brand_slug, data.has_python, data.capabilities);
  if (!done) return std::unexpected(done.error());
  return {};
}

std::expected<std::optional<std::string>, DbError> SkillMetadata::find_capabilities(Executor ex,
                                                                                  const std::string& skill_id) {
  return fetch_optional<std::string>(ex, "SELECT capabilities FROM skill_metadata WHERE skill_id = ?", skill_id);
}

std::expected<std::optional<std::string>, DbError> SkillMetadata::find_brand_slug(Executor ex,
                                                                                const std::string& skill_id) {
  auto slug = fetch_optional<std::optional<std::string>>(ex, "SELECT brand_slug FROM skill_metadata WHERE skill_id = ?",
                                                         skill_id);
  if (!slug) return std::unexpected(slug.error());
  if (!*slug) return std::optional<std::string>();
  return std::move(**slug);
}

}  // namespace zq::db::models
