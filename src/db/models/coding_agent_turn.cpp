/*
 * Stores and reads coding-agent turns, each method running one SQL statement on the executor it is
 * given and handing back the result or the DbError. A turn is inserted with its agent ids and
 * summary null; the update methods fill them in later, finding the row by execution process id
 * rather than by turn id. A turn row holds no session or workspace, so queries by either join
 * through execution_processes and sessions. The seen flag starts false and is set for a whole
 * workspace at a time.
 */
#include "db/models/coding_agent_turn.h"

#include <spdlog/spdlog.h>

#include "db/query.h"

namespace zq::db::models {

using utils::Uuid;

// The prefix `p` must be a string literal, as it is joined to each name at compile time: "" gives
// bare names for INSERT and RETURNING, "cat." gives "cat.id, cat.execution_process_id, ..." for
// joins. The order must stay in step with the VALUES list in `create`.
#define ZQ_TURN_FIELDS(p)                                                                                        \
  p "id, " p "execution_process_id, " p "agent_session_id, " p "agent_message_id, " p "prompt, " p "summary, " p \
    "seen, " p "created_at, " p "updated_at"

namespace {

// Binds value, current time and process id in that order, so each statement passed in needs
// exactly those three placeholders in that sequence. A process without a turn matches no row,
// which still counts as success.
std::expected<void, DbError> set_on_turns(Executor ex, std::string_view sql, std::string_view value,
                                          const Uuid& execution_process_id) {
  return execute_void(ex, sql, value, utils::now_utc(), execution_process_id);
}

}  // namespace

std::expected<CodingAgentTurn, DbError> CodingAgentTurn::create(Executor ex, const CreateCodingAgentTurn& data,
                                                                const Uuid& id) {
  // One clock reading serves both timestamps, so a new turn has created_at equal to updated_at;
  // two readings could differ.
  const auto now = utils::now_utc();
  spdlog::debug("Creating coding agent turn: id={}, execution_process_id={}, agent_session_id=None (will be set later)",
                id.to_string(), data.execution_process_id.to_string());
  // Nine columns but five bound values: the agent ids, summary and seen flag are literals in the
  // VALUES list. RETURNING hands back the stored row without a second query. An unknown execution
  // process fails with a foreign key violation.
  return fetch_one<CodingAgentTurn>(ex,
                                    "INSERT INTO coding_agent_turns (" ZQ_TURN_FIELDS("") ")"
                                    " VALUES (?, ?, NULL, NULL, ?, NULL, FALSE, ?, ?) RETURNING " ZQ_TURN_FIELDS(""),
                                    id, data.execution_process_id, data.prompt, now, now);
}

std::expected<std::optional<CodingAgentTurn>, DbError> CodingAgentTurn::find_by_execution_process_id(
    Executor ex, const Uuid& execution_process_id) {
  // A process without a turn is a success holding an empty optional; the error side is left for
  // database failures.
  return fetch_optional<CodingAgentTurn>(
      ex, "SELECT " ZQ_TURN_FIELDS("") " FROM coding_agent_turns WHERE execution_process_id = ?", execution_process_id);
}

std::expected<std::vector<CodingAgentTurn>, DbError> CodingAgentTurn::find_all_for_session(Executor ex,
                                                                                           const Uuid& session_id) {
  // The "cat." prefix is required here because execution_processes has its own id and created_at.
  // The order follows the time the turn was created, not the run.
  return fetch_all<CodingAgentTurn>(ex,
                                    "SELECT " ZQ_TURN_FIELDS("cat.") " FROM coding_agent_turns cat"
                                    " JOIN execution_processes ep ON cat.execution_process_id = ep.id"
                                    " WHERE ep.session_id = ? AND ep.run_reason = 'codingagent' AND ep.dropped = FALSE"
                                    " ORDER BY cat.created_at ASC",
                                    session_id);
}

std::expected<std::optional<CodingAgentResumeInfo>, DbError> CodingAgentTurn::find_latest_agent_session_id(
    Executor ex, const Uuid& session_id) {
  // The two columns stand in the order of CodingAgentResumeInfo's fields, whose names differ from
  // the columns'. The session id field is not optional, so the IS NOT NULL test keeps out rows it
  // could not hold; the message id may still be null. Status outranks age: a completed run from
  // 10:00 (rank 0) beats a failed one from 11:00 (rank 2).
  return fetch_optional<CodingAgentResumeInfo>(
      ex,
      "SELECT cat.agent_session_id, cat.agent_message_id FROM coding_agent_turns cat"
      " JOIN execution_processes ep ON cat.execution_process_id = ep.id"
      " WHERE ep.session_id = ? AND ep.run_reason = 'codingagent' AND ep.dropped = FALSE"
      " AND cat.agent_session_id IS NOT NULL"
      " ORDER BY CASE ep.status WHEN 'completed' THEN 0 WHEN 'killed' THEN 1 ELSE 2 END ASC, ep.created_at DESC"
      " LIMIT 1",
      session_id);
}

std::expected<void, DbError> CodingAgentTurn::update_agent_session_id(Executor ex, const Uuid& execution_process_id,
                                                                      std::string_view agent_session_id) {
  return set_on_turns(ex,
                      "UPDATE coding_agent_turns SET agent_session_id = ?, updated_at = ?"
                      " WHERE execution_process_id = ?",
                      agent_session_id, execution_process_id);
}

// Overwrites the earlier id, so after "msg-1" and then "msg-2" a resume continues from "msg-2".
std::expected<void, DbError> CodingAgentTurn::update_agent_message_id(Executor ex, const Uuid& execution_process_id,
                                                                      std::string_view agent_message_id) {
  return set_on_turns(ex,
                      "UPDATE coding_agent_turns SET agent_message_id = ?, updated_at = ?"
                      " WHERE execution_process_id = ?",
                      agent_message_id, execution_process_id);
}

std::expected<void, DbError> CodingAgentTurn::update_summary(Executor ex, const Uuid& execution_process_id,
                                                             std::string_view summary) {
  return set_on_turns(ex, "UPDATE coding_agent_turns SET summary = ?, updated_at = ? WHERE execution_process_id = ?",
                      summary, execution_process_id);
}

std::expected<void, DbError> CodingAgentTurn::mark_seen_by_workspace_id(Executor ex, const Uuid& workspace_id) {
  // The seen = 0 test leaves turns already seen untouched, so their updated_at does not move.
  // Dropped runs are not filtered out, and the same holds in `find_unseen_by_archived`; if just
  // one of the two filtered them, a workspace could stay listed after being marked.
  return execute_void(ex,
                      "UPDATE coding_agent_turns SET seen = 1, updated_at = ?"
                      " WHERE seen = 0 AND execution_process_id IN ("
                      "   SELECT ep.id FROM execution_processes ep JOIN sessions s ON ep.session_id = s.id"
                      "   WHERE s.workspace_id = ?)",
                      utils::now_utc(), workspace_id);
}

std::expected<std::vector<Uuid>, DbError> CodingAgentTurn::find_unseen_by_archived(Executor ex, bool archived) {
  // DISTINCT lists a workspace once however many unseen turns it has. The order of the result is
  // not defined.
  return fetch_all<Uuid>(ex,
                         "SELECT DISTINCT s.workspace_id FROM coding_agent_turns cat"
                         " JOIN execution_processes ep ON cat.execution_process_id = ep.id"
                         " JOIN sessions s ON ep.session_id = s.id JOIN workspaces w ON s.workspace_id = w.id"
                         " WHERE cat.seen = 0 AND w.archived = ?",
                         archived);
}

}  // namespace zq::db::models
