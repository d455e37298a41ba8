// Assistant memories (table `ai_assistant_memories` and its full-text index
// `ai_assistant_memories_fts`, kept in step by the table's triggers): the
// stored row, its insert and update bodies and their queries. A memory is
// changed only through its own assistant. Records are plain values; the
// queries hold no state.
#pragma once

#include <boost/describe.hpp>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

// The owner is not part of it: it comes from the caller. Absent fields take
// their defaults in `AiAssistantMemory::create`.
struct CreateMemory {
  std::optional<std::string> memory_type{};  // "W", "B", "O" or "S", held by the table's check
  std::string key;
  std::string value;
  std::optional<double> confidence{};
  std::optional<std::string> source{};
  std::optional<std::string> entities{};       // JSON array text
  std::optional<std::string> evidence_refs{};  // likewise
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "CreateMemory";
};
BOOST_DESCRIBE_STRUCT(CreateMemory, (), (memory_type, key, value, confidence, source, entities, evidence_refs))

// An absent field keeps the stored value; type, source and owner never change.
struct UpdateMemory {
  std::optional<std::string> key{};
  std::optional<std::string> value{};
  std::optional<double> confidence{};
  std::optional<std::string> entities{};
  std::optional<std::string> evidence_refs{};
  static constexpr bool json_reads_array = true;
  static constexpr std::string_view json_struct_name = "UpdateMemory";
};
BOOST_DESCRIBE_STRUCT(UpdateMemory, (), (key, value, confidence, entities, evidence_refs))

struct AiAssistantMemory {
  std::string id;
  std::string assistant_id;
  std::string memory_type;
  std::string key;
  std::string value;
  double confidence = 1.0;
  std::string source;
  std::string entities;       // stored text, written as a string
  std::string evidence_refs;  // likewise
  std::int64_t access_count = 0;
  std::optional<std::string> last_accessed_at;
  std::string created_at;
  std::string updated_at;

  // Highest confidence first, then the most recently updated.
  static std::expected<std::vector<AiAssistantMemory>, DbError> find_by_assistant(Executor ex,
                                                                                  std::string_view assistant_id,
                                                                                  std::int64_t limit);
  // The assistant's memories whose key or value hold every word of `query`
  // (see fts5_phrase_query: no text is read as FTS5 syntax), best match
  // first; none for a blank query.
  static std::expected<std::vector<AiAssistantMemory>, DbError> search(Executor ex, std::string_view assistant_id,
                                                                       std::string_view query, std::int64_t limit);
  static std::expected<std::optional<AiAssistantMemory>, DbError> find_by_id(Executor ex, std::string_view id);
  static std::expected<AiAssistantMemory, DbError> create(Executor ex, std::string_view assistant_id,
                                                          const CreateMemory& data);
  // None, and nothing written, when `assistant_id` has no memory `id`.
  static std::expected<std::optional<AiAssistantMemory>, DbError> update(Executor ex, std::string_view id,
                                                                         std::string_view assistant_id,
                                                                         const UpdateMemory& data);
  // Rows deleted (0 or 1), whoever owns it: callers check the owner first.
  static std::expected<std::uint64_t, DbError> delete_(Executor ex, std::string_view id);
};
BOOST_DESCRIBE_STRUCT(AiAssistantMemory, (),
                      (id, assistant_id, memory_type, key, value, confidence, source, entities, evidence_refs,
                       access_count, last_accessed_at, created_at, updated_at))

}  // namespace zq::db::models
