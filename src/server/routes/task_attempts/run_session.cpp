/*
 * Looks the session up first and creates one only when the workspace has none, so repeated calls
 * join the same session.
 */
#include "server/routes/task_attempts/run_session.h"

namespace zq::server::routes::task_attempts {

std::expected<db::models::Session, ApiError> current_or_new_session(const db::Pool& pool,
                                                                    const utils::Uuid& workspace_id,
                                                                    const std::optional<std::string>& executor) {
  // Two layers: the outer one holds a database error, the inner one is empty when the workspace
  // has no session yet.
  auto latest = db::models::Session::find_latest_by_workspace_id(pool, workspace_id);
  if (!latest) return std::unexpected(ApiError(std::move(latest.error())));
  // An existing session comes back as it is; `executor` is ignored for it.
  if (*latest) return std::move(**latest);
  auto created =
      db::models::Session::create_with_parent(pool, executor, utils::Uuid::new_v4(), workspace_id, std::nullopt);
  if (!created) return std::unexpected(ApiError(db::models::SessionError(std::move(created.error()))));
  return std::move(*created);
}

}  // namespace zq::server::routes::task_attempts
