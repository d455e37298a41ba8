/*
 * Builds the table that maps each method and path under /memory to its handler. A matched request
 * goes through the wrapper made by bind, which supplies the application state along with the
 * request. The routes are first collected, group by group, in one inner router, which is then
 * nested under the prefix in a single step. Nothing is handled here, so a new route needs both its
 * handler and a line in this table.
 */
#include "server/routes/memory/router.h"

#include "server/routes/handler.h"
#include "server/routes/memory/handlers.h"

namespace zq::server::routes::memory {

http::Router router(const AppState& state) {
  http::Router m;
  m.get("/status", bind<get_status>(state))
      .get("/mode", bind<get_memory_mode>(state))
      .put("/mode", bind<update_memory_mode>(state))
      .post("/mode/vector/readiness", bind<check_vector_readiness>(state));

  // Each chain adds to m itself; the value the last call returns is dropped.
  m.get("/search", bind<search_get>(state))
      .post("/search", bind<search_post>(state))
      .get("/get", bind<get_chunk>(state))
      .get("/meta/{key}", bind<get_meta>(state))
      .del("/clear", bind<clear_all_memory>(state));

  // The starred parameter of the file deletion takes the rest of the path, so a name with slashes
  // such as src/lib.rs fits; a plain {id} stands for one segment.
  m.post("/store", bind<store_entry>(state))
      .post("/chunks", bind<upsert_chunk>(state))
      .post("/chunks/batch", bind<upsert_chunks_batch>(state))
      .get("/chunks/for-summary", bind<get_chunks_for_summary>(state))
      .post("/chunks/summaries", bind<write_summaries>(state))
      .post("/chunks/delete-by-paths", bind<delete_chunks_by_paths>(state))
      .get("/files", bind<list_files>(state))
      .post("/files", bind<upsert_file>(state))
      .post("/files/batch", bind<upsert_files_batch>(state))
      .del("/files/{*file_path}", bind<delete_file>(state))
      .get("/entries", bind<list_entries>(state))
      .post("/entries/search", bind<search_entries>(state))
      .get("/entries/missing-embeddings", bind<list_entries_missing_embeddings>(state))
      .post("/entries/backfill-embeddings", bind<backfill_entry_embeddings>(state))
      .del("/entries/{id}", bind<delete_entry>(state))
      .post("/embedding-cache", bind<cache_embedding>(state))
      .get("/embedding-cache/lookup", bind<lookup_embedding_cache>(state))
      .del("/embedding-cache/clear", bind<clear_embedding_cache>(state));

  // "search" has the same shape as an {id}, but it is a POST while {id} alone answers GET, PUT and
  // DELETE, so the two cannot be confused.
  m.get("/unified/entries", bind<list_unified_entries>(state))
      .post("/unified/entries", bind<create_unified_entry>(state))
      .post("/unified/entries/search", bind<search_unified_entries>(state))
      .get("/unified/entries/{id}", bind<get_unified_entry>(state))
      .put("/unified/entries/{id}", bind<update_unified_entry>(state))
      .del("/unified/entries/{id}", bind<delete_unified_entry>(state))
      .post("/unified/entries/{id}/supersede", bind<supersede_unified_entry>(state));

  m.get("/hot-zones", bind<list_hot_zones>(state))
      .post("/hot-zones/event", bind<record_hot_zone_event>(state))
      .post("/hot-zones/track", bind<track_hot_zone>(state))
      .get("/hot-zones/coverage", bind<hot_zone_coverage>(state))
      .post("/hot-zones/recalculate", bind<recalculate_hot_zones>(state))
      .get("/hot-zones/context", bind<hot_zone_context>(state))
      .post("/hot-zones/incremental-index", bind<trigger_incremental_index>(state))
      .post("/hot-zones/mark-indexed", bind<mark_indexed>(state))
      .post("/hot-zones/invalidate-indexed", bind<invalidate_indexed>(state));

  // The {id} routes have one more segment than "search", which keeps a plan id from colliding with
  // it.
  m.post("/research-plans", bind<create_research_plan>(state))
      .post("/research-plans/search", bind<search_research_plans>(state))
      .get("/research-plans/{id}/content", bind<read_research_plan_content>(state))
      .get("/research-plans/{id}/staleness", bind<check_research_plan_staleness>(state));

  // Here a fixed name and a parameter share method and shape: GET /scan-sessions/active must reach
  // its own handler and not be looked up as a session with the id "active".
  m.post("/scan-sessions", bind<create_scan_session>(state))
      .get("/scan-sessions/active", bind<find_active_scan_session>(state))
      .get("/scan-sessions/{id}", bind<get_scan_session>(state))
      .put("/scan-sessions/{id}/status", bind<update_scan_status>(state))
      .put("/scan-sessions/{id}/progress", bind<update_scan_progress>(state))
      .put("/scan-sessions/{id}/total-files", bind<update_scan_total_files>(state))
      .post("/full-scan/start", bind<start_full_scan>(state))
      .post("/full-scan/discover", bind<discover_files_handler>(state))
      .post("/full-scan/chunk-batch", bind<chunk_batch_handler>(state))
      .post("/full-scan/check-freshness", bind<check_scan_freshness>(state))
      .post("/full-scan/{id}/pause", bind<pause_scan>(state))
      .post("/full-scan/{id}/resume", bind<resume_scan>(state))
      .post("/full-scan/{id}/cancel", bind<cancel_scan>(state))
      .get("/full-scan/{id}/progress", bind<scan_progress>(state))
      .get("/scan-config", bind<get_scan_config>(state))
      .post("/repo-map", bind<build_repo_map>(state));

  // Nesting puts the prefix before every path, so "/status" becomes "/memory/status"; the /api
  // part is not added here. The inner router is moved from and must not be used afterwards.
  http::Router r;
  r.nest("/memory", std::move(m));
  return r;
}

}  // namespace zq::server::routes::memory
