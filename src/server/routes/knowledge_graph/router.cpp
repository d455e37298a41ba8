/*
 * Maps the knowledge graph handlers to methods and paths, then nests them under one prefix in the
 * router it returns. Discovery, summary and index work is registered with POST, reads of stored
 * rows with GET, and clearing with DELETE. Each handler is bound to the same application state.
 */
#include "server/routes/knowledge_graph/router.h"

#include "server/routes/handler.h"
#include "server/routes/knowledge_graph/handlers.h"

namespace zq::server::routes::knowledge_graph {

http::Router router(const AppState& state) {
  http::Router kg;
  kg.post("/discover", bind<discover_structure>(state))
      .post("/skeleton", bind<extract_skeletons>(state))
      .post("/summarize-file", bind<summarize_file>(state))
      .post("/summarize-module", bind<summarize_module>(state))
      .post("/build", bind<build_kg>(state))
      .post("/update", bind<update_kg>(state))
      .post("/pageindex/build", bind<pageindex_build>(state))
      .post("/pageindex/incremental", bind<pageindex_incremental>(state))
      .post("/pageindex/search", bind<pageindex_search>(state))
      .post("/pageindex/patch", bind<pageindex_patch>(state))
      .post("/check-freshness", bind<check_freshness>(state))
      .post("/reindex-files", bind<reindex_files>(state));

  // A module id holding "/" comes percent-encoded as one segment.
  kg.get("/status", bind<kg_status>(state))
      .get("/search", bind<kg_search>(state))
      .get("/modules", bind<list_modules>(state))
      .get("/module/{id}", bind<get_module>(state))
      .get("/files", bind<list_file_summaries>(state))
      .del("/clear", bind<clear_kg>(state));

  http::Router r;
  // The prefix is joined here, so "/status" answers at "/memory/kg/status" within the returned
  // router. kg is given up by the move, so every route must be added before this.
  r.nest("/memory/kg", std::move(kg));
  return r;
}

}  // namespace zq::server::routes::knowledge_graph
