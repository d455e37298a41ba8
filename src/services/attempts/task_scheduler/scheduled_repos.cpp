/*
 * Turns a task's stored repository text into repository and branch pairs in two steps. Parsing
 * goes through the element codec below and needs no database; resolving then looks up only the
 * entries left without a branch. Either step gives a whole list or an error, never a partial list.
 */
#include "services/attempts/task_scheduler/scheduled_repos.h"

#include "db/models/repo.h"
#include "git/service/git_service.h"

#include <fmt/format.h>

namespace zq::utils::json {
// A bare id string, else the starter's own element forms.
template <>
struct Codec<services::task_scheduler::ScheduledRepo> {
  static services::task_scheduler::ScheduledRepo read(const Node& n, ReadContext& ctx) {
    // Only a bare id leaves the branch empty; an object or array is read as a RepoInput, where a
    // missing branch is a read error.
    if (n.kind == Node::Kind::string) return {json::read<Uuid>(n, ctx), std::nullopt};
    auto input = json::read<services::task_starter::RepoInput>(n, ctx);
    return {input.repo_id, std::move(input.target_branch)};
  }
};
}  // namespace zq::utils::json

namespace zq::services::task_scheduler {

using task_starter::RepoInput;
using task_starter::TaskStartError;

std::expected<std::vector<ScheduledRepo>, utils::json::ReadError> read_scheduled_repos(
    const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::vector<ScheduledRepo>{};
  return utils::json::from_json<std::vector<ScheduledRepo>>(*text);
}

std::expected<std::vector<RepoInput>, TaskStartError> resolve_scheduled_repos(const db::Pool& pool,
                                                                             const git::GitService& git,
                                                                             const std::vector<ScheduledRepo>& repos) {
  std::vector<RepoInput> out;
  out.reserve(repos.size());
  for (const auto& r : repos) {
    // No lookup is made here, so an unknown id that carries a branch passes through.
    if (r.target_branch) {
      out.push_back({r.repo_id, *r.target_branch});
      continue;
    }
    auto repo = db::models::Repo::find_by_id(pool, r.repo_id);
    // The outer result tells of a failed query, the inner empty one of an unknown id.
    if (!repo) return std::unexpected(repo.error());
    if (!*repo) return std::unexpected(TaskStartError::RepoNotFound{});
    if ((*repo)->default_target_branch) {
      out.push_back({r.repo_id, *(*repo)->default_target_branch});
      continue;
    }
    // Read at resolve time, so a later checkout in the repository changes the result.
    auto current = git.get_current_branch((*repo)->path);
    if (!current)
      return std::unexpected(TaskStartError::BadRequest{
          fmt::format("No target branch for repository {}: {}", (*repo)->name, current.error().to_string())});
    out.push_back({r.repo_id, std::move(*current)});
  }
  return out;
}

}  // namespace zq::services::task_scheduler
