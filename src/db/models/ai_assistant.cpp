/*
 * Builds and runs the SQL for the assistants table, handing each statement and its bound values to
 * the shared query helpers. Create and update use RETURNING, so the caller gets the row as stored
 * without another read. Update first goes through `find_by_id`, because its statement writes all
 * the editable columns and needs the stored values for those the caller left out.
 */
#include "db/models/ai_assistant.h"

#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// A macro, so that the list joins the neighbouring SQL literals at compile time. It has the same
// columns in the same order as the description of AiAssistant; change both together.
#define AI_ASSISTANT_COLUMNS                                                                               \
  "id, name, goal, persona, responsibilities_json, capabilities_json, executor_profile_id, llm_model, enabled," \
  " created_at, updated_at"

std::expected<std::vector<AiAssistant>, DbError> AiAssistant::find_all(Executor ex) {
  // Rows made in the same millisecond keep their insertion order.
  return fetch_all<AiAssistant>(ex,
                                "SELECT " AI_ASSISTANT_COLUMNS " FROM ai_assistants ORDER BY created_at DESC, rowid DESC");
}

std::expected<std::optional<AiAssistant>, DbError> AiAssistant::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<AiAssistant>(ex, "SELECT " AI_ASSISTANT_COLUMNS " FROM ai_assistants WHERE id = ?", id);
}

std::expected<AiAssistant, DbError> AiAssistant::create(Executor ex, const CreateAiAssistant& d) {
  // The id and both times are not inserted; the table supplies them and RETURNING brings them
  // back. Defaults replace only absent fields: a missing `capabilities_json` is stored as "[]",
  // but an explicit empty text stays empty.
  return fetch_one<AiAssistant>(
      ex,
      "INSERT INTO ai_assistants (name, goal, persona, responsibilities_json, capabilities_json,"
      " executor_profile_id, llm_model, enabled) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING " AI_ASSISTANT_COLUMNS,
      d.name, d.goal.value_or(""), d.persona.value_or(""), d.responsibilities_json.value_or("[]"),
      d.capabilities_json.value_or("[]"), d.executor_profile_id.value_or("CLAUDE_CODE"), d.llm_model.value_or(""),
      d.enabled.value_or(true));
}

std::expected<std::optional<AiAssistant>, DbError> AiAssistant::update(Executor ex, std::string_view id,
                                                                       const UpdateAiAssistant& d) {
  auto stored = find_by_id(ex, id);
  // A failed read and a missing row are both passed on as they are, before anything is written.
  if (!stored || !*stored) return stored;
  const AiAssistant& s = **stored;
  // With goal "x" stored and only `enabled` = false given, this writes "x" back and turns
  // `enabled` off. If the row disappears after the read, the UPDATE matches nothing and the result
  // is empty.
  return fetch_optional<AiAssistant>(
      ex,
      "UPDATE ai_assistants SET name = ?, goal = ?, persona = ?, responsibilities_json = ?, capabilities_json = ?,"
      " executor_profile_id = ?, llm_model = ?, enabled = ?, updated_at = " ZQ_SQL_NOW_MS
      " WHERE id = ? RETURNING " AI_ASSISTANT_COLUMNS,
      d.name.value_or(s.name), d.goal.value_or(s.goal), d.persona.value_or(s.persona),
      d.responsibilities_json.value_or(s.responsibilities_json), d.capabilities_json.value_or(s.capabilities_json),
      d.executor_profile_id.value_or(s.executor_profile_id), d.llm_model.value_or(s.llm_model),
      d.enabled.value_or(s.enabled), id);
}

std::expected<std::uint64_t, DbError> AiAssistant::delete_(Executor ex, std::string_view id) {
  auto deleted = execute(ex, "DELETE FROM ai_assistants WHERE id = ?", id);
  if (!deleted) return std::unexpected(deleted.error());
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace zq::db::models
