// The pull requests of an attempt: one opened for a repository's branch, one
// that exists attached, its comments read, and a new task and workspace
// made from a GitHub pull request (by services/pr_workspace). Expected failures (a host tool missing or
// signed out, an unknown host) are typed refusals; the rest are ApiErrors.
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "git/cli/git_cli.h"
#include "git/validation.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/task_attempts/handlers.h"
#include "server/routes/task_attempts/pr_description.h"
#include "server/routes/task_attempts/pr_records.h"
#include "server/routes/task_attempts/repo_lookup.h"
#include "services/attempts/container/container_service.h"
#include "services/attempts/git_host/git_host_service.h"
#include "services/attempts/pr_monitor/merged_workspace.h"
#include "services/attempts/pr_workspace/pr_workspace.h"
#include "services/remote/remote_client/workspace_sync.h"
#include "utils/process/open_url.h"
#include "utils/process/wsl.h"

namespace zq::server::routes::task_attempts {

using namespace db::models;
namespace git_host = services::git_host;
using git_host::GitHostError;
using git_host::ProviderKind;

namespace {

namespace fs = std::filesystem;

// The host's name as the analytics and log lines give it.
std::string_view kind_name(ProviderKind kind) { return kind == ProviderKind::git_hub ? "GitHub" : "AzureDevOps"; }

// A provider's missing tool or login; `remote_kind` is the host of the remote.
template <class E>
std::optional<E> provider_refusal(const GitHostError& e, ProviderKind remote_kind) {
  // A failed login is reported for the host of the remote, a missing tool for the provider the
  // error itself names. Other kinds give nullopt, and the caller then answers with a plain
  // ApiError. E is the endpoint's own error type, so one mapping serves both PrError and
  // GetPrCommentsError.
  if (e.kind() == GitHostError::Kind::AuthFailed) return E::cli_not_logged_in(remote_kind);
  if (e.kind() == GitHostError::Kind::CliNotInstalled) return E::cli_not_installed(e.provider());
  return std::nullopt;
}

// Names from a body end up in git, gh and az: nothing that reads as an option.
std::optional<ApiError> refuse_branch(const std::string& name) {
  // The reason given by the check goes back to the client as the text of the bad request.
  if (auto ok = git::check_branch_argument(name); !ok) return ApiError::bad_request(ok.error());
  return std::nullopt;
}

// A refusal with its typed payload, or an ApiError.
using Refusal = std::variant<PrError, ApiError>;

// The variant has just these two alternatives, so once PrError is ruled out the std::get can't
// throw.
http::Response answer(const Refusal& r) {
  if (const auto* typed = std::get_if<PrError>(&r)) return refused_with(*typed);
  return std::get<ApiError>(r).into_response();
}

// Picks out the two git failures that have a typed refusal. nullopt means the caller must wrap the
// error as an ApiError itself.
std::optional<PrError> git_refusal(const git::GitCliError& e) {
  if (e.kind == git::GitCliError::Kind::NotAvailable) return PrError::git_cli_not_installed();
  if (e.kind == git::GitCliError::Kind::AuthFailed) return PrError::git_cli_not_logged_in();
  return std::nullopt;
}

// What push_for_pr hands on to the host's request. The two remotes differ when the workspace
// branch goes to one remote and the target lives on another.
struct PushedBranch {
  git::GitRemote head_remote;
  git::GitRemote target_remote;
  std::string base_branch;  // the target without its remote's prefix
};

// The target checked on its remote, then the workspace branch pushed. Blocks.
std::expected<PushedBranch, Refusal> push_for_pr(const Repo& repo, const fs::path& worktree, const std::string& branch,
                                                 const std::string& target) {
  auto head = kGit.resolve_remote_for_branch(repo.path, branch);
  if (!head) return std::unexpected(ApiError(std::move(head.error())));
  // Both remotes start as the workspace branch's own, so a target that names no remote is looked
  // for there under its full name.
  PushedBranch out{*head, *head, target};
  if (auto remote = kGit.get_remote_from_branch_name(repo.path, target)) {
    // With remote "origin", the target "origin/main" becomes "main", since substr skips the six
    // letters and the slash. A target without that prefix keeps its name. The name is read here
    // before the remote is moved from on the next line.
    if (target.starts_with(remote->name + "/")) out.base_branch = target.substr(remote->name.size() + 1);
    out.target_remote = std::move(*remote);
  }
  // Asked by name: the URLs git hands back have lost the credentials the remote's configuration may hold.
  auto exists = git::GitCli().check_remote_branch_exists(repo.path, out.target_remote.name, out.base_branch);
  // The check has two layers: the expected fails when git couldn't ask, while its bool says
  // whether the branch is there. It runs before the push, so a missing target is refused with
  // nothing pushed.
  if (!exists) {
    // The error is examined before the next line moves it away; the order can't be swapped.
    if (auto r = git_refusal(exists.error())) return std::unexpected(*r);
    return std::unexpected(ApiError(git::GitServiceError::from_cli(std::move(exists.error()))));
  }
  // The refusal carries the target as the caller gave it, remote prefix included.
  if (!*exists) return std::unexpected(PrError::target_branch_not_found(target));
  auto pushed = kGit.push_to_remote(worktree, branch, false);
  if (!pushed) {
    spdlog::error("Failed to push branch to remote: {}", pushed.error().to_string());
    // Only a push error that carries a git command failure can become a typed refusal; the rest go
    // out as an ApiError.
    if (pushed.error().cli)
      if (auto r = git_refusal(*pushed.error().cli)) return std::unexpected(*r);
    return std::unexpected(ApiError(std::move(pushed.error())));
  }
  return out;
}

// The newest merge of the workspace and repository when it is a pull request.
std::expected<std::optional<PrMerge>, ApiError> recorded_pr(const db::Pool& pool, const utils::Uuid& workspace_id,
                                                            const utils::Uuid& repo_id) {
  auto merges = Merge::find_by_workspace_and_repo_id(pool, workspace_id, repo_id);
  if (!merges) return std::unexpected(ApiError(std::move(merges.error())));
  if (merges->empty()) return std::nullopt;
  // Only the front row counts: when a direct merge is newer than a pull request, the result is
  // nullopt, as if none were attached.
  if (const auto* pr = std::get_if<PrMerge>(&merges->front().value)) return *pr;
  return std::nullopt;
}

void start_pr_sync(const AppState& state, const utils::Executor& executor,
                   services::remote_client::PrSyncValues values) {
  // Without a remote client this does nothing, so callers needn't check for one.
  if (state.remote_client)
    services::remote_client::spawn_pr_sync(*state.background, executor, state.remote_client, std::move(values));
}

bool is_web_address(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

}  // namespace

// Pushes the workspace branch, opens the pull request on the target's host and answers with its
// URL. Until the host has created it, a failure ends the request. After that, recording it,
// opening the browser and starting the description follow-up only log their failures, because the
// pull request exists and the client needs its address.
awaitable<http::Response> create_pr(const AppState& state, http::Request& req) {
  // The workspace must already be in the request's extensions, because the pointer is dereferenced
  // without a check. The copy lives in the coroutine's frame across the awaits below.
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<CreatePrApiRequest>(req);
  if (!body) co_return std::move(body.error());
  // Checked before the database or git is touched.
  if (body->target_branch)
    if (auto bad = refuse_branch(*body->target_branch)) co_return bad->into_response();
  const auto& pool = state.db.pool();

  // The lambda captures by reference, which holds because pool, workspace and body stay in the
  // coroutine's frame until the await has finished.
  auto finding = blocking([&] { return find_workspace_repo(pool, workspace.id, body->repo_id); });
  auto found = co_await std::move(finding);
  if (!found) co_return found.error().into_response();
  const WorkspaceRepo link = std::move(found->first);
  const Repo repo = std::move(found->second);
  // A target in the body wins over the one stored with the workspace's repository, for this call
  // only; the stored one isn't changed.
  const std::string target = body->target_branch.value_or(link.target_branch);

  // The push below runs inside the worktree, so this has to succeed first.
  auto ensuring = ensure_worktree(state, workspace, repo.name);
  auto worktree = co_await std::move(ensuring);
  if (!worktree) co_return worktree.error().into_response();

  auto pushing = blocking([&] { return push_for_pr(repo, *worktree, workspace.branch, target); });
  auto pushed = co_await std::move(pushing);
  if (!pushed) co_return answer(pushed.error());

  // A reference into pushed, which must therefore stay unmoved until the host call is done.
  const std::string& remote_url = pushed->target_remote.url;
  // The target's remote decides the host, since the pull request is opened where the target branch
  // lives. The workspace branch's remote only travels along as the head URL in the request.
  const ProviderKind kind = git_host::provider_kind_from_remote_url(remote_url);
  auto host = git_host::GitHostService::from_remote_url(remote_url);
  // The branch has been pushed by this point and stays pushed on this and later refusals.
  if (!host) co_return refused_with(PrError::unsupported_provider());
  auto creating = host->create_pr(repo.path, remote_url,
                                  git_host::CreatePrRequest{body->title, body->body, workspace.branch,
                                                            pushed->base_branch, body->draft,
                                                            pushed->head_remote.url});
  auto created = co_await std::move(creating);
  if (!created) {
    spdlog::error("Failed to create PR for attempt {} using {}: {}", workspace.id.to_string(), kind_name(kind),
                  created.error().message());
    // Looks at the error before the fallback below moves it into an ApiError.
    if (auto r = provider_refusal<PrError>(created.error(), kind)) co_return refused_with(std::move(*r));
    co_return ApiError(std::move(created.error())).into_response();
  }

  auto recording = blocking([&] {
    return Merge::create_pr(pool, workspace.id, repo.id, pushed->base_branch, created->number, created->url);
  });
  // Only logged: the pull request is already open on the host, and the steps below don't need the
  // row.
  if (auto recorded = co_await std::move(recording); !recorded)
    spdlog::error("Failed to update workspace PR status: {}", recorded.error().message());

  // Taken once here and used for both the remote sync and the browser launch.
  const auto executor = co_await boost::asio::this_coro::executor;
  start_pr_sync(state, executor,
                {created->number, created->url, MergeStatus::open, std::nullopt, std::nullopt, pushed->base_branch,
                 workspace.id});
  if (auto opened = utils::open_url(created->url, utils::is_wsl2(), executor); !opened)
    spdlog::warn("Failed to open PR in browser: {}", opened.error());
  state.analytics.track_if_analytics_allowed(
      "pr_created", {{"workspace_id", workspace.id.to_string()}, {"provider", std::string(kind_name(kind))}});

  // The follow-up is awaited, so the answer waits until it has been started, was found to have
  // nothing to run, or failed.
  if (body->auto_generate_description) {
    auto following = trigger_pr_description_follow_up(state, workspace, created->number, created->url);
    if (auto followed = co_await std::move(following); !followed)
      spdlog::warn("Failed to trigger PR description follow-up for attempt {}: {}", workspace.id.to_string(),
                   followed.error().to_string());
  }
  co_return ok(created->url);
}

// Links a pull request that already exists for the workspace branch. One that is already recorded
// is returned without asking the host, so repeating the call adds no second row. Otherwise the
// host is asked for the branch's pull requests, the first is recorded and synced, and a merged one
// also completes the workspace.
awaitable<http::Response> attach_existing_pr(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto body = http::json_body<AttachExistingPrRequest>(req);
  if (!body) co_return std::move(body.error());
  const auto& pool = state.db.pool();

  // What the handler needs from the database, gathered in one blocking call. old_status is the
  // task's status before anything here changes it, and is handed on when a merged pull request
  // completes the workspace.
  struct Known {
    TaskStatus old_status;
    WorkspaceRepo link;
    Repo repo;
    std::optional<PrMerge> recorded;
  };
  auto loading = blocking([&]() -> std::expected<Known, ApiError> {
    auto task = Task::find_by_id(pool, workspace.task_id);
    if (!task) return std::unexpected(ApiError(std::move(task.error())));
    // The outer expected is a database failure, the inner optional a missing task; both end the
    // request.
    if (!*task) return std::unexpected(ApiError(WorkspaceError(WorkspaceError::TaskNotFound{})));
    auto found = find_workspace_repo(pool, workspace.id, body->repo_id);
    if (!found) return std::unexpected(std::move(found.error()));
    auto recorded = recorded_pr(pool, workspace.id, body->repo_id);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    return Known{(*task)->status, std::move(found->first), std::move(found->second), std::move(*recorded)};
  });
  auto known = co_await std::move(loading);
  if (!known) co_return known.error().into_response();
  // The status comes from the record, not from the host.
  if (const auto& pr = known->recorded)
    co_return ok(AttachPrResponse{true, pr->pr_info.url, pr->pr_info.number, pr->pr_info.status});
  const Repo& repo = known->repo;
  const std::string& target = known->link.target_branch;

  // The target branch's remote is searched, since a pull request lives with its target; the
  // workspace branch is then the filter.
  auto resolving = blocking([&] { return kGit.resolve_remote_for_branch(repo.path, target); });
  auto remote = co_await std::move(resolving);
  if (!remote) co_return ApiError(std::move(remote.error())).into_response();
  const ProviderKind kind = git_host::provider_kind_from_remote_url(remote->url);
  auto host = git_host::GitHostService::from_remote_url(remote->url);
  if (!host) co_return refused_with(PrError::unsupported_provider());
  auto listing = host->list_prs_for_branch(repo.path, remote->url, workspace.branch);
  auto listed = co_await std::move(listing);
  if (!listed) {
    if (auto r = provider_refusal<PrError>(listed.error(), kind)) co_return refused_with(std::move(*r));
    co_return ApiError(std::move(listed.error())).into_response();
  }
  // Finding none is a normal outcome: the answer is ok with a default response, not a refusal.
  if (listed->empty()) co_return ok(AttachPrResponse{});
  // When the host lists several, only the first is attached. It is copied because the lambda and
  // the steps below keep using it.
  const PullRequestInfo pr = listed->front();

  // Merge::create_pr takes no status, so a pull request that isn't open needs a second write with
  // its status and merge commit. An open one is finished after the first.
  auto recording = blocking([&]() -> std::expected<void, db::DbError> {
    auto row = Merge::create_pr(pool, workspace.id, repo.id, target, pr.number, pr.url);
    if (!row) return std::unexpected(std::move(row.error()));
    if (pr.status == MergeStatus::open) return {};
    std::optional<utils::Timestamp> merged_at;
    // The recorded merge time is the moment of attaching; for a closed pull request it stays
    // empty.
    if (pr.status == MergeStatus::merged) merged_at = utils::now_utc();
    return Merge::update_status(pool, row->id, pr.status, pr.merge_commit_sha, merged_at);
  });
  // In contrast to create_pr, a failed record ends the request here, before the sync and before
  // the workspace is completed.
  if (auto recorded = co_await std::move(recording); !recorded)
    co_return ApiError(std::move(recorded.error())).into_response();

  // Named first: GCC 12 mishandles temporaries in a call that also awaits.
  const auto executor = co_await boost::asio::this_coro::executor;
  start_pr_sync(state, executor, {pr.number, pr.url, pr.status, std::nullopt, pr.merge_commit_sha, target, workspace.id});
  // Runs after the merge is recorded. Pull requests with any other status leave the workspace as
  // it is.
  if (pr.status == MergeStatus::merged) {
    auto completing =
        services::pr_monitor::complete_merged_workspace(state.containers, state.recurrence, workspace, known->old_status);
    if (auto completed = co_await std::move(completing); !completed)
      co_return ApiError(std::move(completed.error())).into_response();
  }
  co_return ok(AttachPrResponse{true, pr.url, pr.number, pr.status});
}

// Reads the comments of the recorded pull request. The database supplies only its number; the
// comments are fetched from the host on each call and not stored here.
awaitable<http::Response> get_pr_comments(const AppState& state, http::Request& req) {
  const Workspace workspace = *req.extensions.get<Workspace>();
  auto query = http::query<GetPrCommentsQuery>(req);
  if (!query) co_return std::move(query.error());
  const auto& pool = state.db.pool();

  auto loading = blocking([&]() -> std::expected<std::pair<std::pair<WorkspaceRepo, Repo>, std::optional<PrMerge>>, ApiError> {
    // The repository is looked up first, so one that doesn't belong to the workspace gives that
    // error and not "no PR attached".
    auto found = find_workspace_repo(pool, workspace.id, query->repo_id);
    if (!found) return std::unexpected(std::move(found.error()));
    auto recorded = recorded_pr(pool, workspace.id, query->repo_id);
    if (!recorded) return std::unexpected(std::move(recorded.error()));
    return std::pair{std::move(*found), std::move(*recorded)};
  });
  auto known = co_await std::move(loading);
  if (!known) co_return known.error().into_response();
  // These names refer into known, which has to stay whole until the host has answered.
  const auto& [link, repo] = known->first;
  // A direct merge as the newest record also ends here, because recorded_pr returns only a pull
  // request.
  if (!known->second) co_return refused_with(GetPrCommentsError::no_pr_attached());
  const std::int64_t number = known->second->pr_info.number;

  auto resolving = blocking([&] { return kGit.resolve_remote_for_branch(repo.path, link.target_branch); });
  auto remote = co_await std::move(resolving);
  if (!remote) co_return ApiError(std::move(remote.error())).into_response();
  const ProviderKind kind = git_host::provider_kind_from_remote_url(remote->url);
  auto host = git_host::GitHostService::from_remote_url(remote->url);
  // An unknown host goes out as an ApiError here, whereas create_pr and attach_existing_pr answer
  // with a typed refusal.
  if (!host) co_return ApiError(std::move(host.error())).into_response();
  auto fetching = host->get_pr_comments(repo.path, remote->url, number);
  auto comments = co_await std::move(fetching);
  if (!comments) {
    spdlog::error("Failed to fetch PR comments for attempt {}, PR #{}: {}", workspace.id.to_string(), number,
                  comments.error().message());
    // The template argument puts the refusal in this endpoint's own error type.
    if (auto r = provider_refusal<GetPrCommentsError>(comments.error(), kind)) co_return refused_with(std::move(*r));
    co_return ApiError(std::move(comments.error())).into_response();
  }
  co_return ok(PrCommentsResponse{std::move(*comments)});
}

// Checks the body, leaves the work to services::pr_workspace, then turns its errors into this
// endpoint's answers. On success it reloads the workspace for the response.
awaitable<http::Response> create_workspace_from_pr(const AppState& state, http::Request& req) {
  auto body = http::json_body<services::pr_workspace::PullRequestCheckout>(req);
  if (!body) co_return std::move(body.error());
  // Loops over pointers so that both fields pass the same check without being copied.
  for (const auto* branch : {&body->head_branch, &body->base_branch})
    if (auto bad = refuse_branch(*branch)) co_return bad->into_response();
  // gh later takes the address as a positional argument.
  if (!is_web_address(body->pr_url)) co_return ApiError::bad_request("pr_url must be an http or https URL").into_response();
  // Both values are copied now because body is moved into the service call, while the analytics
  // and the log still need them afterwards.
  const std::int64_t pr_number = body->pr_number;
  const bool run_setup = body->run_setup;

  auto creating = services::pr_workspace::create_workspace_from_pr(state.db.pool(), state.containers, state.background,
                                                                   std::move(*body));
  auto created = co_await std::move(creating);
  if (!created) {
    // Two alternatives have typed refusals; the others fall to the last branch. A new alternative
    // compiles only if an ApiError can be built from it, or if it gets a branch of its own.
    co_return std::visit(
        [](auto& e) -> http::Response {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, services::pr_workspace::NotInProject>)
            return refused_with(CreateFromPrError::repo_not_in_project());
          else if constexpr (std::is_same_v<E, services::pr_workspace::BranchFetchFailed>)
            return refused_with(CreateFromPrError::branch_fetch_failed(std::move(e.message)));
          else
            return ApiError(std::move(e)).into_response();
        },
        static_cast<services::pr_workspace::PrWorkspaceError::variant&>(created.error()));
  }
  // The names refer into created, so it must outlive their use in the response.
  const auto& [task, workspace, project_id] = *created;

  state.analytics.track_if_analytics_allowed("workspace_created_from_pr", {{"task_id", task.id.to_string()},
                                                                           {"workspace_id", workspace.id.to_string()},
                                                                           {"project_id", project_id.to_string()},
                                                                           {"pr_number", pr_number},
                                                                           {"run_setup", run_setup}});
  spdlog::info("Created workspace {} from PR #{} for task {}", workspace.id.to_string(), pr_number,
               task.id.to_string());

  // Read again so that the response shows the row as it is stored now, not as creation returned
  // it.
  const auto& pool = state.db.pool();
  auto reloading = blocking([&] { return Workspace::find_by_id(pool, workspace.id); });
  auto reloaded = co_await std::move(reloading);
  if (!reloaded) co_return ApiError(std::move(reloaded.error())).into_response();
  // A row that has vanished since creation is reported with the same error as a missing task.
  if (!*reloaded) co_return ApiError(WorkspaceError(WorkspaceError::TaskNotFound{})).into_response();
  co_return ok(CreateWorkspaceFromPrResponse{std::move(**reloaded), task});
}

}  // namespace zq::server::routes::task_attempts
