/*
 * Reads and writes the approval queue, one SQL statement per function, on whatever executor the
 * caller passes, so a call can join the caller's transaction. A request is inserted as pending,
 * listed or looked up, and then answered by an update that matches only while it is still pending.
 * The functions share one column list, so each of them returns a complete record.
 */
#include "db/models/ai_approval.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// A macro, so that it joins the neighbouring string literals at compile time. The columns stand in
// the order of the record's fields; a new field has to be added in both places.
#define AI_APPROVAL_COLUMNS                                                                                     \
  "id, assistant_id, execution_id, action_type, action_summary, action_detail, editable_content,"             \
  " edited_content, status, expires_at, responded_at, created_at, updated_at"

// The insert does not name status, so the table's default supplies it. RETURNING hands back the
// stored row, including the values the database filled in, without a second query.
std::expected<AiApproval, DbError> AiApproval::create(Executor ex, const CreateApproval& d) {
  return fetch_one<AiApproval>(
      ex,
      "INSERT INTO ai_approval_queue (assistant_id, execution_id, action_type, action_summary, action_detail,"
      " editable_content, expires_at) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING " AI_APPROVAL_COLUMNS,
      d.assistant_id, d.execution_id, d.action_type, d.action_summary, d.action_detail, d.editable_content,
      d.expires_at);
}

std::expected<std::vector<AiApproval>, DbError> AiApproval::find_pending(Executor ex) {
  // Requests filed in the same millisecond keep their filing order.
  return fetch_all<AiApproval>(ex, "SELECT " AI_APPROVAL_COLUMNS " FROM ai_approval_queue WHERE status = 'pending'"
                                   " ORDER BY created_at ASC, rowid ASC");
}

std::expected<std::vector<AiApproval>, DbError> AiApproval::find_by_assistant(Executor ex,
                                                                              std::string_view assistant_id) {
  // Times are stored to the millisecond, so rowid breaks ties: of two requests filed in the same
  // millisecond, the later one comes first.
  return fetch_all<AiApproval>(ex,
                               "SELECT " AI_APPROVAL_COLUMNS " FROM ai_approval_queue WHERE assistant_id = ?"
                               " ORDER BY created_at DESC, rowid DESC",
                               assistant_id);
}

std::expected<std::optional<AiApproval>, DbError> AiApproval::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<AiApproval>(ex, "SELECT " AI_APPROVAL_COLUMNS " FROM ai_approval_queue WHERE id = ?", id);
}

// The status test sits in the WHERE clause, so checking and writing cannot be separated. If
// "approved" and "rejected" arrive together, the first changes the row, and the second matches
// nothing, returns an empty optional and leaves the first answer in place.
std::expected<std::optional<AiApproval>, DbError> AiApproval::respond(Executor ex, std::string_view id,
                                                                      const AiApprovalResponse& answer) {
  return fetch_optional<AiApproval>(ex,
                                    "UPDATE ai_approval_queue SET status = ?, edited_content = ?,"
                                    " responded_at = " ZQ_SQL_NOW_MS ", updated_at = " ZQ_SQL_NOW_MS
                                    " WHERE id = ? AND status = 'pending' RETURNING " AI_APPROVAL_COLUMNS,
                                    answer.status, answer.edited_content, id);
}

}  // namespace zq::db::models
