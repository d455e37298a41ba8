/*
 * Builds the route tree of task attempts from the inside out: first the routes that need a loaded
 * Workspace, then the group under one id, then the collection routes, and last the common prefix.
 * Each handler is bound to the same AppState. Where a route is added decides whether the loading
 * layer runs before it, so moving one between the routers changes what its handler can rely on.
 */
#include "server/routes/task_attempts/router.h"

#include "server/middleware/model_loaders.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/files.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/images.h"
#include "server/routes/task_attempts/live_streams.h"

namespace zq::server::routes::task_attempts {

http::Router router(const AppState& state) {
  http::Router workspace;
  // The paths are relative: once nested below, "/" here is the workspace itself at
  // /task-attempts/{id}, and "/rebase/continue" becomes /task-attempts/{id}/rebase/continue.
  workspace.get("/", bind<get_task_attempt>(state))
      .put("/", bind<update_workspace>(state))
      .del("/", bind<delete_workspace>(state))
      .post("/activate-repo", bind<activate_repo>(state))
      .get("/repos", bind<get_task_attempt_repos>(state))
      .get("/first-message", bind<get_first_user_message>(state))
      .post("/link", bind<link_workspace>(state))
      .post("/stop", bind<stop_task_attempt_execution>(state))
      .post("/open-editor", bind<open_task_attempt_in_editor>(state))
      .post("/run-setup-script", bind<run_setup_script>(state))
      .post("/run-cleanup-script", bind<run_cleanup_script>(state))
      .post("/run-archive-script", bind<run_archive_script>(state))
      .post("/start-dev-server", bind<start_dev_server>(state))
      .post("/run-agent-setup", bind<run_agent_setup>(state))
      .post("/gh-cli-setup", bind<gh_cli_setup_handler>(state))
      .get("/children", bind<get_task_attempt_children>(state))
      .put("/mark-seen", bind<mark_seen>(state))
      .post("/merge", bind<merge_task_attempt>(state))
      .post("/push", bind<push_task_attempt_branch>(state))
      .post("/push/force", bind<force_push_task_attempt_branch>(state))
      .post("/rebase", bind<rebase_task_attempt>(state))
      .post("/rebase/continue", bind<continue_rebase_task_attempt>(state))
      .post("/conflicts/abort", bind<abort_conflicts_task_attempt>(state))
      .post("/change-target-branch", bind<change_target_branch>(state))
      .post("/rename-branch", bind<rename_branch>(state))
      .get("/branch-status", bind<get_task_attempt_branch_status>(state))
      .get("/diff/ws", bind<stream_task_attempt_diff_ws>(state))
      .post("/pr", bind<create_pr>(state))
      .post("/pr/attach", bind<attach_existing_pr>(state))
      .get("/pr/comments", bind<get_pr_comments>(state));
  // Handlers such as get_task_attempt dereference the Workspace in the extensions without a check,
  // so a route that needs it belongs in this router.
  workspace.layer(middleware::load_workspace_middleware(state.db));

  // The layer is already on the inner router when the two are merged, which leaves /unlink outside
  // it while sharing the /{id} prefix.
  http::Router one;
  one.post("/unlink", bind<unlink_workspace>(state)).merge(std::move(workspace));

  // Nothing added here passes through the layer above except the group nested as one. The image
  // and file routers sit beside that group rather than inside it and are given only the state.
  http::Router attempts;
  attempts.get("/", bind<get_task_attempts>(state))
      .post("/", bind<create_task_attempt>(state))
      .get("/with-status", bind<get_task_attempts_with_status>(state))
      .post("/summary", bind<get_workspace_summaries>(state))
      .get("/stream/ws", bind<stream_workspaces_ws>(state))
      .post("/from-pr", bind<create_workspace_from_pr>(state))
      .nest("/{id}", std::move(one))
      .nest("/{id}/images", images::router(state))
      .nest("/{id}/files", files::router(state));

  http::Router r;
  r.nest("/task-attempts", std::move(attempts));
  return r;
}

}  // namespace zq::server::routes::task_attempts
