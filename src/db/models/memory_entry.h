// Memory entries (table `memory_entries` and its full-text index
// `memory_entries_fts`) in their two forms over the same rows: the basic
// `MemoryEntry` of six columns and the whole-row `UnifiedMemoryEntry` with
// scope, project, metadata, access counts, supersession and version. Clients
// send every vector; the store keeps them as JSON text and ranks by cosine
// similarity in memory, over every candidate row. Plain values; the queries
// hold no state and open no transaction.
#pragma once

#include <boost/describe.hpp>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/error.h"
#include "db/executor.h"
#include "db/row.h"

namespace zq::db::models {

// A project's 16 UUID bytes as `project_id` holds them; an empty byte string
// is a filter that matches only entries stored with an empty id.
using MemoryProjectBytes = std::vector<std::uint8_t>;

struct MemoryEntry {
  std::string id;
  std::string text;
  std::string embedding;  // JSON array text; "[]" or '' when there is none
  double importance = 0.7;
  std::string category;
  std::string created_at;

  static std::expected<void, DbError> create(Executor ex, std::string_view id, std::string_view text,
                                             std::string_view embedding, double importance,
                                             std::string_view category);
  static std::expected<std::optional<MemoryEntry>, DbError> find_by_id(Executor ex, std::string_view id);
  // Newest first.
  static std::expected<std::vector<MemoryEntry>, DbError> find_all(Executor ex);
  // `text` or `category` LIKE the pattern as given, by importance, then newest.
  static std::expected<std::vector<MemoryEntry>, DbError> search_text(Executor ex, std::string_view pattern,
                                                                      std::int64_t limit);
  // Entries with a vector, newest first.
  static std::expected<std::vector<MemoryEntry>, DbError> find_with_embeddings(Executor ex);
  static std::expected<std::vector<MemoryEntry>, DbError> find_missing_embeddings(Executor ex, std::int64_t limit);
  // Sets the vector and nothing else.
  static std::expected<void, DbError> update_embedding(Executor ex, std::string_view id, std::string_view embedding);
  static std::expected<std::int64_t, DbError> count(Executor ex);
  static std::expected<std::int64_t, DbError> count_with_embeddings(Executor ex);
  // Rows deleted, 0 or 1; what 0 means is the caller's to decide.
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view id);
  static std::expected<std::int64_t, DbError> delete_all(Executor ex);
};
BOOST_DESCRIBE_STRUCT(MemoryEntry, (), (id, text, embedding, importance, category, created_at))

// The create request; an absent member is stored as the column default.
struct CreateUnifiedMemoryEntry {
  std::string text;
  std::optional<std::string> embedding{};  // JSON array text
  std::optional<double> importance{};
  std::optional<std::string> category{};
  std::optional<std::string> scope{};
  std::optional<MemoryProjectBytes> project_id{};  // the byte values, never a UUID text
  std::optional<std::string> assistant_id{};
  std::optional<std::string> title{};
  std::optional<std::string> source{};
  std::optional<std::string> memory_type{};
  std::optional<double> confidence{};
  std::optional<std::string> metadata{};  // JSON object text
};
BOOST_DESCRIBE_STRUCT(CreateUnifiedMemoryEntry, (),
                      (text, embedding, importance, category, scope, project_id, assistant_id, title, source,
                       memory_type, confidence, metadata))

// The update request: `text` always replaces; an absent member keeps its column.
struct UpdateUnifiedMemoryEntry {
  std::string text;
  std::optional<std::string> title{};
  std::optional<std::string> category{};
  std::optional<double> importance{};
  std::optional<double> confidence{};
  std::optional<std::string> metadata{};
  std::optional<std::string> embedding{};
};
BOOST_DESCRIBE_STRUCT(UpdateUnifiedMemoryEntry, (),
                      (text, title, category, importance, confidence, metadata, embedding))

struct UnifiedMemoryEntry {
  std::string id;
  std::string text;
  std::string embedding;
  double importance = 0.7;
  std::string category;
  std::string created_at;
  std::string scope;
  std::optional<MemoryProjectBytes> project_id;  // written as an array of byte values
  std::optional<std::string> assistant_id;
  std::string title;
  std::string source;
  std::string memory_type;
  double confidence = 0.7;
  std::string metadata;  // JSON object text, written as a string
  std::int64_t access_count = 0;
  std::optional<std::string> last_accessed_at;
  std::string updated_at;
  std::int64_t expired = 0;  // 1 once superseded
  std::int64_t version = 1;

  // Two statements, no transaction: the insert, then the read back
  // (row-not-found when the row is gone by then).
  static std::expected<UnifiedMemoryEntry, DbError> create(Executor ex, const CreateUnifiedMemoryEntry& data);
  // Expired entries too.
  static std::expected<std::optional<UnifiedMemoryEntry>, DbError> find_by_id(Executor ex, std::string_view id);
  // Live entries of the scope, by importance, then most recently updated; a
  // negative limit is none.
  static std::expected<std::vector<UnifiedMemoryEntry>, DbError> list_by_scope(
      Executor ex, std::string_view scope, const std::optional<MemoryProjectBytes>& project,
      const std::optional<std::string>& category, std::int64_t limit);
  // Live entries holding every word of `query` (see fts5_phrase_query: no
  // text is read as FTS5 syntax), best rank first; none for a blank query.
  static std::expected<std::vector<UnifiedMemoryEntry>, DbError> search_fts(
      Executor ex, std::string_view query, const std::optional<std::string>& scope,
      const std::optional<MemoryProjectBytes>& project, std::int64_t limit);
  // Live entries with a vector, scored against `query`; only scores above 0,
  // highest first, ties in read order. Rows whose vector does not parse are
  // left out.
  static std::expected<std::vector<std::pair<UnifiedMemoryEntry, double>>, DbError> search_vector(
      Executor ex, std::span<const float> query, const std::optional<std::string>& scope,
      const std::optional<MemoryProjectBytes>& project, std::size_t limit);
  // An unknown id changes nothing.
  static std::expected<void, DbError> update(Executor ex, std::string_view id, const UpdateUnifiedMemoryEntry& data);
  // Expires the entry and sets its metadata's "superseded_by".
  static std::expected<void, DbError> supersede(Executor ex, std::string_view id, std::string_view superseded_by);
  // Counts one read; `updated_at` and `version` stay.
  static std::expected<void, DbError> touch(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(UnifiedMemoryEntry, (),
                      (id, text, embedding, importance, category, created_at, scope, project_id, assistant_id,
                       title, source, memory_type, confidence, metadata, access_count, last_accessed_at, updated_at,
                       expired, version))

// A stored vector text as 32-bit floats; nothing when it is not a JSON array
// of numbers.
std::optional<std::vector<float>> parse_embedding_text(std::string_view text);

}  // namespace zq::db::models
