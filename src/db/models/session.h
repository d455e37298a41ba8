// Sessions: one agent conversation inside a workspace, with its executor and
// the session it was switched from. Record, JSON form, error and queries;
// stateless, the queries run on the shared pool from any thread.
#pragma once

#include <boost/describe/class.hpp>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "utils/values/time.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

struct SessionError {
  struct NotFound {};
  struct WorkspaceNotFound {};
  struct ExecutorMismatch {
    std::string expected;  // what the session uses
    std::string actual;    // what the request named
  };
  using Value = std::variant<DbError, NotFound, WorkspaceNotFound, ExecutorMismatch>;

  template <class V>
  requires std::constructible_from<Value, V> SessionError(V v) : value(std::move(v)) {}

  Value value;
  std::string to_string() const;
};

struct Session {
  utils::Uuid id;
  utils::Uuid workspace_id;
  std::optional<std::string> executor;  // an agent name without its variant
  std::optional<utils::Uuid> parent_session_id;
  utils::Timestamp created_at;
  utils::Timestamp updated_at;

  bool operator==(const Session&) const = default;

  // The executor text as stored: without a profile variant after a colon
  // ("CLAUDE_CODE:ROUTER" is stored as "CLAUDE_CODE").
  static std::string canonical_executor(std::string_view executor);

  static std::expected<std::optional<Session>, DbError> find_by_id(Executor ex, const utils::Uuid& id);
  // Most recently used first: by the newest process that is neither a dev
  // server nor dropped, else by the session's own creation.
  static std::expected<std::vector<Session>, DbError> find_by_workspace_id(Executor ex,
                                                                           const utils::Uuid& workspace_id);
  static std::expected<std::optional<Session>, DbError> find_latest_by_workspace_id(Executor ex,
                                                                                    const utils::Uuid& workspace_id);
  static std::expected<Session, DbError> create(Executor ex, const std::optional<std::string>& executor,
                                                const utils::Uuid& id, const utils::Uuid& workspace_id);
  static std::expected<Session, DbError> create_with_parent(Executor ex, const std::optional<std::string>& executor,
                                                            const utils::Uuid& id, const utils::Uuid& workspace_id,
                                                            const std::optional<utils::Uuid>& parent_session_id);
  static std::expected<void, DbError> update_executor(Executor ex, const utils::Uuid& id, std::string_view executor);
};

BOOST_DESCRIBE_STRUCT(Session, (), (id, workspace_id, executor, parent_session_id, created_at, updated_at))

}  // namespace zq::db::models
