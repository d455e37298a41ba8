/*
 * Builds the SQL for chunks, files, settings and cached embeddings, and hands each statement with
 * its bound values to the query helpers, which return rows, a row count or a DbError. Values
 * travel as bound parameters, so the arguments of a call must stand in the same order as the
 * placeholders in its text. Writes that may meet an existing row use ON CONFLICT, which in SQLite
 * needs a unique constraint on exactly the named columns. A batch summary run reads
 * find_unsummarized and writes set_summary, which takes the chunk out of the next read.
 */
#include "db/models/memory.h"

#include <utility>

#include "db/models/memory_entry.h"
#include "db/query.h"
#include "db/sql_time.h"

namespace zq::db::models {

// A macro rather than a constant, so that the compiler joins it with the neighbouring string
// literals into one statement. A column added here also needs a field in MemoryChunk and a place
// in the upsert below.
#define MEMORY_CHUNK_COLUMNS                                                                                    \
  "id, path, source, start_line, end_line, hash, model, text, embedding, updated_at, chunk_type, language," \
  " symbol_name, symbol_type, summary, summary_model"

namespace {

// " AND source IN (?, …)" with one placeholder per name, and the names to
// bind: a name is never part of the statement text. No names, no filter.
struct MemorySourceFilter {
  std::string clause;
  BoundList values;
};

// Builds the clause and its values in one loop, so that placeholders and names stay equal in
// number and order. Two names give " AND source IN (?, ?)" and two values. The text starts with "
// AND", so it can only follow a WHERE that already has a condition.
MemorySourceFilter memory_source_filter(const std::optional<std::vector<std::string>>& sources) {
  MemorySourceFilter f;
  if (!sources || sources->empty()) return f;
  // Reached with at least one name; the early return above leaves both clause and values empty,
  // and the caller's statement then runs over all sources.
  f.clause = " AND source IN (";
  for (std::size_t i = 0; i < sources->size(); ++i) {
    f.clause += i == 0 ? "?" : ", ?";
    f.values.values.emplace_back((*sources)[i]);
  }
  f.clause += ")";
  return f;
}

}  // namespace

MemoryChunk MemoryChunk::from_row(Row& r) { return read_by_name<MemoryChunk>(r); }

// Inserts the chunk, or overwrites the row with the same id. In the conflict branch "excluded" is
// the row that was to be inserted and "memory_chunks" the stored one, so
// COALESCE(excluded.summary, memory_chunks.summary) with a null new summary and a stored "a" keeps
// "a". This lets a re-index without vectors or summaries leave earlier ones in place; new text
// therefore needs its new embedding passed along. The time comes from the SQL expression, so 15
// values are bound for 16 columns.
std::expected<void, DbError> MemoryChunk::upsert(Executor ex, const ChunkUpsertData& d) {
  return execute_void(
      ex,
      "INSERT INTO memory_chunks (id, path, source, start_line, end_line, hash, model, text, embedding, updated_at,"
      " chunk_type, language, symbol_name, symbol_type, summary, summary_model)"
      " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ", ?, ?, ?, ?, ?, ?)"
      " ON CONFLICT (id) DO UPDATE SET path = excluded.path, source = excluded.source,"
      " start_line = excluded.start_line, end_line = excluded.end_line, hash = excluded.hash,"
      " model = excluded.model, text = excluded.text,"
      " embedding = COALESCE(excluded.embedding, memory_chunks.embedding),"
      " updated_at = excluded.updated_at, chunk_type = excluded.chunk_type, language = excluded.language,"
      " symbol_name = excluded.symbol_name, symbol_type = excluded.symbol_type,"
      " summary = COALESCE(excluded.summary, memory_chunks.summary),"
      " summary_model = COALESCE(excluded.summary_model, memory_chunks.summary_model)",
      d.id, d.path, d.source, d.start_line, d.end_line, d.hash, d.model, d.text, d.embedding, d.chunk_type,
      d.language, d.symbol_name, d.symbol_type, d.summary, d.summary_model);
}

std::expected<std::vector<MemoryChunk>, DbError> MemoryChunk::find_by_path(Executor ex, std::string_view path) {
  return fetch_all<MemoryChunk>(
      ex, "SELECT " MEMORY_CHUNK_COLUMNS " FROM memory_chunks WHERE path = ? ORDER BY start_line ASC", path);
}

std::expected<std::vector<MemoryChunk>, DbError> MemoryChunk::search_text(
    Executor ex, std::string_view query, const std::optional<std::vector<std::string>>& sources, std::int64_t limit) {
  // The same pattern is bound twice, once for text and once for summary. An empty query becomes
  // "%%", which matches any text.
  const std::string pattern = "%" + std::string(query) + "%";
  const auto filter = memory_source_filter(sources);
  // The parentheses around the two LIKE tests matter: AND binds tighter than OR, so without them
  // the source filter would apply to the summary test alone. Values are bound as pattern, pattern,
  // the source names, then the limit, following the text from left to right.
  return fetch_all<MemoryChunk>(ex,
                                "SELECT " MEMORY_CHUNK_COLUMNS " FROM memory_chunks WHERE (text LIKE ? OR summary LIKE ?)" +
                                    filter.clause + " ORDER BY updated_at DESC LIMIT ?",
                                pattern, pattern, filter.values, limit);
}

std::expected<std::vector<MemoryChunk>, DbError> MemoryChunk::find_with_embeddings(
    Executor ex, const std::optional<std::vector<std::string>>& sources) {
  const auto filter = memory_source_filter(sources);
  // The IS NOT NULL test also gives the filter clause the condition it has to follow. There is no
  // limit, so the result grows with the table, embedding text included.
  return fetch_all<MemoryChunk>(
      ex, "SELECT " MEMORY_CHUNK_COLUMNS " FROM memory_chunks WHERE embedding IS NOT NULL" + filter.clause,
      filter.values);
}

std::expected<std::int64_t, DbError> MemoryChunk::count(Executor ex) {
  return fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_chunks");
}

// Takes no offset: a chunk leaves this list once it has a summary, so repeated calls move forward
// by themselves. A chunk that was given none comes back at the front of the next call. A stored
// empty string is not NULL and counts as summarized.
std::expected<std::vector<MemoryChunk>, DbError> MemoryChunk::find_unsummarized(Executor ex, std::int64_t limit) {
  return fetch_all<MemoryChunk>(ex,
                                "SELECT " MEMORY_CHUNK_COLUMNS " FROM memory_chunks WHERE summary IS NULL"
                                " ORDER BY path ASC, start_line ASC LIMIT ?",
                                limit);
}

std::expected<std::int64_t, DbError> MemoryChunk::count_unsummarized(Executor ex) {
  return fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_chunks WHERE summary IS NULL");
}

// Also moves updated_at, which is the sort key of search_text, so a freshly summarized chunk rises
// to the top of those results.
std::expected<std::int64_t, DbError> MemoryChunk::set_summary(Executor ex, std::string_view id,
                                                              std::string_view summary, std::string_view model) {
  return execute(ex,
                 "UPDATE memory_chunks SET summary = ?, summary_model = ?, updated_at = " ZQ_SQL_NOW_MS " WHERE id = ?",
                 summary, model, id);
}

std::expected<std::int64_t, DbError> MemoryChunk::delete_all(Executor ex) {
  return execute(ex, "DELETE FROM memory_chunks");
}

std::expected<std::vector<MemoryFile>, DbError> MemoryFile::find_all(Executor ex) {
  return fetch_all<MemoryFile>(ex, "SELECT path, source, hash, mtime, size FROM memory_files ORDER BY path ASC");
}

// Unlike the chunk upsert, nothing is kept here: a null hash, mtime or size overwrites the stored
// value with NULL.
std::expected<void, DbError> MemoryFile::upsert(Executor ex, const FileUpsertData& d) {
  return execute_void(ex,
                      "INSERT INTO memory_files (path, source, hash, mtime, size) VALUES (?, ?, ?, ?, ?)"
                      " ON CONFLICT (path) DO UPDATE SET source = excluded.source, hash = excluded.hash,"
                      " mtime = excluded.mtime, size = excluded.size",
                      d.path, d.source, d.hash, d.mtime, d.size);
}

// Chunks go first, so the file row still names the path if either statement fails, and the same
// call can be repeated to finish the job. No row count comes back, so the caller can't tell
// whether the path was known.
std::expected<void, DbError> MemoryFile::delete_with_chunks(Executor ex, std::string_view path) {
  if (auto chunks = execute_void(ex, "DELETE FROM memory_chunks WHERE path = ?", path); !chunks) return chunks;
  return execute_void(ex, "DELETE FROM memory_files WHERE path = ?", path);
}

std::expected<std::int64_t, DbError> MemoryFile::delete_all(Executor ex) {
  return execute(ex, "DELETE FROM memory_files");
}

// Takes the chunk by value and moves its strings out, so a caller that moves its chunk in avoids
// copying the text. The braces fill MemorySearchResult by position: its field order and this list
// must change together.
MemorySearchResult MemorySearchResult::from_chunk(MemoryChunk c, double score) {
  return {std::move(c.id),  std::move(c.path), std::move(c.source), c.start_line, c.end_line,
          std::move(c.text), score,            std::move(c.summary)};
}

// Stops at the first count that fails and returns that error, never a half-filled status. As the
// counts run separately, a write in between can show: a chunk with an embedding added after the
// first count may leave chunks_with_embeddings above total_chunks.
std::expected<MemoryStatus, DbError> MemoryStatus::load(Executor ex) {
  MemoryStatus s;
  auto chunks = MemoryChunk::count(ex);
  if (!chunks) return std::unexpected(chunks.error());
  s.total_chunks = *chunks;
  auto embedded = fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_chunks WHERE embedding IS NOT NULL");
  if (!embedded) return std::unexpected(embedded.error());
  s.chunks_with_embeddings = *embedded;
  auto files = fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_files");
  if (!files) return std::unexpected(files.error());
  s.total_files = *files;
  // Counts the whole entries table, superseded entries included, since MemoryEntry::count has no
  // filter on expired.
  auto entries = MemoryEntry::count(ex);
  if (!entries) return std::unexpected(entries.error());
  s.total_entries = *entries;
  auto cached = fetch_one<std::int64_t>(ex, "SELECT count(*) FROM memory_embedding_cache");
  if (!cached) return std::unexpected(cached.error());
  s.embedding_cache_size = *cached;
  return s;
}

// A missing key is a success holding an empty optional; the error side is kept for a failed query.
std::expected<std::optional<std::string>, DbError> get_memory_meta(Executor ex, std::string_view key) {
  return fetch_optional<std::string>(ex, "SELECT value FROM memory_meta WHERE key = ?", key);
}

std::expected<void, DbError> set_memory_meta(Executor ex, std::string_view key, std::string_view value) {
  return execute_void(ex,
                      "INSERT INTO memory_meta (key, value) VALUES (?, ?)"
                      " ON CONFLICT (key) DO UPDATE SET value = excluded.value",
                      key, value);
}

std::expected<std::optional<std::string>, DbError> get_cached_embedding(Executor ex, std::string_view provider,
                                                                        std::string_view model,
                                                                        std::string_view provider_key,
                                                                        std::string_view hash) {
  return fetch_optional<std::string>(ex,
                                     "SELECT embedding FROM memory_embedding_cache"
                                     " WHERE provider = ? AND model = ? AND provider_key = ? AND hash = ?",
                                     provider, model, provider_key, hash);
}

// The conflict columns are the same four that get_cached_embedding looks up, so a key has one row
// and a second put replaces its vector. A null dims replaces the old number too. Reading leaves
// updated_at alone, so it tells the last write, not the last use.
std::expected<void, DbError> put_cached_embedding(Executor ex, std::string_view provider, std::string_view model,
                                                  std::string_view provider_key, std::string_view hash,
                                                  std::string_view embedding, std::optional<std::int64_t> dims) {
  return execute_void(ex,
                      "INSERT INTO memory_embedding_cache (provider, model, provider_key, hash, embedding, dims,"
                      " updated_at) VALUES (?, ?, ?, ?, ?, ?, " ZQ_SQL_NOW_MS ")"
                      " ON CONFLICT (provider, model, provider_key, hash) DO UPDATE SET"
                      " embedding = excluded.embedding, dims = excluded.dims, updated_at = excluded.updated_at",
                      provider, model, provider_key, hash, embedding, dims);
}

std::expected<std::int64_t, DbError> clear_cached_embeddings(Executor ex) {
  return execute(ex, "DELETE FROM memory_embedding_cache");
}

}  // namespace zq::db::models
