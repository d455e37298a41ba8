/*
 * Stores and searches memory entries through two views of one table. The MemoryEntry queries never
 * test expired, so superseded rows show up in them, while the list and search queries of
 * UnifiedMemoryEntry skip such rows. Text search is left to SQLite, by LIKE or the FTS5 index;
 * vector search loads the candidate rows, parses each embedding with parse_embedding_text and
 * ranks them here. An entry without a vector holds '[]' or an empty string, and the queries that
 * look for vectors rely on that convention.
 */
#include "db/models/memory_entry.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "db/fts_query.h"
#include "db/query.h"
#include "db/sql_time.h"
#include "utils/values/math.h"
#include "utils/values/uuid.h"

namespace zq::db::models {

#define MEMORY_ENTRY_COLUMNS "id, text, embedding, importance, category, created_at"
// The names id, text and title carry their table name because search_fts uses this list in a join
// with the full-text table; a column added here must stay unambiguous there as well.
#define UNIFIED_ENTRY_COLUMNS                                                                                  \
  "memory_entries.id, memory_entries.text, embedding, importance, category, created_at, scope, project_id,"   \
  " assistant_id, memory_entries.title, source, memory_type, confidence, metadata, access_count,"             \
  " last_accessed_at, updated_at, expired, version"
// Meant to be pasted into a WHERE. It joins its tests with AND alone, so a further AND can follow
// without parentheses; an OR added here would need them. It looks only at the text, so a value
// that isn't valid JSON still passes and is sorted out later by parse_embedding_text.
#define MEMORY_ENTRY_HAS_VECTOR "embedding <> '[]' AND embedding <> ''"

// Names six columns and leaves the rest, such as scope and version, to the table's defaults.
std::expected<void, DbError> MemoryEntry::create(Executor ex, std::string_view id, std::string_view text,
                                                 std::string_view embedding, double importance,
                                                 std::string_view category) {
  return execute_void(ex,
                      "INSERT INTO memory_entries (id, text, embedding, importance, category, created_at)"
                      " VALUES (?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ")",
                      id, text, embedding, importance, category);
}

std::expected<std::optional<MemoryEntry>, DbError> MemoryEntry::find_by_id(Executor ex, std::string_view id) {
  return fetch_optional<MemoryEntry>(ex, "SELECT " MEMORY_ENTRY_COLUMNS " FROM memory_entries WHERE id = ?", id);
}

std::expected<std::vector<MemoryEntry>, DbError> MemoryEntry::find_all(Executor ex) {
  return fetch_all<MemoryEntry>(ex, "SELECT " MEMORY_ENTRY_COLUMNS " FROM memory_entries ORDER BY created_at DESC");
}

// The caller supplies the wildcards: "tea" matches only a whole text or category, "%tea%" also one
// that contains it. This differs from MemoryChunk::search_text, which adds them itself.
std::expected<std::vector<MemoryEntry>, DbError> MemoryEntry::search_text(Executor ex, std::string_view pattern,
                                                                          std::int64_t limit) {
  return fetch_all<MemoryEntry>(ex,
                                "SELECT " MEMORY_ENTRY_COLUMNS " FROM memory_entries"
                                " WHERE text LIKE ? OR category LIKE ?"
                                " ORDER BY importance DESC, created_at DESC LIMIT ?",
                                pattern, pattern, limit);
}

std::expected<std::vector<MemoryEntry>, DbError> MemoryEntry::find_with_embeddings(Executor ex) {
  return fetch_all<MemoryEntry>(ex, "SELECT " MEMORY_ENTRY_COLUMNS " FROM memory_entries WHERE " MEMORY_ENTRY_HAS_VECTOR
                                    " ORDER BY created_at DESC");
}

// The opposite of MEMORY_ENTRY_HAS_VECTOR, written out; a change to how "no vector" is stored has
// to be made in both. Entries drop out of this list once update_embedding gives them a vector, so
// repeated calls work through the backlog without an offset.
std::expected<std::vector<MemoryEntry>, DbError> MemoryEntry::find_missing_embeddings(Executor ex,
                                                                                      std::int64_t limit) {
  return fetch_all<MemoryEntry>(ex,
                                "SELECT " MEMORY_ENTRY_COLUMNS " FROM memory_entries"
                                " WHERE embedding = '[]' OR embedding = '' ORDER BY created_at DESC LIMIT ?",
                                limit);
}

// Leaves updated_at and version as they are, so filling in vectors later does not reorder
// list_by_scope. Writing "[]" puts the entry back among those without a vector.
std::expected<void, DbError> MemoryEntry::update_embedding(Executor ex, std::string_view id,
                                                           std::string_view embedding) {
  return execute_void(ex, "UPDATE memory_entries SET embedding = ? WHERE id = ?", embedding, id);
}

std::expected<std::int64_t, DbError> MemoryEntry::count(Executor ex) {
  return fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_entries");
}

std::expected<std::int64_t, DbError> MemoryEntry::count_with_embeddings(Executor ex) {
  return fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_entries WHERE " MEMORY_ENTRY_HAS_VECTOR);
}

std::expected<std::int64_t, DbError> MemoryEntry::delete_(Executor ex, std::string_view id) {
  return execute(ex, "DELETE FROM memory_entries WHERE id = ?", id);
}

std::expected<std::int64_t, DbError> MemoryEntry::delete_all(Executor ex) {
  return execute(ex, "DELETE FROM memory_entries");
}

// Generates the id here, inserts, then reads the row back so that the caller also gets what the
// database filled in, such as the timestamps, access_count and version.
std::expected<UnifiedMemoryEntry, DbError> UnifiedMemoryEntry::create(Executor ex,
                                                                      const CreateUnifiedMemoryEntry& d) {
  const std::string id = utils::Uuid::new_v4().to_string();
  // Absent members are replaced by fixed defaults before binding, because a bound NULL would be
  // stored as NULL instead of triggering a column default. Only project_id and assistant_id are
  // passed on as optionals, since NULL is a valid state for them. The 13 values are followed by
  // two SQL time expressions.
  auto inserted = execute_void(
      ex,
      "INSERT INTO memory_entries (id, text, embedding, importance, category, scope, project_id, assistant_id,"
      " title, source, memory_type, confidence, metadata, created_at, updated_at)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ", " ZQ_SQL_NOW_MS ")",
      id, d.text, d.embedding.value_or("[]"), d.importance.value_or(0.7), d.category.value_or("other"),
      d.scope.value_or("global"), d.project_id, d.assistant_id, d.title.value_or(""), d.source.value_or("user"),
      d.memory_type.value_or("F"), d.confidence.value_or(0.7), d.metadata.value_or("{}"));
  if (!inserted) return std::unexpected(inserted.error());
  auto stored = find_by_id(ex, id);
  if (!stored) return std::unexpected(stored.error());
  // There are two layers to unwrap: the outer one says whether the query worked, the inner one
  // whether a row was found.
  if (!*stored) return std::unexpected(DbError::row_not_found());
  return std::move(**stored);
}

std::expected<std::optional<UnifiedMemoryEntry>, DbError> UnifiedMemoryEntry::find_by_id(Executor ex,
                                                                                         std::string_view id) {
  return fetch_optional<UnifiedMemoryEntry>(ex, "SELECT " UNIFIED_ENTRY_COLUMNS " FROM memory_entries WHERE id = ?",
                                            id);
}

// Each optional filter is bound twice: "(? IS NULL OR project_id = ?)" is true for every row when
// the filter is null, and otherwise compares. With a project given, entries whose project_id is
// NULL drop out, as NULL = value is not true in SQL.
std::expected<std::vector<UnifiedMemoryEntry>, DbError> UnifiedMemoryEntry::list_by_scope(
    Executor ex, std::string_view scope, const std::optional<MemoryProjectBytes>& project,
    const std::optional<std::string>& category, std::int64_t limit) {
  return fetch_all<UnifiedMemoryEntry>(ex,
                                       "SELECT " UNIFIED_ENTRY_COLUMNS " FROM memory_entries"
                                       " WHERE scope = ? AND expired = 0"
                                       " AND (? IS NULL OR project_id = ?) AND (? IS NULL OR category = ?)"
                                       " ORDER BY importance DESC, updated_at DESC LIMIT ?",
                                       scope, project, project, category, category, limit);
}

std::expected<std::vector<UnifiedMemoryEntry>, DbError> UnifiedMemoryEntry::search_fts(
    Executor ex, std::string_view query, const std::optional<std::string>& scope,
    const std::optional<MemoryProjectBytes>& project, std::int64_t limit) {
  // The user's text is searched as words, never read as FTS5 syntax.
  const std::string match = fts5_phrase_query(query);
  // A query with no words to search for is answered without running a statement.
  if (match.empty()) return std::vector<UnifiedMemoryEntry>{};
  // FTS5's default rank is lower for better matches, so the plain ascending order puts the best
  // first. The join on rowid ties each index row to its entry, and scope and project are bound
  // twice as in list_by_scope.
  return fetch_all<UnifiedMemoryEntry>(
      ex,
      "SELECT " UNIFIED_ENTRY_COLUMNS " FROM memory_entries"
      " JOIN memory_entries_fts ON memory_entries.rowid = memory_entries_fts.rowid"
      " WHERE memory_entries_fts MATCH ? AND expired = 0"
      " AND (? IS NULL OR scope = ?) AND (? IS NULL OR project_id = ?)"
      " ORDER BY memory_entries_fts.rank LIMIT ?",
      match, scope, scope, project, project, limit);
}

std::expected<std::vector<std::pair<UnifiedMemoryEntry, double>>, DbError> UnifiedMemoryEntry::search_vector(
    Executor ex, std::span<const float> query, const std::optional<std::string>& scope,
    const std::optional<MemoryProjectBytes>& project, std::size_t limit) {
  // No ORDER BY or LIMIT here: the score exists only after parsing, so cutting rows in SQL could
  // drop the best match. Cost and memory grow with the number of matching entries, whatever the
  // limit.
  auto rows = fetch_all<UnifiedMemoryEntry>(ex,
                                            "SELECT " UNIFIED_ENTRY_COLUMNS " FROM memory_entries"
                                            " WHERE " MEMORY_ENTRY_HAS_VECTOR " AND expired = 0"
                                            " AND (? IS NULL OR scope = ?) AND (? IS NULL OR project_id = ?)",
                                            scope, scope, project, project);
  if (!rows) return std::unexpected(rows.error());
  std::vector<std::pair<UnifiedMemoryEntry, double>> hits;
  for (auto& row : *rows) {
    auto vector = parse_embedding_text(row.embedding);
    // One unreadable vector skips its row and does not fail the search.
    if (!vector) continue;
    const double score = utils::cosine_similarity(query, *vector);
    // The row is moved only after its embedding was parsed into a separate vector, so the score no
    // longer depends on it.
    if (score > 0) hits.emplace_back(std::move(row), score);  // NaN fails the test too
  }
  // Sorting has to come before the cut. Scores 0.2, 0.9 and -0.1 with limit 1 keep 0.2 and 0.9
  // above, sort to 0.9, 0.2 and return 0.9 alone. The stable sort keeps equal scores in the order
  // they were read.
  std::ranges::stable_sort(hits, [](const auto& a, const auto& b) { return a.second > b.second; });
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

// A null means "keep", so a column is emptied by passing a value such as "" or, for the embedding,
// "[]". The embedding stays when only the text is given; a caller that changes the meaning of the
// text sends a new vector with it.
std::expected<void, DbError> UnifiedMemoryEntry::update(Executor ex, std::string_view id,
                                                        const UpdateUnifiedMemoryEntry& d) {
  return execute_void(ex,
                      "UPDATE memory_entries SET text = ?, title = COALESCE(?, title),"
                      " category = COALESCE(?, category), importance = COALESCE(?, importance),"
                      " confidence = COALESCE(?, confidence), metadata = COALESCE(?, metadata),"
                      " embedding = COALESCE(?, embedding), version = version + 1,"
                      " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      d.text, d.title, d.category, d.importance, d.confidence, d.metadata, d.embedding, id);
}

// The row is kept and still found by find_by_id; expired = 1 hides it from the list and search
// queries. json_set adds or replaces one key and leaves the others: {"a":1} superseded by "x"
// becomes {"a":1,"superseded_by":"x"}. It raises an error on malformed JSON, so metadata must hold
// valid JSON text.
std::expected<void, DbError> UnifiedMemoryEntry::supersede(Executor ex, std::string_view id,
                                                           std::string_view superseded_by) {
  return execute_void(ex,
                      "UPDATE memory_entries SET expired = 1, metadata = json_set(metadata, '$.superseded_by', ?),"
                      " updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      superseded_by, id);
}

// The increment happens inside the statement, so two touches both count without a read beforehand.
std::expected<void, DbError> UnifiedMemoryEntry::touch(Executor ex, std::string_view id) {
  return execute_void(ex,
                      "UPDATE memory_entries SET access_count = access_count + 1,"
                      " last_accessed_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                      id);
}

std::optional<std::vector<float>> parse_embedding_text(std::string_view text) {
  // The false turns off exceptions: bad text gives a discarded value, which the next line tests.
  auto doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<float> out;
  out.reserve(doc.size());
  for (const auto& v : doc) {
    // One element that is not a number rejects the whole vector, since skipping it would shift the
    // later dimensions. "[1, 2.5]" gives two floats, "[1, null]" gives nothing, and "[]" gives an
    // empty vector rather than nothing.
    if (!v.is_number()) return std::nullopt;
    out.push_back(v.get<float>());
  }
  return out;
}

}  // namespace zq::db::models
