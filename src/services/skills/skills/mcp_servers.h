// The MCP servers the skill host is handed with every load and reload: the
// enabled "mcp" configuration rows as server objects, and the servers an
// allowed workspace's `.mcp.json` declares, registered once as built-in MCP
// rows (never the process's working directory's).
// Reads and writes the database one statement at a time; call from the
// blocking pool. Never fails: failures are logged and leave their part out.
#pragma once

#include <filesystem>
#include <vector>

#include "db/pool.h"
#include "utils/json/value.h"

namespace zq::services::skills {

// One object per enabled MCP row, by skill id: skillId, name, transportType,
// accountsEnabled, then the transport's members copied from the row's
// configuration (url and headers for "http", else command, args and env),
// then tokenEnvKey.
std::vector<utils::json::Value> build_mcp_servers_param(const db::Pool& pool);

// Registers each server of the `.mcp.json` in `dir` that has no row yet;
// rows that exist are never changed.
void sync_builtin_mcp_to_db(const db::Pool& pool, const std::filesystem::path& dir);

}  // namespace zq::services::skills
