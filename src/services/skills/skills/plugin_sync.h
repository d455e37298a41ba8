// Bringing the skill rows in line with the plugins the skill host reports:
// a configuration row for every new plugin, app skills switched back on, and
// (at start-up) each plugin's metadata row. Two forms share the row step:
// the start-up's over the cached registry and the reload's over the raw
// "skills.reload" reply. Runs its statements one at a time on the pool; call
// it from the blocking pool. Holds no lock.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "db/pool.h"
#include "services/skills/skills/plugin_registry.h"
#include "utils/json/value.h"

namespace zq::services::skills {

// What the row step did for one plugin.
enum class PluginRowChange { none, created, enabled_app_skill };

// One plugin as the row step sees it.
struct PluginRow {
  std::string_view id;
  bool has_ui = false;
  bool says_off = false;  // the plugin reports itself switched off
};

// Where the two forms differ.
struct PluginRowRules {
  bool create_when_lookup_fails = false;  // the reload's: a failed look-up counts as no row
  bool leave_mcp_rows = false;            // the reload's: an MCP row is never changed
};

// Creates the plugin's configuration row when it has none (switched on
// unless the plugin says off and has no UI), or switches on the disabled row
// of an app skill. A failed creation is logged; a failed switch-on is not
// looked at.
PluginRowChange sync_plugin_row(const db::Pool& pool, const PluginRow& plugin, PluginRowRules rules = {});

// The start-up form over the cached registry: for every plugin but the
// host's own ("__…") and overridden copies, the configuration row first (its
// metadata refers to it), then the metadata. True when an app skill was
// switched back on, so the plugins are loaded again.
bool sync_plugins_to_db(const CachedPluginRegistry& registry, const db::Pool& pool);

// The reload form over the raw reply: rows only, no metadata, MCP rows left
// alone. The ids of the app skills switched back on, in the reply's order.
std::vector<std::string> sync_plugins_to_db(const utils::json::Value& reload_reply, const db::Pool& pool);

// Whether a plugin is one the rows follow: not the host's own, not an overridden copy.
bool plugin_is_synced(std::string_view id, const std::string* error);

}  // namespace zq::services::skills
