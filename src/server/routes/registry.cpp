/*
 * Collects the route families under their names, so that the main router can look up a builder and
 * merge the families in the order the header fixes. `builtin_families` fills the registry through
 * `add`, which refuses names outside the header's lists and names already taken. A family
 * therefore needs both an entry in one of those lists and a call here. The builders are merely
 * stored at this point; no router is made until one of them is called with the state.
 */
#include "server/routes/registry.h"

#include "server/routes/agent_context.h"
#include "server/routes/ai_agent.h"
#include "server/routes/ai_logs.h"
#include "server/routes/approvals.h"
#include "server/routes/backup.h"
#include "server/routes/collab.h"
#include "server/routes/config/router.h"
#include "server/routes/containers.h"
#include "server/routes/cron.h"
#include "server/routes/crash_report.h"
#include "server/routes/events.h"
#include "server/routes/execution_plans.h"
#include "server/routes/execution_processes.h"
#include "server/routes/filesystem.h"
#include "server/routes/hooks.h"
#include "server/routes/marketplace.h"
#include "server/routes/mcp_discovery.h"
#include "server/routes/images.h"
#include "server/routes/knowledge_graph/router.h"
#include "server/routes/memory/router.h"
#include "server/routes/models.h"
#include "server/routes/network.h"
#include "server/routes/oauth.h"
#include "server/routes/migration.h"
#include "server/routes/organizations.h"
#include "server/routes/projects.h"
#include "server/routes/quotas.h"
#include "server/routes/publishing.h"
#include "server/routes/remote/router.h"
#include "server/routes/repo.h"
#include "server/routes/scratch.h"
#include "server/routes/search.h"
#include "server/routes/security.h"
#include "server/routes/sessions/router.h"
#include "server/routes/skill_data.h"
#include "server/routes/skills/router.h"
#include "server/routes/server_logs.h"
#include "server/routes/setup.h"
#include "server/routes/signal_monitors.h"
#include "server/routes/tags.h"
#include "server/routes/task_attempts/router.h"
#include "server/routes/task_dependencies.h"
#include "server/routes/tasks.h"
#include "server/routes/terminal.h"
#include "server/routes/tokens.h"
#include "server/routes/theme/router.h"

#include <algorithm>
#include <stdexcept>

namespace zq::server::routes {

// Checks the name before storing, so a misspelled family stops the program's setup with an
// exception instead of leaving its routes out. It returns the registry itself, which allows calls
// to be chained.
RouteRegistry& RouteRegistry::add(std::string_view family, FamilyBuilder builder) {
  // The name may stand in any of the three lists; in the nested one it is the first half of a
  // pair, the second being the path prefix.
  bool known = std::ranges::find(kFamiliesWithExtensions, family) != kFamiliesWithExtensions.end() ||
               std::ranges::find(kFamiliesAfterExtensions, family) != kFamiliesAfterExtensions.end() ||
               std::ranges::any_of(kNestedFamilies, [&](const auto& n) { return n.first == family; });
  if (!known) throw std::logic_error("unknown route family: " + std::string(family));
  // `emplace` leaves an existing entry alone and reports it through `second`, so the first builder
  // stays in place when a repeated name throws.
  if (!builders_.emplace(std::string(family), std::move(builder)).second)
    throw std::logic_error("route family registered twice: " + std::string(family));
  return *this;
}

// Returns null for a family without a builder, which the caller must check. The pointer leads into
// the map and stays valid while the registry lives, since later additions do not move map entries.
// The map's transparent comparison lets a string_view be looked up without making a string.
const FamilyBuilder* RouteRegistry::find(std::string_view family) const {
  auto it = builders_.find(family);
  return it == builders_.end() ? nullptr : &it->second;
}

// Registers each name of the header's lists once: 28 with the extensions, 16 after them and 2
// nested, 46 in all. Throws if a name here and the lists disagree.
RouteRegistry builtin_families() {
  // Each route family adds its `router` here as it is built.
  RouteRegistry r;
  // The order of these calls has no effect on routing, because the map sorts by name and the merge
  // order comes from the lists.
  r.add("tasks", tasks::router);
  r.add("task_attempts", task_attempts::router);
  r.add("tags", tags::router);
  r.add("task_dependencies", task_dependencies::router);
  r.add("containers", containers::router);
  // A nested family: the header pairs it with the prefix "/images".
  r.add("images", images::router);
  r.add("projects", projects::router);
  r.add("repo", repo::router);
  r.add("search", search::router);
  r.add("memory", memory::router);
  r.add("knowledge_graph", knowledge_graph::router);
  r.add("filesystem", filesystem::router);
  r.add("theme", theme::router);
  r.add("config", config::router);
  r.add("models", models::router);
  r.add("events", events::router);
  r.add("scratch", scratch::router);
  r.add("security", security::router);
  r.add("crash_report", crash_report::router);
  r.add("server_logs", server_logs::router);
  r.add("backup", backup::router);
  r.add("setup", setup::router);
  r.add("execution_processes", execution_processes::router);
  r.add("approvals", approvals::router);
  r.add("sessions", sessions::router);
  r.add("terminal", terminal::router);
  r.add("ai_logs", ai_logs::router);
  r.add("cron", cron::router);
  r.add("ai_agent", ai_agent::router);
  // The lambda passes the state alone, which fits the one-argument form a FamilyBuilder holds.
  r.add("agent_context", [](const AppState& state) { return agent_context::router(state); });
  r.add("execution_plans", execution_plans::router);
  r.add("tokens", tokens::router);
  r.add("signal_monitors", signal_monitors::router);
  r.add("skills", skills::router);
  r.add("skill_data", skill_data::router);
  r.add("collab", collab::router);
  r.add("quotas", quotas::router);
  r.add("oauth", oauth::router);
  r.add("marketplace", marketplace::router);
  r.add("mcp_discovery", mcp_discovery::router);
  r.add("publishing", publishing::router);
  r.add("organizations", organizations::router);
  // Also nested: its own tables say "/issues" or "/projects", and the prefix "/remote" comes from
  // the header's list.
  r.add("remote", remote::router);
  r.add("migration", migration::router);
  r.add("hooks", hooks::router);
  r.add("network", network::router);
  return r;
}

}  // namespace zq::server::routes
