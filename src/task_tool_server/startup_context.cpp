// The start-up workspace context: which local workspace the working directory
// belongs to and, when it is linked, its remote project, issue and organization.
#include <spdlog/spdlog.h>

#include <filesystem>

#include "db/models/workspace.h"
#include "remote_records/project.h"
#include "remote_records/workspace.h"
#include "task_tool_server/task_server.h"
#include "utils/fs/path.h"
#include "utils/text/percent_encoding.h"
#include "utils/text/text.h"

namespace zq::task_tool_server {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The working directory as the local API knows workspace paths.
std::optional<std::string> working_directory_ref() {
  // The error-code overloads keep a missing or unreadable working directory from throwing; it
  // becomes an empty result, and the server starts without a context.
  std::error_code ec;
  fs::path dir = fs::current_path(ec);
  if (ec) return std::nullopt;
  // If resolving links fails, the unresolved path is kept, because a path that may not match is
  // still worth asking about.
  if (auto canonical = fs::canonical(dir, ec); !ec) dir = std::move(canonical);
  return utils::utf8_lossy(utils::normalize_macos_private_alias(dir).native());
}

}  // namespace

// Transport errors, statuses outside 200 to 299, unreadable bodies and refused envelopes all end
// as an empty optional, so callers cannot tell them apart and need no error handling.
template <class T>
awaitable<std::optional<T>> TaskServer::fetch_at_startup(std::string path, std::chrono::milliseconds head_limit,
                                                         bool require_success) const {
  utils::http::Request request;
  request.url = url(path);
  request.timeout = 0ms;
  request.head_timeout = head_limit;
  add_api_token(request);
  // The worker borrows `request` by reference. That holds because the request lives in this
  // coroutine's frame, which stays suspended until the send is done.
  auto op = utils::run_blocking([this, &request] { return client_.send(request); });
  auto reply = co_await std::move(op);
  if (!reply || reply->status < 200 || reply->status > 299) co_return std::nullopt;
  auto envelope = utils::json::from_json<ApiResponseEnvelope<T>>(reply->body);
  if (!envelope || (require_success && !envelope->success)) co_return std::nullopt;
  // The data is itself optional, so an accepted reply with null data also gives nothing.
  co_return std::move(envelope->data);
}

// The requests run one after another because each needs an id from the reply before it. Without a
// local workspace there is no context at all, while a failure further on only leaves the remote
// fields empty.
awaitable<std::optional<McpContext>> TaskServer::fetch_context_at_startup() const {
  const auto ref = working_directory_ref();
  if (!ref) co_return std::nullopt;
  // The path is form-encoded since it travels as a query value: "/home/a" is sent as
  // "%2Fhome%2Fa".
  auto fetch = fetch_at_startup<db::models::WorkspaceContext>(
      "/api/containers/attempt-context?" + utils::encode_form({{"ref", *ref}}), 500ms, true);
  auto found = co_await std::move(fetch);
  if (!found) co_return std::nullopt;

  McpContext context;
  context.workspace_id = found->workspace.id;
  context.workspace_branch = found->workspace.branch;
  for (const auto& repo : found->workspace_repos)
    context.workspace_repos.push_back(McpRepoContext{repo.id, repo.name, repo.target_branch});

  auto link_op = fetch_remote_workspace_context(context.workspace_id);
  auto link = co_await std::move(link_op);
  // The organization can only be looked up through the linked project. If that lookup fails, the
  // project and issue ids already stored stay valid.
  if (link) {
    context.project_id = link->project_id;
    context.issue_id = link->issue_id;
    auto organization_op = fetch_remote_organization_id(link->project_id);
    context.organization_id = co_await std::move(organization_op);
  }
  co_return context;
}

// A link always has a project but not always an issue, so an empty `issue_id` inside a present
// link means "linked to a project only".
awaitable<std::optional<TaskServer::RemoteWorkspaceLink>> TaskServer::fetch_remote_workspace_context(
    const Uuid& workspace_id) const {
  auto fetch =
      fetch_at_startup<remote_records::Workspace>("/api/remote/workspaces/by-local-id/" + workspace_id.to_string(),
                                                  2000ms, true);
  auto workspace = co_await std::move(fetch);
  if (!workspace) co_return std::nullopt;
  co_return RemoteWorkspaceLink{workspace->project_id, workspace->issue_id};
}

// The envelope's success flag is not required here: a 2xx reply with "success": false still gives
// the organization as long as it carries a readable project.
awaitable<std::optional<Uuid>> TaskServer::fetch_remote_organization_id(const Uuid& project_id) const {
  auto fetch = fetch_at_startup<remote_records::Project>("/api/remote/projects/" + project_id.to_string(), 2000ms,
                                                         false);
  auto project = co_await std::move(fetch);
  if (!project) co_return std::nullopt;
  co_return project->organization_id;
}

}  // namespace zq::task_tool_server
