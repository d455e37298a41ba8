/*
 * Joins the four remote route tables into one router, whose paths get their "/remote" prefix where
 * it is nested.
 */
#include "server/routes/remote/router.h"

namespace zq::server::routes::remote {

http::Router router(const AppState& state) {
  http::Router r;
  r.merge(issues_router(state));
  r.merge(projects_router(state));
  r.merge(project_statuses_router(state));
  r.merge(workspaces_router(state));
  return r;
}

}  // namespace zq::server::routes::remote
