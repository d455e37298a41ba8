// Per-user UI personalization of a skill's panel (table
// `skill_personalizations`): seven opaque texts, stored and served unchanged.
// The application has one user, kLocalSkillUser. Records are plain values;
// each query is one statement on the executor given.
#pragma once

#include <boost/describe.hpp>
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

inline constexpr std::string_view kLocalSkillUser = "local";

// The seven texts of a write, also the write route's body (an object, or
// the texts in order); null or absent keeps what is stored.
struct SkillPersonalizationTexts {
  std::optional<std::string> theme_override{};
  std::optional<std::string> field_config{};
  std::optional<std::string> layout_config{};
  std::optional<std::string> component_overrides{};
  std::optional<std::string> custom_css{};
  std::optional<std::string> js_hooks{};
  std::optional<std::string> slot_content{};
  static constexpr bool json_reads_array = true;
  static constexpr std::array json_optional_keys{
      std::string_view("theme_override"), std::string_view("field_config"),  std::string_view("layout_config"),
      std::string_view("component_overrides"), std::string_view("custom_css"), std::string_view("js_hooks"),
      std::string_view("slot_content")};
};
BOOST_DESCRIBE_STRUCT(SkillPersonalizationTexts, (), (theme_override, field_config, layout_config,
                                                      component_overrides, custom_css, js_hooks, slot_content))

struct UpsertSkillPersonalization {
  std::string skill_id{};
  std::string user_id{};
  SkillPersonalizationTexts texts{};
};

struct SkillPersonalization {
  std::string skill_id{};
  std::string user_id{};
  std::optional<std::string> theme_override{};
  std::optional<std::string> field_config{};
  std::optional<std::string> layout_config{};
  std::optional<std::string> component_overrides{};
  std::optional<std::string> custom_css{};
  std::optional<std::string> js_hooks{};
  std::optional<std::string> slot_content{};
  std::string created_at{};
  std::string updated_at{};

  static std::expected<std::optional<SkillPersonalization>, DbError> find(Executor ex, std::string_view skill_id,
                                                                           std::string_view user_id);
  // By skill id.
  static std::expected<std::vector<SkillPersonalization>, DbError> find_all_for_user(Executor ex,
                                                                                     std::string_view user_id);
  // Fails with the foreign-key error for a skill without a configuration row.
  static std::expected<SkillPersonalization, DbError> upsert(Executor ex, const UpsertSkillPersonalization& data);
  // Rows deleted (0 or 1).
  static std::expected<std::int64_t, DbError> delete_(Executor ex, std::string_view skill_id,
                                                      std::string_view user_id);
};
BOOST_DESCRIBE_STRUCT(SkillPersonalization, (), (skill_id, user_id, theme_override, field_config, layout_config,
                                                 component_overrides, custom_css, js_hooks, slot_content, created_at,
                                                 updated_at))

}  // namespace zq::db::models
