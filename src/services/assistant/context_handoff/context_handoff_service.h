// ContextHandoffService: a session's turns written as one prompt for another
// agent that continues the work. Stateless: the builder is pure and the
// preparation only reads. Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <string>
#include <variant>
#include <vector>

#include "db/db_service.h"
#include "db/error.h"
#include "db/models/coding_agent_turn.h"
#include "utils/values/uuid.h"

namespace zq::services::context_handoff {

struct HandoffError {
  struct SourceSessionNotFound {};
  struct NoTurns {};
  struct WorkspaceNotFound {};
  struct TaskNotFound {};
  using Value = std::variant<db::DbError, SourceSessionNotFound, NoTurns, WorkspaceNotFound, TaskNotFound>;

  template <class V>
  requires std::constructible_from<Value, V> HandoffError(V v) : value(std::move(v)) {}

  Value value;
  std::string to_string() const;
};

// A hand-off text with what it was built from.
struct Handoff {
  std::string prompt;
  std::string previous_executor;  // "Unknown" when the source session names none
  std::size_t turns = 0;
};

class ContextHandoffService {
 public:
  // Up to this many turns are written whole; beyond it the first and the
  // last three are, and the rest condensed to one line each.
  static constexpr std::size_t kMaxFullTurns = 10;
  static constexpr std::size_t kPromptBytes = 500;
  static constexpr std::size_t kSummaryBytes = 1000;
  static constexpr std::size_t kCondensedSummaryBytes = 200;

  static boost::asio::awaitable<std::expected<std::string, HandoffError>> prepare_handoff(
      db::DBService db, utils::Uuid source_session_id);
  // The same for work going on in `workspace_id`: the task and branch are that
  // workspace's, whichever workspace the source session belongs to.
  static boost::asio::awaitable<std::expected<Handoff, HandoffError>> prepare_handoff_for_workspace(
      db::DBService db, utils::Uuid source_session_id, utils::Uuid workspace_id);

  // `turns` oldest first.
  static std::string build_handoff_prompt(std::string_view original_task, std::string_view previous_executor,
                                          std::string_view branch,
                                          const std::vector<db::models::CodingAgentTurn>& turns);
};

}  // namespace zq::services::context_handoff
