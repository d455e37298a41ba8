#include <nlohmann/json.hpp>

#include <filesystem>
#include <spdlog/spdlog.h>

#include "db/models/skill.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "server/routes/skills/host_call.h"
#include "server/routes/skills/skill_search.h"
#include "services/app/config/ui_language.h"
#include "services/skills/skills/reload_sequence.h"
#include "services/skills/skills/skill_host_manager.h"

namespace zq::server::routes::skills {

using services::skills::SkillError;

namespace {

constexpr std::uint64_t kCreateSkillLimitMs = 90000;

// The UI's locale: a fixed language's code, the browser's detected one, else "en".
std::string create_skill_locale(const AppState& state) {
  return state.config->read([](const services::config::Config& c) {
    if (c.language != services::config::UiLanguage::BROWSER)
      return std::string(services::config::locale_code(c.language));
    return c.detected_browser_locale.value_or("en");
  });
}

// "skills.create"'s params in the host's order; the host always writes a global skill.
nlohmann::ordered_json create_skill_params(const AppState& state, const CreateSkillPayload& body) {
  nlohmann::ordered_json params = nlohmann::ordered_json::object();
  params["skillId"] = body.skill_id;
  params["name"] = body.name;
  params["description"] = body.description ? nlohmann::ordered_json(*body.description) : nullptr;
  params["runtime"] = body.runtime;
  params["scope"] = "global";
  params["workspaceDir"] = nullptr;
  params["tools"] = nlohmann::ordered_json::array();
  for (const auto& tool : body.tools) params["tools"].push_back(tool.get());
  params["dependencies"] = body.dependencies;
  if (body.providerRegistration) params["providerRegistration"] = body.providerRegistration->get();
  if (body.origin) params["origin"] = *body.origin;
  if (body.i18n) {
    params["i18n"] = body.i18n->get();
  } else if (const std::string locale = create_skill_locale(state); locale != "en") {
    nlohmann::ordered_json texts = {{"name", body.name}};
    if (body.description) texts["description"] = *body.description;
    params["i18n"] = nlohmann::ordered_json::object({{locale, std::move(texts)}});
  }
  return params;
}

// A tool's implementation file is read from the new skill's own directory
// only: a relative path without "..". The host checks the real path again.
std::optional<std::string> create_skill_refused_file(const CreateSkillPayload& body) {
  for (const auto& tool : body.tools) {
    const auto& t = tool.get();
    if (!t.is_object()) continue;
    auto file = t.find("implementation_file");
    if (file == t.end() || file->is_null()) continue;
    const auto* text = file->get_ptr<const std::string*>();
    bool inside = text && !text->empty() && text->find('\0') == std::string::npos;
    if (inside) {
      const std::filesystem::path path(*text);
      inside = path.is_relative();
      for (const auto& part : path) inside = inside && part != "..";
    }
    if (!inside) return "implementation_file must be a path inside the skill's directory: " + file->dump();
  }
  return std::nullopt;
}

}  // namespace

// Alternatives first (also when no host runs), then the host writes the
// skill, its row is reset and switched on, and the plugins are reloaded.
awaitable<http::Response> create_skill(const AppState& state, http::Request& req) {
  auto body = http::json_body<CreateSkillPayload>(req);
  if (!body) co_return std::move(body.error());
  if (auto refused = create_skill_refused_file(*body)) co_return ApiError::bad_request(*refused).into_response();
  auto discovering = discover_existing_alternatives(state, *body);
  const auto alternatives = co_await std::move(discovering);

  auto manager = state.skill_host->manager();
  std::shared_ptr<services::skills::JsonRpcClient> client;
  if (manager) {
    auto getting = manager->live_client();
    client = co_await std::move(getting);
  }
  if (!client) co_return skill_host_error(SkillError::not_started()).into_response();
  auto creating = client->call("skills.create", utils::json::Value(create_skill_params(state, *body)),
                               kCreateSkillLimitMs);
  auto created = co_await std::move(creating);
  if (!created) co_return skill_host_error(created.error()).into_response();

  auto recording = blocking([&state, id = body->skill_id] {
    return db::models::SkillConfig::upsert(state.db.pool(), {.skill_id = id, .config_json = "{}", .enabled = true});
  });
  auto recorded = co_await std::move(recording);
  if (!recorded) spdlog::warn("failed to sync created skill to db: {}", recorded.error().message());

  auto reloading = services::skills::run_skill_reload(state.db.pool(), *manager, services::skills::SkillReload{});
  auto reloaded = co_await std::move(reloading);
  if (!reloaded) spdlog::warn("auto-reload after create_skill failed: {}", reloaded.error().message());

  nlohmann::ordered_json data = created->get().is_object() ? created->get()
                                                             : nlohmann::ordered_json{{"result", created->get()}};
  if (!alternatives.empty()) {
    spdlog::info("pre-create discovery found existing alternatives skill_id={} alternatives_count={}",
                 body->skill_id, alternatives.size());
    data["existing_alternatives"] = utils::json::to_ordered_json(alternatives);
  }
  co_return ok(utils::json::Value(std::move(data)));
}

}  // namespace zq::server::routes::skills
