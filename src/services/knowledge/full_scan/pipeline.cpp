/*
 * Drives one scan session from discovery to its final status. It first discovers each repository
 * and stores the totals, then chunks and stores the files in batches, then builds the PageIndex of
 * each repository that has modules. Blocking work runs in jobs that the coroutine awaits, except
 * the build's progress reports, which are detached. The session row is the shared state: other
 * writers pause or cancel a scan through its status, and the code here reads that between units of
 * work. Failed row upserts and build errors are only recorded, while failed discovery, session
 * reads, totals or batch progress writes end the run as an error.
 */
#include "services/knowledge/full_scan/pipeline.h"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>

#include "db/models/memory.h"
#include "db/models/scan_session.h"
#include "db/transaction.h"
#include "services/files/file_scanner/file_scanner.h"
#include "services/knowledge/code_chunker/chunker.h"
#include "services/knowledge/knowledge_graph/pageindex/builder.h"
#include "services/knowledge/knowledge_graph/pageindex/files.h"
#include "services/knowledge/knowledge_graph/structure.h"
#include "utils/async/runtime.h"

namespace zq::services::full_scan {

using boost::asio::awaitable;
using db::models::ScanSession;
namespace pageindex = knowledge_graph::pageindex;

namespace {

// What discovery keeps of one repository, in memory for both later phases, so the files chunked
// are the very ones counted in the totals.
struct RepoDiscovery {
  std::string repo;
  std::vector<std::string> files;
  // Only the number is kept: it feeds the module total, moves the progress base on, and at 0 skips
  // the PageIndex build.
  std::size_t modules = 0;
};

// A stop is an ordinary value, kept apart from the error side of the `expected`, so a cancelled
// scan is not reported as a failed one.
enum class PipelineGo { on, stop };

// Waits while the session reads "paused"; stops on "cancelled" or "failed";
// any other status or a missing row goes on.
awaitable<std::expected<PipelineGo, std::string>> pipeline_await_running(const ScanTaskInput& in) {
  for (;;) {
    // The read runs on the blocking pool and captures by reference, which holds because `in` must
    // live until the await below has finished.
    auto reading = utils::run_blocking([&] { return ScanSession::find_by_id(in.db.pool(), in.session_id); });
    auto row = co_await std::move(reading);
    if (!row) co_return std::unexpected(row.error().message());
    if (!*row) co_return PipelineGo::on;
    const auto& status = (*row)->status;
    if (status == "cancelled" || status == "failed") co_return PipelineGo::stop;
    if (status != "paused") co_return PipelineGo::on;
    // A timer suspends the coroutine instead of blocking its thread, so a long pause does not hold
    // up the executor's other work.
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, in.pause_poll);
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
}

// The file and chunk rows of one chunked batch ("full_scan" rows, chunk ids
// "<path>:<start>:<end>", no model, embedding or summary).
struct PipelineRows {
  std::vector<db::models::FileUpsertData> files;
  std::vector<db::models::ChunkUpsertData> chunks;
};

PipelineRows pipeline_rows(const std::vector<code_chunker::FileChunkResult>& results) {
  PipelineRows rows;
  for (const auto& r : results) {
    rows.files.push_back({r.file_path, "full_scan", r.file_hash, std::nullopt, static_cast<std::int64_t>(r.file_size)});
    for (const auto& c : r.chunk_result.chunks)
      rows.chunks.push_back({fmt::format("{}:{}:{}", r.file_path, c.start_line, c.end_line), r.file_path, "full_scan",
                             static_cast<std::int64_t>(c.start_line), static_cast<std::int64_t>(c.end_line), c.hash,
                             std::nullopt, c.text, std::nullopt, r.chunk_result.chunk_type, r.chunk_result.language,
                             c.symbol_name, c.symbol_type, std::nullopt, std::nullopt});
  }
  return rows;
}

// One transaction per table; the first failing statement rolls its table's
// rows back. The failures' texts, for the session's errors.
template <class Row, class Upsert>
std::optional<std::string> pipeline_write(const db::Pool& pool, const std::vector<Row>& rows, Upsert upsert) {
  // An empty list counts as success and opens no transaction, so a batch without chunks costs no
  // database call here.
  if (rows.empty()) return std::nullopt;
  auto tx = db::Transaction::begin(pool);
  if (!tx) return tx.error().message();
  // Returning from inside the loop destroys `tx` without a commit, so the rows already written in
  // this call are not kept.
  for (const auto& row : rows)
    if (auto done = upsert(*tx, row); !done) return done.error().message();
  if (auto committed = tx->commit(); !committed) return committed.error().message();
  return std::nullopt;
}

// The build's two reporters, each writing the session from a detached job.
// Made outside any coroutine (GCC 12 mishandles handles copied into lambdas
// made inside one).
pageindex::BuildRequest pipeline_build_request(const ScanTaskInput& in, const std::string& repo, std::int64_t base) {
  // `base` is the module count of the repositories already handled, because the build reports
  // `done` for its own repository only. With 3 modules before this one, `done` = 2 is stored as 5.
  pageindex::BuildRequest request{repo, pageindex::index_dir_for_repo(repo), std::nullopt, std::nullopt, nullptr,
                                  nullptr};
  request.progress = [db = in.db, id = in.session_id, base](std::size_t done, std::size_t, const std::string& module) {
    const auto processed = base + static_cast<std::int64_t>(done);
    // The callback returns without waiting for the database. The job therefore owns copies of the
    // handle, id and text: by the time it runs, the callback's arguments may be gone.
    utils::run_blocking_detached(
        [db, id, processed, module] {
          (void)ScanSession::update_module_progress(db.pool(), id, processed, "[PageIndex] " + module, processed);
        },
        "scan module progress");
  };
  // Status messages change only the path text and leave the module counter alone.
  request.status = [db = in.db, id = in.session_id](const std::string& message) {
    utils::run_blocking_detached(
        [db, id, message] { (void)ScanSession::update_last_processed_path(db.pool(), id, "[PageIndex] " + message); },
        "scan build status");
  };
  return request;
}

}  // namespace

// `in` is taken by value so that the coroutine frame owns it; `pool`, `id` and the jobs' reference
// captures rely on it across each suspension.
awaitable<std::expected<void, std::string>> run_scan_pipeline(ScanTaskInput in) {
  const auto& pool = in.db.pool();
  const auto& id = in.session_id;

  // 1. Discovery.
  std::vector<RepoDiscovery> repos;
  std::int64_t total_files = 0, total_modules = 0;
  for (const auto& repo : in.repos) {
    // Walking the tree blocks, so it runs as a job, one repository at a time. The first failure
    // ends the scan before totals are stored or files are chunked.
    auto discovering = utils::run_blocking([&]() -> std::expected<RepoDiscovery, std::string> {
      auto found = file_scanner::discover_files(repo, in.config.max_file_size_bytes, in.config.include_extensions,
                                                in.config.exclude_patterns);
      if (!found) return std::unexpected(found.error().message);
      RepoDiscovery d{repo, {}, knowledge_graph::discover_modules(repo).size()};
      for (auto& f : *found) d.files.push_back(std::move(f.rel_path));
      return d;
    });
    auto discovered = co_await std::move(discovering);
    if (!discovered) co_return std::unexpected(std::move(discovered.error()));
    total_files += static_cast<std::int64_t>(discovered->files.size());
    total_modules += static_cast<std::int64_t>(discovered->modules);
    repos.push_back(std::move(*discovered));
  }

  // 2. Totals; 3. nothing to do.
  auto totals = utils::run_blocking([&]() -> std::expected<void, db::DbError> {
    // Both totals are stored before work starts, so progress is measured against the whole scan
    // from the first batch. The module total is written only if the file total was.
    if (auto done = ScanSession::update_total_files(pool, id, total_files); !done) return done;
    return ScanSession::update_total_modules(pool, id, total_modules);
  });
  if (auto done = co_await std::move(totals); !done) co_return std::unexpected(done.error().message());
  // With nothing to chunk or build the session is closed at once. A repository set with modules
  // but no files still goes on to the PageIndex phase.
  if (total_files == 0 && total_modules == 0) {
    auto completing = utils::run_blocking([&] { return ScanSession::complete_if_running(pool, id); });
    auto done = co_await std::move(completing);
    if (!done) co_return std::unexpected(done.error().message());
    co_return std::expected<void, std::string>{};
  }

  // 4. File phase.
  const std::size_t batch = in.config.batch_size == 0 ? 1 : static_cast<std::size_t>(in.config.batch_size);
  std::int64_t processed = 0, chunks = 0;
  for (const auto& repo : repos) {
    // `batch` is at least 1, since a step of 0 would never advance. With 120 files and a batch of
    // 50 the slices are 0-49, 50-99 and 100-119; `std::min` cuts the last one short.
    for (std::size_t start = 0; start < repo.files.size(); start += batch) {
      // The status is read between batches only, so a pause or cancel takes effect once the batch
      // under way has been written.
      auto checking = pipeline_await_running(in);
      auto go = co_await std::move(checking);
      if (!go) co_return std::unexpected(std::move(go.error()));
      // Stopping returns success, so `full_scan_task` leaves the status that caused the stop
      // untouched.
      if (*go == PipelineGo::stop) co_return std::expected<void, std::string>{};
      const std::vector<std::string> paths(repo.files.begin() + static_cast<std::ptrdiff_t>(start),
                                           repo.files.begin() +
                                               static_cast<std::ptrdiff_t>(std::min(start + batch, repo.files.size())));
      // Chunking, both writes and the error records share one job, so only the chunk count has to
      // come back to the coroutine.
      auto writing = utils::run_blocking([&] {
        auto rows = pipeline_rows(code_chunker::chunk_files_batch(repo.repo, paths));
        std::vector<std::string> failures;
        if (auto failed = pipeline_write(pool, rows.files, db::models::MemoryFile::upsert))
          failures.push_back(std::move(*failed));
        // Tried even when the file rows failed, since each table has its own transaction; one
        // batch can thus record two errors.
        if (auto failed = pipeline_write(pool, rows.chunks, db::models::MemoryChunk::upsert))
          failures.push_back(std::move(*failed));
        // A failed write is recorded and the scan goes on, as build errors are.
        for (const auto& f : failures) (void)ScanSession::append_error(pool, id, f);
        return rows.chunks.size();
      });
      chunks += static_cast<std::int64_t>(co_await std::move(writing));
      // Counts the paths handed to the chunker, not the results it gave, so the sum reaches
      // `total_files` when the last batch ends.
      processed += static_cast<std::int64_t>(paths.size());
      // `paths.back()` is valid because the loop condition leaves at least one path in each batch.
      // Unlike a failed upsert, a failure of this write ends the run.
      auto progressing = utils::run_blocking(
          [&] { return ScanSession::update_progress(pool, id, processed, paths.back(), chunks, 0, 0); });
      if (auto done = co_await std::move(progressing); !done) co_return std::unexpected(done.error().message());
    }
  }

  // 5 and 6. The PageIndex phase, the session read before each repository's build.
  std::int64_t base = 0;
  for (const auto& repo : repos) {
    if (repo.modules == 0) continue;
    auto checking = pipeline_await_running(in);
    auto go = co_await std::move(checking);
    if (!go) co_return std::unexpected(std::move(go.error()));
    if (*go == PipelineGo::stop) co_return std::expected<void, std::string>{};
    auto request = pipeline_build_request(in, repo.repo, base);
    spdlog::info("starting PageIndex build in {} session_id={} workspace_dir={}", request.index_dir.string(), id,
                 repo.repo);
    auto building = pageindex::build(std::move(request));
    auto result = co_await std::move(building);
    spdlog::info("PageIndex build finished session_id={} workspace_dir={} modules_built={} total_files={} "
                 "llm_calls={} errors={}",
                 id, repo.repo, result.modules_built, result.total_files, result.llm_calls, result.errors.size());
    // Advances by the number found at discovery, whatever the build managed, so the next
    // repository's reports start after this one's full share.
    base += static_cast<std::int64_t>(repo.modules);
    // Build errors are added to the session one by one and do not keep the next repository from
    // being built.
    auto recording = utils::run_blocking([&] {
      for (const auto& e : result.errors) (void)ScanSession::append_error(pool, id, e);
    });
    co_await std::move(recording);
  }
  auto finishing = utils::run_blocking([&] {
    (void)ScanSession::update_module_progress(pool, id, total_modules, std::nullopt, total_modules);
  });
  // Sets the processed modules to the full total even if some builds reported fewer; the write's
  // own result is ignored.
  co_await std::move(finishing);

  // 7. "completed", only over "running": a cancelled scan stays cancelled.
  auto completing = utils::run_blocking([&] { return ScanSession::complete_if_running(pool, id); });
  auto done = co_await std::move(completing);
  if (!done) co_return std::unexpected(done.error().message());
  co_return std::expected<void, std::string>{};
}

// Outermost step of the task, where a pipeline error becomes a session status. The handle and id
// are copied first because `in` is moved into the pipeline and the failure path still needs them.
awaitable<void> full_scan_task(ScanTaskInput in) {
  const auto db = in.db;
  const auto id = in.session_id;
  auto running = run_scan_pipeline(std::move(in));
  auto ran = co_await std::move(running);
  // Reached by finished and stopped scans alike; neither needs another write.
  if (ran) co_return;
  spdlog::error("full-scan pipeline failed: {} session_id={}", ran.error(), id);
  auto recording = utils::run_blocking([&] {
    (void)ScanSession::append_error(db.pool(), id, ran.error());
    (void)ScanSession::update_status(db.pool(), id, "failed");
  });
  co_await std::move(recording);
}

}  // namespace zq::services::full_scan
