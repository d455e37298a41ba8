// Which route families exist and in which order the router merges them.
// Each family has one `router` function; it joins the API by name here, and
// the router takes the families in the fixed order below. Built once, before
// the router; read-only afterwards.
#pragma once

#include "server/app_state.h"
#include "server/http/router.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace zq::server::routes {

// Merged first; their handlers see the shared-service request extensions.
inline constexpr std::array<std::string_view, 28> kFamiliesWithExtensions = {
    "config",   "models",          "containers", "projects",      "tasks",       "task_attempts",
    "execution_processes", "tags", "oauth",      "organizations", "filesystem",  "repo",
    "events",   "approvals",       "scratch",    "search",        "migration",   "backup",
    "sessions", "memory",          "knowledge_graph", "skills",   "skill_data",  "marketplace",
    "mcp_discovery", "publishing", "agent_context", "hooks"};

// Merged after the extension layers.
inline constexpr std::array<std::string_view, 16> kFamiliesAfterExtensions = {
    "terminal", "collab",   "theme",       "cron",  "execution_plans", "signal_monitors",
    "task_dependencies",    "ai_agent",    "ai_logs", "crash_report",  "tokens",
    "quotas",   "setup",    "network",     "security", "server_logs"};

// Nested under their own prefix, after everything else.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kNestedFamilies = {{
    {"remote", "/remote"},
    {"images", "/images"},
}};

using FamilyBuilder = std::function<http::Router(const AppState&)>;

class RouteRegistry {
 public:
  // Throws std::logic_error for a name the lists above do not hold or a second builder.
  RouteRegistry& add(std::string_view family, FamilyBuilder builder);
  const FamilyBuilder* find(std::string_view family) const;

 private:
  std::map<std::string, FamilyBuilder, std::less<>> builders_;
};

// Every family built so far.
RouteRegistry builtin_families();

}  // namespace zq::server::routes
