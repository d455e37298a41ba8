// Bringing the skill rows in line with the plugins the skill host reports:
// a configuration row for every new plugin, app skills switched back on, and
// (at start-up) each plugin's metadata row. Runs its statements one at a time
// on the pool; call it from the blocking pool. Holds no lock.
#pragma once

#include "db/pool.h"
#include "services/skills/plugin_registry.h"

namespace zq::services::skills {

// What the row step did for one plugin.
enum class PluginRowChange { none, created, enabled_app_skill };

// Creates the plugin's configuration row when it has none (switched on
// unless the plugin says off and has no UI), or switches on the disabled row
// of an app skill. Failures are logged and change nothing.
PluginRowChange sync_plugin_row(const db::Pool& pool, const CachedPluginRecord& plugin);

// The start-up form over the cached registry: for every plugin but the
// host's own ("__…") and overridden copies, the configuration row first (its
// metadata refers to it), then the metadata. True when an app skill was
// switched back on, so the plugins are loaded again.
bool sync_plugins_to_db(const CachedPluginRegistry& registry, const db::Pool& pool);

// Whether a plugin is one the rows follow: not the host's own, not an overridden copy.
bool plugin_is_synced(const CachedPluginRecord& plugin);

}  // namespace zq::services::skills
