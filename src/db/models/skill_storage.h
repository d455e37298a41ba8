// Each skill's key/value storage (table `skill_storage`): text values under
// text keys, never interpreted. Skill ids here are not references, so values
// can exist for a skill without a configuration row. One statement per call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct SkillStorage {
  static std::expected<std::optional<std::string>, DbError> get(Executor ex, std::string_view skill_id,
                                                                std::string_view key);
  // Inserts or overwrites.
  static std::expected<void, DbError> set(Executor ex, std::string_view skill_id, std::string_view key,
                                          std::string_view value);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view skill_id, std::string_view key);
  // In byte order.
  static std::expected<std::vector<std::string>, DbError> list_keys(Executor ex, std::string_view skill_id);
};

}  // namespace zq::db::models
