// The handlers of the memory routes, for the route table, and the small reply
// records several of them share. Each takes the shared state and the request,
// runs its statements on the blocking pool and holds no connection across a
// wait.
#pragma once

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zq::server::routes::memory {

using boost::asio::awaitable;

// {"deleted": n}: rows a delete removed.
struct MemoryDeletedCount {
  std::int64_t deleted = 0;
};
BOOST_DESCRIBE_STRUCT(MemoryDeletedCount, (), (deleted))

// A project UUID's text as its 16 bytes; nothing for text that is no UUID.
std::optional<std::vector<std::uint8_t>> project_uuid_bytes(std::string_view text);
// A request's project filter: nothing without an id, the 16 bytes of a UUID,
// and no bytes at all (matching no project) for text that is no UUID.
std::optional<std::vector<std::uint8_t>> memory_project_filter(const std::optional<std::string>& project_id);

// Memory's counts and mode, vector readiness and the mode switch.
awaitable<http::Response> get_status(const AppState& state, http::Request& req);
awaitable<http::Response> get_memory_mode(const AppState& state, http::Request& req);
awaitable<http::Response> check_vector_readiness(const AppState& state, http::Request& req);
awaitable<http::Response> update_memory_mode(const AppState& state, http::Request& req);

// Chunks and summaries.
awaitable<http::Response> upsert_chunk(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_chunks_batch(const AppState& state, http::Request& req);
awaitable<http::Response> get_chunks_for_summary(const AppState& state, http::Request& req);
awaitable<http::Response> write_summaries(const AppState& state, http::Request& req);

// Tracked files, and emptying chunks, entries and files at once.
awaitable<http::Response> list_files(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_file(const AppState& state, http::Request& req);
awaitable<http::Response> upsert_files_batch(const AppState& state, http::Request& req);
awaitable<http::Response> delete_file(const AppState& state, http::Request& req);
awaitable<http::Response> clear_all_memory(const AppState& state, http::Request& req);

// Legacy (basic-form) entries.
awaitable<http::Response> store_entry(const AppState& state, http::Request& req);
awaitable<http::Response> list_entries(const AppState& state, http::Request& req);
awaitable<http::Response> delete_entry(const AppState& state, http::Request& req);

// The embedding cache.
awaitable<http::Response> cache_embedding(const AppState& state, http::Request& req);
awaitable<http::Response> lookup_embedding_cache(const AppState& state, http::Request& req);
awaitable<http::Response> clear_embedding_cache(const AppState& state, http::Request& req);

// Chunk, legacy-entry and setting reads and searches.
awaitable<http::Response> search_get(const AppState& state, http::Request& req);
awaitable<http::Response> search_post(const AppState& state, http::Request& req);
awaitable<http::Response> search_entries(const AppState& state, http::Request& req);
awaitable<http::Response> get_chunk(const AppState& state, http::Request& req);
awaitable<http::Response> get_meta(const AppState& state, http::Request& req);

// Entries without a vector, and the vectors a client supplies for them.
awaitable<http::Response> list_entries_missing_embeddings(const AppState& state, http::Request& req);
awaitable<http::Response> backfill_entry_embeddings(const AppState& state, http::Request& req);

// Unified entries.
awaitable<http::Response> search_unified_entries(const AppState& state, http::Request& req);
awaitable<http::Response> update_unified_entry(const AppState& state, http::Request& req);
awaitable<http::Response> supersede_unified_entry(const AppState& state, http::Request& req);
awaitable<http::Response> list_unified_entries(const AppState& state, http::Request& req);
awaitable<http::Response> create_unified_entry(const AppState& state, http::Request& req);
awaitable<http::Response> get_unified_entry(const AppState& state, http::Request& req);
awaitable<http::Response> delete_unified_entry(const AppState& state, http::Request& req);

// Hot zones, and chunks removed by path.
awaitable<http::Response> list_hot_zones(const AppState& state, http::Request& req);
awaitable<http::Response> record_hot_zone_event(const AppState& state, http::Request& req);
awaitable<http::Response> track_hot_zone(const AppState& state, http::Request& req);
awaitable<http::Response> hot_zone_coverage(const AppState& state, http::Request& req);
awaitable<http::Response> recalculate_hot_zones(const AppState& state, http::Request& req);
awaitable<http::Response> hot_zone_context(const AppState& state, http::Request& req);
awaitable<http::Response> trigger_incremental_index(const AppState& state, http::Request& req);
awaitable<http::Response> mark_indexed(const AppState& state, http::Request& req);
awaitable<http::Response> invalidate_indexed(const AppState& state, http::Request& req);
awaitable<http::Response> delete_chunks_by_paths(const AppState& state, http::Request& req);

// Research plans.
awaitable<http::Response> create_research_plan(const AppState& state, http::Request& req);
awaitable<http::Response> search_research_plans(const AppState& state, http::Request& req);
awaitable<http::Response> read_research_plan_content(const AppState& state, http::Request& req);
awaitable<http::Response> check_research_plan_staleness(const AppState& state, http::Request& req);

// Scan sessions and the server-run full scan.
awaitable<http::Response> create_scan_session(const AppState& state, http::Request& req);
awaitable<http::Response> get_scan_session(const AppState& state, http::Request& req);
awaitable<http::Response> find_active_scan_session(const AppState& state, http::Request& req);
awaitable<http::Response> update_scan_status(const AppState& state, http::Request& req);
awaitable<http::Response> update_scan_progress(const AppState& state, http::Request& req);
awaitable<http::Response> update_scan_total_files(const AppState& state, http::Request& req);
awaitable<http::Response> start_full_scan(const AppState& state, http::Request& req);
awaitable<http::Response> pause_scan(const AppState& state, http::Request& req);
awaitable<http::Response> resume_scan(const AppState& state, http::Request& req);
awaitable<http::Response> cancel_scan(const AppState& state, http::Request& req);
awaitable<http::Response> scan_progress(const AppState& state, http::Request& req);
awaitable<http::Response> get_scan_config(const AppState& state, http::Request& req);
// The steps of a scan on their own.
awaitable<http::Response> discover_files_handler(const AppState& state, http::Request& req);
awaitable<http::Response> chunk_batch_handler(const AppState& state, http::Request& req);
awaitable<http::Response> check_scan_freshness(const AppState& state, http::Request& req);
awaitable<http::Response> build_repo_map(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::memory
