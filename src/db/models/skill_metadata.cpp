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

}  // namespace zq::db::models
