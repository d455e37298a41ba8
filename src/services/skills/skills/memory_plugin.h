// What memory's mode needs of the skills: the two memory plugins, the
// embedding provider's record, the vector plugin's configuration row and the
// reload that hands the skill host the memory slot of the stored mode. Over
// the skill rows and the skill host's reload; the database calls block (run
// them on the blocking pool). Thread-safe.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <expected>
#include <optional>
#include <string_view>

#include "db/error.h"
#include "db/models/skill.h"
#include "db/pool.h"
#include "services/skills/skills/skill_error.h"

namespace zq::services::skills {

class SkillHostManager;  // services/skills/skills/skill_host_manager.h

// The memory slot's plugin in file mode and in vector mode.
inline constexpr std::string_view kFileMemoryPlugin = "memory-core";
inline constexpr std::string_view kVectorMemoryPlugin = "memory-lancedb";

// The provider row "provider:<id>" read as a provider; nothing when there is
// no row or it is no provider.
std::expected<std::optional<db::models::ProviderConfig>, db::DbError> find_memory_provider(const db::Pool& pool,
                                                                                           std::string_view provider_id);

// The vector plugin's row, switched on, its configuration replaced by
// {"embeddingProvider": id}; its agent list kept.
std::expected<db::models::SkillConfig, db::DbError> configure_vector_memory(const db::Pool& pool,
                                                                            std::string_view provider_id);

// "skills.reload" with the plugin configuration and the MCP servers (no
// workspace); the rows are not synced.
boost::asio::awaitable<std::expected<void, SkillError>> reload_memory_slot(db::Pool pool, SkillHostManager& manager);

}  // namespace zq::services::skills
