// The plugin list and the reload. The list is the running host's cached
// registry or, with no host, the enabled app skills from the database; the
// reload runs the shared reload sequence and answers the host's reply. A
// workspace's own plugins (and its `.mcp.json`) load only for a registered
// directory the user has allowed; for any other the list says why.
#include "db/models/skill_metadata.h"
#include "db/models/workspace_plugin_consent.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/registered_dirs.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/host_call.h"
#include "services/app/repo/registered_directory.h"
#include "services/skills/skills/reload_sequence.h"
#include "services/skills/skills/skill_host_manager.h"
#include "utils/json/record.h"
#include "utils/text/text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zq::server::routes::skills {

using services::skills::CachedPluginRecord;
using services::skills::CachedPluginRegistry;

struct ReloadSkillsPayload {
  std::optional<utils::json::Value> config{};  // null: no starting configuration
  std::optional<std::string> workspace_dir{};
  static constexpr bool json_reads_array = true;
};
BOOST_DESCRIBE_STRUCT(ReloadSkillsPayload, (), (config, workspace_dir))

struct WorkspaceConsentPayload {
  std::string workspace_dir;
  bool allowed = false;
};
BOOST_DESCRIBE_STRUCT(WorkspaceConsentPayload, (), (workspace_dir, allowed))

namespace {

// An enabled app skill as the host would list it, marked as read from the database.
CachedPluginRecord plugins_from_app_skill(db::models::AppSkillSummary skill) {
  CachedPluginRecord record{.id = std::move(skill.skill_id), .name = std::move(skill.name)};
  record.enabled = skill.enabled;
  record.status = "db-cached";
  record.has_ui = true;
  record.icon_label = std::move(skill.icon_label);
  record.ui_entry = std::move(skill.ui_entry);
  std::string_view rest = skill.capabilities;
  for (;;) {
    const auto comma = rest.find(',');
    const auto piece = utils::trim_whitespace(rest.substr(0, comma));
    if (!piece.empty()) record.capabilities.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return record;
}

// What a workspace directory named by a request gives the reload: its
// canonical path when its plugins are allowed, else the diagnostic saying why
// none of them load.
struct PluginsWorkspace {
  std::optional<std::string> allowed_dir{};
  std::optional<services::skills::PluginDiagnostic> refused{};
};

constexpr std::string_view kPluginsNotAllowed =
    "this directory's plugins are not loaded: they have not been allowed (PUT /api/skills/workspace-consent)";

// 400 for a directory that is relative, missing or outside every registered
// one; otherwise whether its plugins are allowed.
awaitable<std::expected<PluginsWorkspace, http::Response>> plugins_workspace(const AppState& state, std::string dir) {
  auto checking = refuse_unregistered_dir(state, "workspace_dir", dir);
  if (auto refusal = co_await std::move(checking)) co_return std::unexpected(std::move(*refusal));
  auto op = blocking([&]() -> std::expected<PluginsWorkspace, db::DbError> {
    auto canonical = services::repo::path_in_registered_directory(state.db.pool(), dir);
    if (!canonical) return std::unexpected(canonical.error());
    if (!*canonical) return PluginsWorkspace{};  // gone since the check: nothing of it loads
    const std::string text = (*canonical)->string();
    auto allowed = db::models::WorkspacePluginConsent::is_allowed(state.db.pool(), text);
    if (!allowed) return std::unexpected(allowed.error());
    if (*allowed) return PluginsWorkspace{.allowed_dir = text};
    return PluginsWorkspace{
        .refused = services::skills::PluginDiagnostic{
            .level = "warn", .source = text, .message = std::string(kPluginsNotAllowed)}};
  });
  auto judged = co_await std::move(op);
  if (!judged) co_return std::unexpected(ApiError(judged.error()).into_response());
  co_return std::move(*judged);
}

}  // namespace

awaitable<http::Response> list_plugins(const AppState& state, http::Request&) {
  if (auto manager = state.skill_host->manager()) co_return ok(manager->registry());
  auto op = blocking([&] { return db::models::AppSkillSummary::list_enabled(state.db.pool()); });
  auto skills = co_await std::move(op);
  CachedPluginRegistry registry;
  if (skills)  // a failed read lists nothing
    for (auto& skill : *skills) registry.plugins.push_back(plugins_from_app_skill(std::move(skill)));
  co_return ok(std::move(registry));
}

awaitable<http::Response> reload_skills(const AppState& state, http::Request& req) {
  auto body = http::json_body<ReloadSkillsPayload>(req);
  if (!body) co_return std::move(body.error());
  PluginsWorkspace workspace;
  if (body->workspace_dir) {
    auto judging = plugins_workspace(state, std::move(*body->workspace_dir));
    auto judged = co_await std::move(judging);
    if (!judged) co_return std::move(judged.error());
    workspace = std::move(*judged);
  }
  auto manager = state.skill_host->manager();
  if (!manager) co_return skill_host_error(services::skills::SkillError::not_started()).into_response();
  const bool allowed = workspace.allowed_dir.has_value();
  auto reloading = services::skills::run_skill_reload(
      state.db.pool(), *manager,
      {.base_config = std::move(body->config), .workspace_dir = std::move(workspace.allowed_dir),
       .register_builtin_mcp = allowed});
  auto reloaded = co_await std::move(reloading);
  if (!reloaded) co_return skill_host_error(reloaded.error()).into_response();
  // The app skills the sync switched on show as loaded until the next reload
  // reports them; a refused workspace is listed with its reason.
  const auto& ids = reloaded->switched_on;
  const auto& refused = workspace.refused;
  if (!ids.empty() || refused)
    manager->patch_registry([&ids, &refused](CachedPluginRegistry& registry) {
      for (auto& plugin : registry.plugins)
        if (std::find(ids.begin(), ids.end(), plugin.id) != ids.end()) {
          plugin.enabled = true;
          plugin.status = "loaded";
          plugin.error.reset();
        }
      if (refused) registry.diagnostics.push_back(*refused);
    });
  if (!refused) co_return ok(std::move(reloaded->result));
  auto reply = reloaded->result.get();
  if (reply.is_object()) {
    auto& diagnostics = reply["diagnostics"];
    if (!diagnostics.is_array()) diagnostics = nlohmann::ordered_json::array();
    diagnostics.push_back(utils::json::to_ordered_json(*refused));
  }
  co_return ok(utils::json::Value(std::move(reply)));
}

awaitable<http::Response> list_workspace_consents(const AppState& state, http::Request&) {
  auto op = blocking([&] { return db::models::WorkspacePluginConsent::find_all(state.db.pool()); });
  auto listed = co_await std::move(op);
  if (!listed) co_return ApiError(listed.error()).into_response();
  co_return ok(std::move(*listed));
}

// Stored under the directory's canonical path, which must be a registered one.
awaitable<http::Response> set_workspace_consent(const AppState& state, http::Request& req) {
  auto body = http::json_body<WorkspaceConsentPayload>(req);
  if (!body) co_return std::move(body.error());
  auto checking = refuse_unregistered_dir(state, "workspace_dir", body->workspace_dir);
  if (auto refusal = co_await std::move(checking)) co_return std::move(*refusal);
  auto op = blocking([&]() -> std::expected<std::optional<db::models::WorkspacePluginConsent>, db::DbError> {
    auto canonical = services::repo::path_in_registered_directory(state.db.pool(), body->workspace_dir);
    if (!canonical) return std::unexpected(canonical.error());
    if (!*canonical) return std::nullopt;
    auto set = db::models::WorkspacePluginConsent::set(state.db.pool(), (*canonical)->string(), body->allowed);
    if (!set) return std::unexpected(set.error());
    return std::move(*set);
  });
  auto stored = co_await std::move(op);
  if (!stored) co_return ApiError(stored.error()).into_response();
  if (!*stored) co_return ApiError::bad_request("workspace_dir is not an existing directory: " + body->workspace_dir).into_response();
  co_return ok(std::move(**stored));
}

}  // namespace zq::server::routes::skills
