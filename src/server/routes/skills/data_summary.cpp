// Which kinds of data the application holds for one skill: storage values,
// a personalization, its own database file and a configuration that is not
// the empty one.
#include "db/models/skill.h"
#include "db/models/skill_personalization.h"
#include "db/models/skill_storage.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "utils/fs/assets.h"

#include <filesystem>
#include <system_error>

namespace zq::server::routes::skills {

struct SkillDataSummary {
  bool has_data = false;
  std::uint64_t storage_key_count = 0;
  bool has_personalizations = false;
  bool has_database = false;
  bool has_custom_config = false;
};
BOOST_DESCRIBE_STRUCT(SkillDataSummary, (), (has_data, storage_key_count, has_personalizations, has_database,
                                             has_custom_config))

namespace {

// "skill-databases/<id>.sqlite" in the data directory. The id is one file
// name: one that could name another place (a separator, a NUL) has no file.
bool data_summary_has_database(const std::string& skill_id) {
  if (skill_id.find_first_of(std::string_view("/\0", 2)) != std::string::npos) return false;
  std::error_code ec;
  const auto file = utils::asset_dir() / "skill-databases" / (skill_id + ".sqlite");
  return std::filesystem::exists(std::filesystem::status(file, ec)) && !ec;
}

}  // namespace

awaitable<http::Response> get_data_summary(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&]() -> std::expected<SkillDataSummary, db::DbError> {
    const auto& pool = state.db.pool();
    SkillDataSummary out;
    auto keys = db::models::SkillStorage::list_keys(pool, *skill_id);
    if (!keys) return std::unexpected(keys.error());
    out.storage_key_count = keys->size();
    auto personalization = db::models::SkillPersonalization::find(pool, *skill_id, db::models::kLocalSkillUser);
    if (!personalization) return std::unexpected(personalization.error());
    out.has_personalizations = personalization->has_value();
    out.has_database = data_summary_has_database(*skill_id);
    auto row = db::models::SkillConfig::find_by_id(pool, *skill_id);
    if (!row) return std::unexpected(row.error());
    // A plain text comparison: "{ }" counts as custom.
    out.has_custom_config = *row && (*row)->config_json != "{}";
    out.has_data = out.storage_key_count > 0 || out.has_personalizations || out.has_custom_config || out.has_database;
    return out;
  });
  auto summary = co_await std::move(op);
  if (!summary) co_return ApiError(summary.error()).into_response();
  co_return ok(std::move(*summary));
}

}  // namespace zq::server::routes::skills
