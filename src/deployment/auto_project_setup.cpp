/*
 * Turns the first git repositories found on the machine into projects, provided the database holds
 * no project yet. The steps run strictly one after another: the count, then a search bounded by
 * the two limits, then the creations one at a time. A failed search ends the set-up, while a
 * failed creation is logged and the next repository is tried.
 */
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include "db/models/project.h"
#include "deployment/deployment.h"
#include "services/app/project/project_service.h"
#include "services/files/filesystem/filesystem_service.h"
#include "utils/async/runtime.h"
#include "utils/text/text.h"

namespace zq::deployment {

namespace {
constexpr std::size_t kAutoSetupMaxDepth = 4;
constexpr std::size_t kAutoSetupProjects = 3;
}  // namespace

boost::asio::awaitable<void> Deployment::trigger_auto_project_setup(AutoSetupLimits limits) const {
  const auto& pool = db().pool();
  auto counting = utils::run_blocking([&] { return db::models::Project::count(pool); });
  auto count = co_await std::move(counting);
  // A count that failed is taken as 0, so the set-up then goes on.
  if (count.value_or(0) != 0) co_return;

  auto searching = filesystem().list_common_git_repos(kAutoSetupMaxDepth, limits.soft, limits.hard, background());
  auto found = co_await std::move(searching);
  if (!found) co_return;

  // Five repositories found give 3, two give 2, and none skips the loop. The search's own order
  // decides which ones are taken.
  const std::size_t n = std::min(found->repos.size(), kAutoSetupProjects);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& entry = found->repos[i];
    const std::string path = utils::utf8_lossy(entry.path);
    db::models::CreateProject payload{.name = entry.name,
                                      .project_type = std::nullopt,
                                      .repositories = {{.display_name = entry.name, .git_repo_path = path}},
                                      .default_agent_working_dir = std::nullopt};
    // The lambda holds payload by reference, so the await has to finish before this iteration's
    // scope ends.
    auto creating = utils::run_blocking([&] { return project().create_project(pool, repo(), payload); });
    auto created = co_await std::move(creating);
    if (!created) {
      spdlog::warn("Failed to auto-create project from {}: {}", path, created.error().to_string());
      continue;
    }
    spdlog::info("Auto-created project '{}' from {}", created->name, path);
    track_if_analytics_allowed("project_created", nlohmann::ordered_json{{"project_id", created->id.to_string()},
                                                                         {"repository_count", 1},
                                                                         {"trigger", "auto_setup"}});
  }
}

}  // namespace zq::deployment
