/*
 * Answers two routes on a loaded workspace: one returns its parent task and children, the other
 * marks its agent turns as seen. Both copy the Workspace out of the request's extensions, run one
 * database call through blocking() and await it.
 */
#include "db/models/coding_agent_turn.h"
#include "db/models/task_relationships.h"
#include "server/error/api_error.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::task_attempts {

awaitable<http::Response> get_task_attempt_children(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<db::models::Workspace>();
  auto finding = blocking([&] { return db::models::TaskRelationships::find_for_workspace(state.db.pool(), workspace); });
  auto family = co_await std::move(finding);
  if (!family) {
    spdlog::error("Failed to fetch relationships for task attempt {}: {}", workspace.id.to_string(),
                  family.error().to_string());
    // The cause goes to the log only and the client gets a 500 with an empty body, whereas
    // mark_seen answers a failed call through ApiError.
    co_return http::Response::empty(500);
  }
  // The counts are read before family is moved into the response below. There is at most one
  // parent, so its count is 0 or 1.
  state.analytics.track_if_analytics_allowed("task_attempt_children_viewed",
                                             {{"workspace_id", workspace.id.to_string()},
                                              {"children_count", family->children.size()},
                                              {"parent_count", family->parent_task ? 1 : 0}});
  co_return ok(std::move(*family));
}

awaitable<http::Response> mark_seen(const AppState& state, http::Request& req) {
  const auto workspace = *req.extensions.get<db::models::Workspace>();
  auto marking = blocking([&] { return db::models::CodingAgentTurn::mark_seen_by_workspace_id(state.db.pool(), workspace.id); });
  if (auto marked = co_await std::move(marking); !marked) co_return ApiError(std::move(marked.error())).into_response();
  co_return ok(utils::Unit{});
}

}  // namespace zq::server::routes::task_attempts
