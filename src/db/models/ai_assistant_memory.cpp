/*
 * Reads and writes the memories of assistants, and searches them through a full-text index joined
 * by rowid. The write statements touch only the main table; the index follows through triggers.
 * Ownership is checked in `update`, which reads the row before writing it, whereas `find_by_id`
 * and `delete_` go by the id alone.
 */
#include "db/models/ai_assistant_memory.h"

#include "db/fts_query.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

#define AI_MEMORY_COLUMNS                                                                                         \
  "id, assistant_id, memory_type, key, value, confidence, source, entities, evidence_refs, access_count,"       \
  " last_accessed_at, created_at, updated_at"

// The same columns in the same order as above, tied to the alias `m`. The search joins a second
// table, where a bare name such as `key` could refer to either side. A new column has to go into
// both lists.
#define AI_MEMORY_COLUMNS_OF_M                                                                                    \
  "m.id, m.assistant_id, m.memory_type, m.key, m.value, m.confidence, m.source, m.entities, m.evidence_refs,"   \
  " m.access_count, m.last_accessed_at, m.created_at, m.updated_at"

std::expected<std::vector<AiAssistantMemory>, DbError> AiAssistantMemory::find_by_assistant(
    Executor ex, std::string_view assistant_id, std::int64_t limit) {
  return fetch_all<AiAssistantMemory>(ex,
                                      "SELECT " AI_MEMORY_COLUMNS " FROM ai_assistant_memories WHERE assistant_id = ?"
                                      " ORDER BY confidence DESC, updated_at DESC LIMIT ?",
                                      assistant_id, limit);
}

std::expected<std::vector<AiAssistantMemory>, DbError> AiAssistantMemory::search(Executor ex,
                                                                                 std::string_view assistant_id,
                                                                                 std::string_view query,
                                                                                 std::int64_t limit) {
  // The match names the index table, so key and value are both searched;
  // the user's text is searched as words, never read as FTS5 syntax.
  const std::string match = fts5_phrase_query(query);
  // A query without words gives an empty list, not an error, and the database is not asked.
  if (match.empty()) return std::vector<AiAssistantMemory>{};
  // FTS5 gives better matches a lower rank, so ascending order puts the best first. The assistant
  // filter applies before the limit, so matches of other assistants do not use up places.
  return fetch_all<AiAssistantMemory>(
      ex,
      "SELECT " AI_MEMORY_COLUMNS_OF_M " FROM ai_assistant_memories m"
      " JOIN ai_assistant_memories_fts ON ai_assistant_memories_fts.rowid = m.rowid"
      " WHERE m.assistant_id = ? AND ai_assistant_memories_fts MATCH ?"
      " ORDER BY ai_assistant_memories_fts.rank LIMIT ?",
      assistant_id, match, limit);
}

std::expected<std::optional<AiAssistantMemory>, DbError> AiAssistantMemory::find_by_id(Executor ex,
                                                                                       std::string_view id) {
  return fetch_optional<AiAssistantMemory>(ex, "SELECT " AI_MEMORY_COLUMNS " FROM ai_assistant_memories WHERE id = ?",
                                           id);
}

std::expected<AiAssistantMemory, DbError> AiAssistantMemory::create(Executor ex, std::string_view assistant_id,
                                                                    const CreateMemory& d) {
  // Defaults stand in only for absent fields: no confidence stores 1.0, while an explicit 0.0 is
  // kept. The id, the access count and the times are left to the table and come back through
  // RETURNING.
  return fetch_one<AiAssistantMemory>(
      ex,
      "INSERT INTO ai_assistant_memories (assistant_id, memory_type, key, value, confidence, source, entities,"
      " evidence_refs) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING " AI_MEMORY_COLUMNS,
      assistant_id, d.memory_type.value_or("W"), d.key, d.value, d.confidence.value_or(1.0),
      d.source.value_or("user"), d.entities.value_or("[]"), d.evidence_refs.value_or("[]"));
}

std::expected<std::optional<AiAssistantMemory>, DbError> AiAssistantMemory::update(Executor ex, std::string_view id,
                                                                                   std::string_view assistant_id,
                                                                                   const UpdateMemory& d) {
  auto stored = find_by_id(ex, id);
  if (!stored) return stored;
  // A memory of another assistant gives the same empty result as an unknown id, so the caller
  // cannot tell the two apart. A failed read has already been returned as an error.
  if (!*stored || (*stored)->assistant_id != assistant_id) return std::optional<AiAssistantMemory>();
  const AiAssistantMemory& s = **stored;
  // Absent fields are written back from the row just read: with value "tea" stored and only
  // confidence 0.4 given, "tea" is written again beside 0.4. The statement matches on the id alone
  // and relies on the owner check above, which holds because the owner is not among the columns
  // set here.
  return fetch_optional<AiAssistantMemory>(
      ex,
      "UPDATE ai_assistant_memories SET key = ?, value = ?, confidence = ?, entities = ?, evidence_refs = ?,"
      " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ? RETURNING " AI_MEMORY_COLUMNS,
      d.key.value_or(s.key), d.value.value_or(s.value), d.confidence.value_or(s.confidence),
      d.entities.value_or(s.entities), d.evidence_refs.value_or(s.evidence_refs), id);
}

std::expected<std::uint64_t, DbError> AiAssistantMemory::delete_(Executor ex, std::string_view id) {
  // An unknown id deletes nothing and gives 0; only a failed statement gives an error.
  auto deleted = execute(ex, "DELETE FROM ai_assistant_memories WHERE id = ?", id);
  if (!deleted) return std::unexpected(deleted.error());
  return static_cast<std::uint64_t>(*deleted);
}

}  // namespace zq::db::models
