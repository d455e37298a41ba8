// Switching a skill on and off. Switching on is guarded by the requirements
// the skill host reports for the plugin (an account with a token,
// configuration keys, a usable provider) and frees the plugin's exclusive
// kind slot by switching off the sibling that holds it. Only the rows'
// `enabled` flags change; the host sees them at its next reload.
#include "db/models/skill.h"
#include "db/models/skill_account.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "services/skills/skills/skill_host_manager.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

namespace zq::server::routes::skills {

using db::models::SkillConfig;

struct EnableFailure {
  std::string requirement_type;
  std::string message;
  utils::json::Value details;
};
BOOST_DESCRIBE_STRUCT(EnableFailure, (), (requirement_type, message, details))

struct EnableValidationError {
  std::string code = "ENABLE_REQUIREMENTS_NOT_MET";
  std::vector<EnableFailure> failures;
};
BOOST_DESCRIBE_STRUCT(EnableValidationError, (), (code, failures))

struct EnableSkillResult {
  std::optional<SkillConfig> skill;
  std::vector<std::string> disabled_siblings;
};
BOOST_DESCRIBE_STRUCT(EnableSkillResult, (), (skill, disabled_siblings))

namespace {

using Json = nlohmann::ordered_json;

// What the registry says of the plugin, copied out of it.
struct EnablePlugin {
  std::vector<utils::json::Value> requirements;
  std::optional<std::string> kind;
  std::vector<std::string> siblings;  // other plugins of the same kind, in registry order
};

EnablePlugin enable_plugin_of(const AppState& state, std::string_view skill_id) {
  EnablePlugin out;
  auto manager = state.skill_host->manager();
  if (!manager) return out;
  const auto registry = manager->registry();
  const services::skills::CachedPluginRecord* found = nullptr;
  for (const auto& plugin : registry.plugins)
    if (plugin.id == skill_id) {
      found = &plugin;
      break;
    }
  if (!found) return out;
  out.requirements = found->enable_requirements.value_or(std::vector<utils::json::Value>{});
  out.kind = found->kind;
  if (out.kind)
    for (const auto& plugin : registry.plugins)
      if (plugin.id != skill_id && plugin.kind == out.kind) out.siblings.push_back(plugin.id);
  return out;
}

const Json* enable_member(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> enable_text(const Json& object, const char* key) {
  const Json* v = enable_member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// The unmet requirements, in order; a failed read of the row or the accounts is the error.
std::expected<std::vector<EnableFailure>, db::DbError> enable_unmet(const db::Pool& pool, const std::string& skill_id,
                                                                     const std::vector<utils::json::Value>& list) {
  auto row = SkillConfig::find_by_id(pool, skill_id);
  if (!row) return std::unexpected(row.error());
  Json config = *row ? Json::parse((*row)->config_json, nullptr, false) : Json::object();
  if (!config.is_object()) config = Json::object();  // not JSON, or no object: no keys

  std::vector<EnableFailure> failures;
  for (const auto& value : list) {
    const Json& req = value.get();
    if (!req.is_object()) continue;
    const auto type = enable_text(req, "type");
    if (!type) continue;
    if (*type == "account") {
      auto accounts = db::models::SkillAccount::find_by_skill(pool, skill_id);
      if (!accounts) return std::unexpected(accounts.error());
      bool token = false;
      for (const auto& a : *accounts) token = token || a.has_token;
      if (!token)
        failures.push_back({"account", enable_text(req, "message").value_or("Please configure at least one account with a token"),
                            utils::json::Value(Json::object())});
    } else if (*type == "config") {
      const Json* fields = enable_member(req, "fields");
      if (!fields || !fields->is_array()) continue;
      Json missing = Json::array();
      std::string joined;
      for (const auto& field : *fields) {
        if (!field.is_string()) continue;
        const auto& key = field.get_ref<const std::string&>();
        const Json* v = enable_member(config, key.c_str());
        if (v && !v->is_null() && *v != "") continue;
        joined += (joined.empty() ? "" : ", ") + key;
        missing.push_back(key);
      }
      if (!missing.empty())
        failures.push_back({"config", enable_text(req, "message").value_or("Missing required config: " + joined),
                            utils::json::Value(Json{{"missing_fields", std::move(missing)}})});
    } else if (*type == "provider") {
      const auto capability = enable_text(req, "capability");
      if (!capability) continue;
      // A count that fails counts as no provider.
      auto count = SkillConfig::count_usable_providers(pool, *capability);
      if (count && *count > 0) continue;
      const auto label = enable_text(req, "label").value_or(*capability);
      const auto description = enable_text(req, "description");
      Json details = Json::object();
      details["capability"] = *capability;
      details["label"] = label;
      details["description"] = description ? Json(*description) : Json(nullptr);
      failures.push_back({"provider", "Provider required: " + label, utils::json::Value(std::move(details))});
    }
  }
  return failures;
}

std::string enable_joined(const std::vector<std::string>& ids) {
  std::string out = "[";
  for (const auto& id : ids) out += (out.size() > 1 ? ", " : "") + id;
  return out + "]";
}

// After a switch, for MCP rows; `when` names the switch in the warning.
void enable_apply_mcp(const db::Pool& pool, const std::optional<SkillConfig>& row, std::string_view when) {
  if (!row || row->skill_type != "mcp") return;
  if (auto applied = apply_mcp_to_agents(pool); !applied)
    spdlog::warn("failed to apply MCP config state after {}: {}", when, applied.error().message());
}

}  // namespace

awaitable<http::Response> enable_skill(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  const auto plugin = enable_plugin_of(state, *skill_id);

  using Outcome = std::variant<EnableSkillResult, EnableValidationError>;
  auto op = blocking([&]() -> std::expected<Outcome, db::DbError> {
    const auto& pool = state.db.pool();
    if (!plugin.requirements.empty()) {
      auto failures = enable_unmet(pool, *skill_id, plugin.requirements);
      if (!failures) return std::unexpected(failures.error());
      if (!failures->empty()) return EnableValidationError{.failures = std::move(*failures)};
    }
    EnableSkillResult result;
    for (const auto& sibling : plugin.siblings) {
      auto row = SkillConfig::find_by_id(pool, sibling);
      if (!row || !*row || !(*row)->enabled) continue;
      (void)SkillConfig::set_enabled(pool, sibling, false);
      result.disabled_siblings.push_back(sibling);
    }
    if (!result.disabled_siblings.empty())
      spdlog::info("auto-disabled sibling skills for exclusive kind slot skill_id={} kind={} disabled={}", *skill_id,
                   *plugin.kind, enable_joined(result.disabled_siblings));
    auto row = SkillConfig::set_enabled(pool, *skill_id, true);
    if (!row) return std::unexpected(row.error());
    enable_apply_mcp(pool, *row, "enable");
    result.skill = std::move(*row);
    return result;
  });
  auto outcome = co_await std::move(op);
  if (!outcome) co_return ApiError(outcome.error()).into_response();
  if (auto* refused = std::get_if<EnableValidationError>(&*outcome)) co_return refused_with(std::move(*refused));
  co_return ok(std::get<EnableSkillResult>(std::move(*outcome)));
}

awaitable<http::Response> disable_skill(const AppState& state, http::Request& req) {
  auto skill_id = http::path_text(req, "skill_id");
  if (!skill_id) co_return std::move(skill_id.error());
  auto op = blocking([&]() -> std::expected<std::optional<SkillConfig>, db::DbError> {
    auto row = SkillConfig::set_enabled(state.db.pool(), *skill_id, false);
    if (row) enable_apply_mcp(state.db.pool(), *row, "disable");
    return row;
  });
  auto row = co_await std::move(op);
  if (!row) co_return ApiError(row.error()).into_response();
  co_return ok(std::move(*row));
}

}  // namespace zq::server::routes::skills
