// The personalization routes. Every route acts for the one local user,
// whatever a body says.
#include "db/models/skill_personalization.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"

#include <array>

namespace zq::server::routes::skills {

using db::models::kLocalSkillUser;
using db::models::SkillPersonalization;

// Null and absent alike keep the stored text.
struct UpsertPersonalizationPayload {
  std::optional<std::string> theme_override{};
  std::optional<std::string> field_config{};
  std::optional<std::string> layout_config{};
  std::optional<std::string> component_overrides{};
  std::optional<std::string> custom_css{};
  std::optional<std::string> js_hooks{};
  std::optional<std::string> slot_content{};
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{
      std::string_view("theme_override"), std::string_view("field_config"),  std::string_view("layout_config"),
      std::string_view("component_overrides"), std::string_view("custom_css"), std::string_view("js_hooks"),
      std::string_view("slot_content")};
};
BOOST_DESCRIBE_STRUCT(UpsertPersonalizationPayload, (), (theme_override, field_config, layout_config,
                                                         component_overrides, custom_css, js_hooks, slot_content))

awaitable<http::Response> list_personalizations(const AppState& state, http::Request&) {
  auto op = blocking([&] { return SkillPersonalization::find_all_for_user(state.db.pool(), kLocalSkillUser); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_personalization(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&] { return SkillPersonalization::find(state.db.pool(), *skill_id, kLocalSkillUser); });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

awaitable<http::Response> upsert_personalization(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto body = http::json_body<UpsertPersonalizationPayload>(req);
  if (!body) co_return std::move(body.error());
  db::models::UpsertSkillPersonalization data{.skill_id = *skill_id,
                                              .user_id = std::string(kLocalSkillUser),
                                              .theme_override = std::move(body->theme_override),
                                              .field_config = std::move(body->field_config),
                                              .layout_config = std::move(body->layout_config),
                                              .component_overrides = std::move(body->component_overrides),
                                              .custom_css = std::move(body->custom_css),
                                              .js_hooks = std::move(body->js_hooks),
                                              .slot_content = std::move(body->slot_content)};
  auto op = blocking([&] { return SkillPersonalization::upsert(state.db.pool(), data); });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

awaitable<http::Response> delete_personalization(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&] { return SkillPersonalization::delete_(state.db.pool(), *skill_id, kLocalSkillUser); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::skills
