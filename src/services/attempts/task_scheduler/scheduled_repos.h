// A task's stored repository list (`schedule_repos_json`) as a scheduled
// start reads it. An element is {repo_id, target_branch}, the two-value array
// of those, or a bare repository id, as the assistant's task tool stores it:
// that repository on its default target branch, else on its current branch.
// Stateless; thread-safe.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "services/attempts/task_starter/task_starter.h"
#include "utils/json/record.h"
#include "utils/values/uuid.h"

namespace zq::git {
class GitService;
}

namespace zq::services::task_scheduler {

// One element as stored; a bare id leaves the branch to its repository.
struct ScheduledRepo {
  utils::Uuid repo_id;
  std::optional<std::string> target_branch;
  bool operator==(const ScheduledRepo&) const = default;
};

// None or "" is the empty list; otherwise a JSON array, with the JSON
// reader's errors ("invalid type: map, expected a sequence", …).
std::expected<std::vector<ScheduledRepo>, utils::json::ReadError> read_scheduled_repos(
    const std::optional<std::string>& text);

// The list with every bare id's branch filled in from its repository, in
// order. Blocking (database and git reads).
std::expected<std::vector<task_starter::RepoInput>, task_starter::TaskStartError> resolve_scheduled_repos(
    const db::Pool& pool, const git::GitService& git, const std::vector<ScheduledRepo>& repos);

}  // namespace zq::services::task_scheduler
