// The app-skill list, read from the skills' metadata rows, so it answers
// whether or not the skill host runs.
#include "db/models/skill_metadata.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"

namespace zq::server::routes::skills {

awaitable<http::Response> list_app_skills(const AppState& state, http::Request&) {
  auto op = blocking([&] { return db::models::AppSkillSummary::list_enabled(state.db.pool()); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError::internal("failed to query app skills: " + rows.error().message()).into_response();
  co_return ok(std::move(*rows));
}

}  // namespace zq::server::routes::skills
