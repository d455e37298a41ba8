// The plugin configuration sent to the skill host with every load and
// reload: `plugins.slots.memory` (the memory plugin of the stored memory
// mode) and `plugins.entries` (one {enabled, config} per configuration row
// that is not an MCP server), built fresh from the database each time.
// Pure apart from its reads; thread-safe.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>

#include "db/pool.h"
#include "utils/json/value.h"

namespace zq::services::skills {

// The stored memory mode ("vector", "file", ...), nothing when none is
// stored, or the read's error text.
using MemoryModeReader = std::function<std::expected<std::optional<std::string>, std::string>(const db::Pool&)>;

// "memory.mode" in the memory store's settings.
std::expected<std::optional<std::string>, std::string> stored_memory_mode(const db::Pool& pool);

// Starts from `base` (an empty object without one); members of
// `plugins.entries` already there keep their value. Never fails: a failed
// read is logged and leaves its part out.
utils::json::Value build_plugins_config(const db::Pool& pool, std::optional<utils::json::Value> base = std::nullopt,
                                        const MemoryModeReader& memory_mode = stored_memory_mode);

}  // namespace zq::services::skills
