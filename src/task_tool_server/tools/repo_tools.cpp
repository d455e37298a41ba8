// The local repositories: list them, show one with its scripts, replace one
// of its three scripts. Each tool is one request to the local API.
#include <nlohmann/json.hpp>

#include "db/models/repo.h"
#include "task_tool_server/task_server.h"

namespace zq::task_tool_server {

namespace {

std::string repo_path(const Uuid& repo_id) { return "/api/repos/" + repo_id.to_string(); }

}  // namespace

awaitable<mcp::CallOutcome> TaskServer::list_repos() const {
  auto op = send_request<std::vector<db::models::Repo>>(api_request("GET", "/api/repos"));
  auto repos = co_await std::move(op);
  if (!repos) co_return std::move(repos.error());
  ListReposResponse out;
  out.repos.reserve(repos->size());
  for (const auto& repo : *repos) out.repos.push_back(RepoSummary{repo.id, repo.name});
  out.count = out.repos.size();
  co_return success(out);
}

awaitable<mcp::CallOutcome> TaskServer::get_repo(Uuid repo_id) const {
  auto op = send_request<db::models::Repo>(api_request("GET", repo_path(repo_id)));
  auto repo = co_await std::move(op);
  if (!repo) co_return std::move(repo.error());
  co_return success(RepoDetails{repo->id, repo->name, repo->display_name, repo->setup_script, repo->cleanup_script,
                                repo->dev_server_script});
}

// The body names only this script, so the repository's other settings stay;
// an empty script is sent as null, which removes it.
awaitable<mcp::CallOutcome> TaskServer::update_repo_script(Uuid repo_id, std::string_view field,
                                                            std::string script) const {
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body[std::string(field)] = script.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(script);
  auto op = send_request<db::models::Repo>(
      api_request("PUT", repo_path(repo_id), body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
  auto updated = co_await std::move(op);
  if (!updated) co_return std::move(updated.error());
  co_return success(UpdateScriptResponse{true, repo_id, std::string(field)});
}

}  // namespace zq::task_tool_server
