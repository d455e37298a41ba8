// The reload of the skill host's plugins, as the reload route, skill
// creation and automatic installation run it: the plugin configuration and
// the MCP server list built from the rows, "skills.reload" (which refreshes
// the cached registry), then the rows brought in line with the reply. The
// caller holds its reference to the manager for the whole sequence; the
// steps run one after another and hold no lock across a wait.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "services/skills/skills/skill_error.h"
#include "utils/json/value.h"

namespace zq::services::skills {

class SkillHostManager;  // services/skills/skills/skill_host_manager.h

// What a caller starts the reload from.
struct SkillReload {
  std::optional<utils::json::Value> base_config{};  // the starting configuration, if any
  std::optional<std::string> workspace_dir{};       // an allowed directory whose own plugins load too
  bool sync_rows = true;                            // false: the rows are left as they are
  bool register_builtin_mcp = false;                // then that directory's `.mcp.json` servers become rows
};

struct SkillReloadOutcome {
  utils::json::Value result;             // the host's reply, unchanged
  std::vector<std::string> switched_on;  // app skills whose row the sync switched back on
};

// A failed "skills.reload" is given back as it is, with nothing synced.
// Without `sync_rows` nothing is synced and nothing registered.
boost::asio::awaitable<std::expected<SkillReloadOutcome, SkillError>> run_skill_reload(db::Pool pool,
                                                                                       SkillHostManager& manager,
                                                                                       SkillReload reload);

}  // namespace zq::services::skills
