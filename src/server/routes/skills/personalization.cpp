// The personalization routes. Every route acts for the one local user,
// whatever a body says.
#include "db/models/skill_personalization.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"

namespace zq::server::routes::skills {

using db::models::kLocalSkillUser;
using db::models::SkillPersonalization;

awaitable<http::Response> list_personalizations(const AppState& state, http::Request&) {
  // The lambda borrows `state`, so the operation has to be awaited before this handler returns.
  auto op = blocking([&] { return SkillPersonalization::find_all_for_user(state.db.pool(), kLocalSkillUser); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(std::move(*rows));
}

awaitable<http::Response> get_personalization(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  // The skill itself is not looked up here, so an id without a configuration row gets no 404 from
  // `skill_missing`, unlike in the upsert.
  auto op = blocking([&] { return SkillPersonalization::find(state.db.pool(), *skill_id, kLocalSkillUser); });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

awaitable<http::Response> upsert_personalization(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto body = http::json_body<db::models::SkillPersonalizationTexts>(req);
  if (!body) co_return std::move(body.error());
  // The body fills only `texts`. The skill id comes from the path and the user from the constant,
  // so both halves of the key are outside the body's reach.
  db::models::UpsertSkillPersonalization data{
      .skill_id = *skill_id, .user_id = std::string(kLocalSkillUser), .texts = std::move(*body)};
  // The check and the write run in one blocking step, one after the other. The error type is
  // `ApiError` because the check can bring its own status, while a failed write is a database
  // error that must be converted first.
  auto op = blocking([&]() -> std::expected<db::models::SkillPersonalization, ApiError> {
    if (auto missing = skill_missing(state.db.pool(), *skill_id)) return std::unexpected(std::move(*missing));
    auto row = SkillPersonalization::upsert(state.db.pool(), data);
    if (!row) return std::unexpected(ApiError(row.error()));
    return std::move(*row);
  });
  auto row = co_await std::move(op);
  // The error is already an `ApiError`, so it is not wrapped as in the other handlers.
  if (!row) co_return row.error().into_response();
  co_return ok(std::move(*row));
}

awaitable<http::Response> delete_personalization(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  // Like the read, this does not ask whether the skill still has a configuration row.
  auto op = blocking([&] { return SkillPersonalization::delete_(state.db.pool(), *skill_id, kLocalSkillUser); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::skills
