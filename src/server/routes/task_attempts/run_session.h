// The session a script or set-up run of a workspace joins: its current one,
// or a new one when it has none. Blocks (call it on the blocking pool).
#pragma once

#include "db/models/session.h"
#include "server/error/api_error.h"

#include <expected>
#include <optional>
#include <string>

namespace zq::server::routes::task_attempts {

// A new session carries `executor` ("dev-server", "codex", …, or none); a
// failed lookup is the Database kind, a failed creation the Session kind.
std::expected<db::models::Session, ApiError> current_or_new_session(const db::Pool& pool,
                                                                    const utils::Uuid& workspace_id,
                                                                    const std::optional<std::string>& executor);

}  // namespace zq::server::routes::task_attempts
