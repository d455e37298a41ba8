// Tracked files one at a time and in batches, a file's removal with its
// chunks, and emptying chunks, entries and files together.
#include "db/models/memory.h"
#include "db/models/memory_entry.h"
#include "db/transaction.h"
#include "server/error/api_error.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"

namespace zq::server::routes::memory {

using db::models::FileUpsertData;
using db::models::MemoryFile;

namespace {

// The single-file body: unlike a batch item, `source` has a default.
struct MemoryFileUpsertBody {
  std::string path;
  std::optional<std::string> source;
  std::optional<std::string> hash;
  std::optional<std::int64_t> mtime;
  std::optional<std::int64_t> size;
};
// A field added to the struct must be listed here too, since reflection sees only the named
// members.
BOOST_DESCRIBE_STRUCT(MemoryFileUpsertBody, (), (path, source, hash, mtime, size))

struct FilesBatchUpsertBody {
  std::vector<FileUpsertData> files;
};
BOOST_DESCRIBE_STRUCT(FilesBatchUpsertBody, (), (files))

struct MemoryFilesInserted {
  // The number of files in the request, whether each one was new or already tracked.
  std::uint64_t inserted = 0;
};
BOOST_DESCRIBE_STRUCT(MemoryFilesInserted, (), (inserted))

struct MemoryCleared {
  // The counts are filled in the order in which clear_all_memory empties the three kinds of rows.
  std::int64_t chunks_deleted = 0;
  std::int64_t entries_deleted = 0;
  std::int64_t files_deleted = 0;
};
BOOST_DESCRIBE_STRUCT(MemoryCleared, (), (chunks_deleted, entries_deleted, files_deleted))

}  // namespace

awaitable<http::Response> list_files(const AppState& state, http::Request&) {
  auto op = blocking([&] { return MemoryFile::find_all(state.db.pool()); });
  auto files = co_await std::move(op);
  if (!files) co_return ApiError(files.error()).into_response();
  co_return ok(std::move(*files));
}

// Stores one file record outside any explicit transaction; the batch handler below is the one that
// groups several.
awaitable<http::Response> upsert_file(const AppState& state, http::Request& req) {
  auto body = http::json_body<MemoryFileUpsertBody>(req);
  if (!body) co_return std::move(body.error());
  // Filled by position in the field order of FileUpsertData. An absent source becomes "memory",
  // while hash, mtime and size may stay empty. The body's strings are moved out, so only data may
  // be used from here on.
  FileUpsertData data{std::move(body->path), body->source.value_or("memory"), std::move(body->hash), body->mtime,
                      body->size};
  auto op = blocking([&] { return MemoryFile::upsert(state.db.pool(), data); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

// Stores all files or none. Batch items are read directly as FileUpsertData, so the "memory"
// default for source is not applied to them.
awaitable<http::Response> upsert_files_batch(const AppState& state, http::Request& req) {
  auto body = http::json_body<FilesBatchUpsertBody>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<void, db::DbError> {
    auto tx = db::Transaction::begin(state.db.pool());
    if (!tx) return std::unexpected(tx.error());
    // Returning from inside the loop leaves the transaction uncommitted, which undoes the files
    // already written by this request.
    for (const auto& file : body->files)
      if (auto done = MemoryFile::upsert(*tx, file); !done) return done;
    return tx->commit();
  });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  // Reached only after a successful commit. An empty list also gets here and replies with 0.
  co_return ok(MemoryFilesInserted{body->files.size()});
}

// The file is named by the file_path part of the route. Its chunks are removed by the same model
// call, so the handler needs no second statement. The reply carries no count.
awaitable<http::Response> delete_file(const AppState& state, http::Request& req) {
  auto path = http::path_text(req, "file_path");
  if (!path) co_return std::move(path.error());
  auto op = blocking([&] { return MemoryFile::delete_with_chunks(state.db.pool(), *path); });
  auto done = co_await std::move(op);
  if (!done) co_return ApiError(done.error()).into_response();
  co_return ok(utils::Unit{});
}

// Empties chunks first, then entries, then tracked files, and takes nothing from the request that
// could narrow this down.
awaitable<http::Response> clear_all_memory(const AppState& state, http::Request&) {
  // Three statements: a failure keeps what the earlier ones emptied.
  auto op = blocking([&]() -> std::expected<MemoryCleared, db::DbError> {
    MemoryCleared out;
    auto chunks = db::models::MemoryChunk::delete_all(state.db.pool());
    // An error at any of the three steps skips the later ones and replaces the whole reply, so the
    // client does not learn the counts of the steps that had already run. Repeating the request
    // deletes what is left and counts only that.
    if (!chunks) return std::unexpected(chunks.error());
    out.chunks_deleted = *chunks;
    auto entries = db::models::MemoryEntry::delete_all(state.db.pool());
    if (!entries) return std::unexpected(entries.error());
    out.entries_deleted = *entries;
    auto files = MemoryFile::delete_all(state.db.pool());
    if (!files) return std::unexpected(files.error());
    out.files_deleted = *files;
    return out;
  });
  auto cleared = co_await std::move(op);
  if (!cleared) co_return ApiError(cleared.error()).into_response();
  co_return ok(*cleared);
}

}  // namespace zq::server::routes::memory
