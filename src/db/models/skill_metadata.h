// Skill metadata (table `skill_metadata`), one row per plugin as the skill host
// reports it, and the app skills read from it: enabled skills with a UI panel.
// Read from the database, so the list exists whether or not the host runs.
// Records are plain values; one statement per query.
#pragma once

#include <boost/describe.hpp>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "db/error.h"
#include "db/executor.h"

namespace zq::db::models {

struct AppSkillSummary {
  std::string skill_id{};
  std::string name{};
  std::optional<std::string> ui_entry{};
  std::optional<std::string> icon_label{};
  bool enabled = false;
  std::string capabilities{};  // comma-separated, as stored

  // Skills with `has_ui` whose configuration row is enabled, by name in byte
  // order.
  static std::expected<std::vector<AppSkillSummary>, DbError> list_enabled(Executor ex);
};
BOOST_DESCRIBE_STRUCT(AppSkillSummary, (), (skill_id, name, ui_entry, icon_label, enabled, capabilities))

// A plugin's metadata as the skill host reports it. On an existing row the
// UI entry, icon and brand keep their stored value when given none.
struct UpsertSkillMetadata {
  std::string skill_id{};
  std::string name{};
  std::string description{};
  std::string version{};
  bool has_ui = false;
  std::optional<std::string> ui_entry{};
  std::optional<std::string> icon_path{};
  std::optional<std::string> icon_label{};
  std::optional<std::string> brand_slug{};
  bool has_python = false;
  std::string capabilities{};  // joined with ","
};

struct SkillMetadata {
  // Fails with the foreign-key error for a skill without a configuration row.
  static std::expected<void, DbError> upsert(Executor ex, const UpsertSkillMetadata& data);
  // The stored capabilities text; nothing without a row.
  static std::expected<std::optional<std::string>, DbError> find_capabilities(Executor ex, const std::string& skill_id);
  // The brand slug; nothing without a row or when it is NULL.
  static std::expected<std::optional<std::string>, DbError> find_brand_slug(Executor ex, const std::string& skill_id);
};

}  // namespace zq::db::models
