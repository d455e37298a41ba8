// The skill host's report of its plugins (the result of "plugins.load" and
// "skills.reload"): one record per plugin and the loading diagnostics. Read
// in the host's camelCase spellings as well as snake case, written in snake
// case with absent optional members left out (`origin` always written).
// Plain values.
#pragma once

#include <boost/describe.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/json/value.h"

namespace zq::services::skills {

using PluginKeyAlias = std::pair<std::string_view, std::string_view>;  // {second spelling, key}

struct CachedPluginRecord {
  std::string id{};
  std::string name{};
  std::optional<std::string> version{};
  std::optional<std::string> description{};
  std::optional<std::string> kind{};
  std::optional<std::string> runtime{};
  bool enabled = false;
  std::string status{};  // "loaded", "db-cached", or the host's own text
  std::optional<std::string> error{};
  std::vector<std::string> tool_names{};
  std::vector<std::string> hook_names{};
  std::vector<std::string> commands{};
  std::vector<std::string> services{};
  bool config_schema = false;
  std::optional<utils::json::Value> config_json_schema{};
  std::optional<utils::json::Value> config_ui_hints{};
  bool has_ui = false;
  std::optional<std::string> icon_label{};
  std::optional<std::string> icon_path{};
  std::optional<std::string> brand_slug{};
  std::optional<std::string> ui_entry{};
  std::optional<std::string> database_type{};
  bool has_python = false;
  std::vector<std::string> widget_names{};
  bool lan_access = false;
  bool accounts_enabled = false;
  std::vector<std::string> provider_ids{};
  std::optional<utils::json::Value> customization{};
  std::optional<std::string> origin{};  // "bundled" for the host's own extensions
  std::vector<std::string> capabilities{};
  std::optional<utils::json::Value> i18n{};
  std::optional<std::vector<utils::json::Value>> enable_requirements{};

  static constexpr std::array json_optional_keys{
      std::string_view("tool_names"),   std::string_view("hook_names"),       std::string_view("commands"),
      std::string_view("services"),     std::string_view("config_schema"),    std::string_view("has_ui"),
      std::string_view("has_python"),   std::string_view("widget_names"),     std::string_view("lan_access"),
      std::string_view("accounts_enabled"), std::string_view("provider_ids"), std::string_view("capabilities")};
  static constexpr std::array json_skip_absent_keys{
      std::string_view("version"),      std::string_view("description"),  std::string_view("kind"),
      std::string_view("runtime"),      std::string_view("error"),        std::string_view("config_json_schema"),
      std::string_view("config_ui_hints"), std::string_view("icon_label"), std::string_view("icon_path"),
      std::string_view("brand_slug"),   std::string_view("ui_entry"),     std::string_view("database_type"),
      std::string_view("customization"), std::string_view("i18n"),        std::string_view("enable_requirements")};
  static constexpr std::array json_aliases{
      PluginKeyAlias{"toolNames", "tool_names"},       PluginKeyAlias{"hookNames", "hook_names"},
      PluginKeyAlias{"configSchema", "config_schema"}, PluginKeyAlias{"configJsonSchema", "config_json_schema"},
      PluginKeyAlias{"configUiHints", "config_ui_hints"}, PluginKeyAlias{"hasUI", "has_ui"},
      PluginKeyAlias{"iconLabel", "icon_label"},       PluginKeyAlias{"iconPath", "icon_path"},
      PluginKeyAlias{"brandSlug", "brand_slug"},       PluginKeyAlias{"uiEntry", "ui_entry"},
      PluginKeyAlias{"databaseType", "database_type"}, PluginKeyAlias{"hasPython", "has_python"},
      PluginKeyAlias{"widgetNames", "widget_names"},   PluginKeyAlias{"lanAccess", "lan_access"},
      PluginKeyAlias{"accountsEnabled", "accounts_enabled"}, PluginKeyAlias{"providerIds", "provider_ids"},
      PluginKeyAlias{"enableRequirements", "enable_requirements"}};
};
BOOST_DESCRIBE_STRUCT(CachedPluginRecord, (),
                      (id, name, version, description, kind, runtime, enabled, status, error, tool_names, hook_names,
                       commands, services, config_schema, config_json_schema, config_ui_hints, has_ui, icon_label,
                       icon_path, brand_slug, ui_entry, database_type, has_python, widget_names, lan_access,
                       accounts_enabled, provider_ids, customization, origin, capabilities, i18n,
                       enable_requirements))

struct PluginDiagnostic {
  std::string level{};
  std::optional<std::string> plugin_id{};
  std::optional<std::string> source{};
  std::string message{};
  static constexpr std::array json_skip_absent_keys{std::string_view("plugin_id"), std::string_view("source")};
};
BOOST_DESCRIBE_STRUCT(PluginDiagnostic, (), (level, plugin_id, source, message))

struct CachedPluginRegistry {
  std::vector<CachedPluginRecord> plugins{};
  std::vector<PluginDiagnostic> diagnostics{};

  // Nothing when the value is not a registry (a member missing, a record
  // that does not read).
  static std::optional<CachedPluginRegistry> read(const utils::json::Value& value);
};
BOOST_DESCRIBE_STRUCT(CachedPluginRegistry, (), (plugins, diagnostics))

}  // namespace zq::services::skills
