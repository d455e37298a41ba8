// The handlers of the task-attempt routes, for the route table. Each takes
// the shared state and the request; those behind the loading layer find the
// db::models::Workspace among the request's extensions.
#pragma once

#include "server/app_state.h"
#include "server/http/request.h"
#include "server/http/response.h"

#include <boost/asio/awaitable.hpp>

namespace zq::server::routes::task_attempts {

using boost::asio::awaitable;

// Queries.
awaitable<http::Response> get_task_attempts(const AppState& state, http::Request& req);
awaitable<http::Response> get_task_attempts_with_status(const AppState& state, http::Request& req);
awaitable<http::Response> get_task_attempt(const AppState& state, http::Request& req);
awaitable<http::Response> get_task_attempt_repos(const AppState& state, http::Request& req);
awaitable<http::Response> get_first_user_message(const AppState& state, http::Request& req);

// Creation, activation, update, shared-API links and deletion.
awaitable<http::Response> create_task_attempt(const AppState& state, http::Request& req);
awaitable<http::Response> activate_repo(const AppState& state, http::Request& req);
awaitable<http::Response> update_workspace(const AppState& state, http::Request& req);
awaitable<http::Response> link_workspace(const AppState& state, http::Request& req);
awaitable<http::Response> unlink_workspace(const AppState& state, http::Request& req);
awaitable<http::Response> delete_workspace(const AppState& state, http::Request& req);

// Stopping runs, the editor, relationships and seen marks.
awaitable<http::Response> stop_task_attempt_execution(const AppState& state, http::Request& req);
awaitable<http::Response> open_task_attempt_in_editor(const AppState& state, http::Request& req);
awaitable<http::Response> get_task_attempt_children(const AppState& state, http::Request& req);
awaitable<http::Response> mark_seen(const AppState& state, http::Request& req);

// Repository scripts, dev servers and tool set-up.
awaitable<http::Response> run_setup_script(const AppState& state, http::Request& req);
awaitable<http::Response> run_cleanup_script(const AppState& state, http::Request& req);
awaitable<http::Response> run_archive_script(const AppState& state, http::Request& req);
awaitable<http::Response> start_dev_server(const AppState& state, http::Request& req);
awaitable<http::Response> run_agent_setup(const AppState& state, http::Request& req);
awaitable<http::Response> gh_cli_setup_handler(const AppState& state, http::Request& req);

// Git actions, branch status and summaries.
awaitable<http::Response> merge_task_attempt(const AppState& state, http::Request& req);
awaitable<http::Response> push_task_attempt_branch(const AppState& state, http::Request& req);
awaitable<http::Response> force_push_task_attempt_branch(const AppState& state, http::Request& req);
awaitable<http::Response> rebase_task_attempt(const AppState& state, http::Request& req);
awaitable<http::Response> continue_rebase_task_attempt(const AppState& state, http::Request& req);
awaitable<http::Response> abort_conflicts_task_attempt(const AppState& state, http::Request& req);
awaitable<http::Response> change_target_branch(const AppState& state, http::Request& req);
awaitable<http::Response> rename_branch(const AppState& state, http::Request& req);
awaitable<http::Response> get_task_attempt_branch_status(const AppState& state, http::Request& req);
awaitable<http::Response> get_workspace_summaries(const AppState& state, http::Request& req);

// Pull requests: created, attached, their comments, and a workspace made from one.
awaitable<http::Response> create_pr(const AppState& state, http::Request& req);
awaitable<http::Response> attach_existing_pr(const AppState& state, http::Request& req);
awaitable<http::Response> get_pr_comments(const AppState& state, http::Request& req);
awaitable<http::Response> create_workspace_from_pr(const AppState& state, http::Request& req);

}  // namespace zq::server::routes::task_attempts
