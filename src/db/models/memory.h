// Project memory's chunk and file store (tables `memory_chunks`,
// `memory_files`), its settings (`memory_meta`) and the embedding cache
// (`memory_embedding_cache`): the records and every query on them. Vectors
// are JSON array text the store neither checks nor parses. Records are plain
// values; the queries hold no state and run on any executor, so a batch runs
// the upserts inside one transaction.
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
#include "db/row.h"

namespace zq::db::models {

// One chunk to write, as a batch item names it: `source` and `chunk_type`
// have no default here. A null optional clears the column on an update,
// except `embedding`, `summary` and `summary_model`, which a null keeps.
struct ChunkUpsertData {
  std::string id;
  std::string path;
  std::string source;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::optional<std::string> hash{};
  std::optional<std::string> model{};
  std::string text;
  std::optional<std::string> embedding{};  // JSON array text
  std::string chunk_type;
  std::optional<std::string> language{};
  std::optional<std::string> symbol_name{};
  std::optional<std::string> symbol_type{};
  std::optional<std::string> summary{};
  std::optional<std::string> summary_model{};
};
BOOST_DESCRIBE_STRUCT(ChunkUpsertData, (),
                      (id, path, source, start_line, end_line, hash, model, text, embedding, chunk_type, language,
                       symbol_name, symbol_type, summary, summary_model))

struct FileUpsertData {
  std::string path;
  std::string source;
  std::optional<std::string> hash{};
  std::optional<std::int64_t> mtime{};
  std::optional<std::int64_t> size{};
};
BOOST_DESCRIBE_STRUCT(FileUpsertData, (), (path, source, hash, mtime, size))

struct MemoryChunk {
  std::string id;
  std::string path;
  std::string source;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::optional<std::string> hash;
  std::optional<std::string> model;
  std::string text;
  std::optional<std::string> embedding;  // the stored JSON text, written as a string
  std::string updated_at;
  std::string chunk_type;
  std::optional<std::string> language;
  std::optional<std::string> symbol_name;
  std::optional<std::string> symbol_type;
  std::optional<std::string> summary;
  std::optional<std::string> summary_model;

  static MemoryChunk from_row(Row& r);

  static std::expected<void, DbError> upsert(Executor ex, const ChunkUpsertData& data);
  // By start line.
  static std::expected<std::vector<MemoryChunk>, DbError> find_by_path(Executor ex, std::string_view path);
  // `text` or `summary` LIKE "%query%" (the query's own % and _ stay
  // wildcards), newest first. No sources, or none given: every source.
  static std::expected<std::vector<MemoryChunk>, DbError> search_text(
      Executor ex, std::string_view query, const std::optional<std::vector<std::string>>& sources, std::int64_t limit);
  // Every chunk with an embedding, in no set order; sources as search_text.
  static std::expected<std::vector<MemoryChunk>, DbError> find_with_embeddings(
      Executor ex, const std::optional<std::vector<std::string>>& sources);
  static std::expected<std::int64_t, DbError> count(Executor ex);
  // Chunks without a summary by path, then start line.
  static std::expected<std::vector<MemoryChunk>, DbError> find_unsummarized(Executor ex, std::int64_t limit);
  static std::expected<std::int64_t, DbError> count_unsummarized(Executor ex);
  // Rows changed: 0 for an unknown id.
  static std::expected<std::int64_t, DbError> set_summary(Executor ex, std::string_view id, std::string_view summary,
                                                          std::string_view model);
  static std::expected<std::int64_t, DbError> delete_all(Executor ex);
};
BOOST_DESCRIBE_STRUCT(MemoryChunk, (),
                      (id, path, source, start_line, end_line, hash, model, text, embedding, updated_at, chunk_type,
                       language, symbol_name, symbol_type, summary, summary_model))

struct MemoryFile {
  std::string path;
  std::string source;
  std::optional<std::string> hash;
  std::optional<std::int64_t> mtime;
  std::optional<std::int64_t> size;

  // By path, byte order.
  static std::expected<std::vector<MemoryFile>, DbError> find_all(Executor ex);
  static std::expected<void, DbError> upsert(Executor ex, const FileUpsertData& data);
  // The path's chunks, then its row: two statements, so a failure of the
  // second keeps what the first removed.
  static std::expected<void, DbError> delete_with_chunks(Executor ex, std::string_view path);
  static std::expected<std::int64_t, DbError> delete_all(Executor ex);
};
BOOST_DESCRIBE_STRUCT(MemoryFile, (), (path, source, hash, mtime, size))

// One search hit: a chunk's identity, text and summary with its score.
struct MemorySearchResult {
  std::string id;
  std::string path;
  std::string source;
  std::int64_t start_line = 0;
  std::int64_t end_line = 0;
  std::string text;
  double score = 0;
  std::optional<std::string> summary;

  static MemorySearchResult from_chunk(MemoryChunk chunk, double score);
};
BOOST_DESCRIBE_STRUCT(MemorySearchResult, (), (id, path, source, start_line, end_line, text, score, summary))

struct MemoryStatus {
  std::int64_t total_chunks = 0;
  std::int64_t chunks_with_embeddings = 0;  // an empty text counts as present
  std::int64_t total_files = 0;
  std::int64_t total_entries = 0;
  std::int64_t embedding_cache_size = 0;

  // Five counts one after the other, not in one transaction.
  static std::expected<MemoryStatus, DbError> load(Executor ex);
};
BOOST_DESCRIBE_STRUCT(MemoryStatus, (),
                      (total_chunks, chunks_with_embeddings, total_files, total_entries, embedding_cache_size))

// Memory settings ("memory.mode", "memory.vector_provider", …).
inline constexpr std::string_view kMemoryModeKey = "memory.mode";
inline constexpr std::string_view kMemoryVectorProviderKey = "memory.vector_provider";
std::expected<std::optional<std::string>, DbError> get_memory_meta(Executor ex, std::string_view key);
std::expected<void, DbError> set_memory_meta(Executor ex, std::string_view key, std::string_view value);

// The embedding cache, keyed exactly by provider, model, provider key and hash.
std::expected<std::optional<std::string>, DbError> get_cached_embedding(Executor ex, std::string_view provider,
                                                                        std::string_view model,
                                                                        std::string_view provider_key,
                                                                        std::string_view hash);
std::expected<void, DbError> put_cached_embedding(Executor ex, std::string_view provider, std::string_view model,
                                                  std::string_view provider_key, std::string_view hash,
                                                  std::string_view embedding, std::optional<std::int64_t> dims);
std::expected<std::int64_t, DbError> clear_cached_embeddings(Executor ex);

}  // namespace zq::db::models
