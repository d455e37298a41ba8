// The provider routes. A provider is the "provider:<id>" configuration row;
// its API key lives in the credential store, keyed by the provider id, and
// only the key route hands it out.
#include "db/models/encrypted_credential.h"
#include "db/models/skill.h"
#include "db/models/skill_account.h"
#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "utils/json/ordered_map.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <array>

namespace zq::server::routes::skills {

using db::models::ProviderConfig;
using db::models::SkillConfig;

struct UpsertProviderPayload {
  std::string provider_id;
  std::string display_name;
  std::string capability;
  std::optional<std::string> api_key{};      // "" removes the stored key; absent keeps its state
  std::optional<std::string> config_json{};  // JSON text; what does not parse is stored as null
  std::optional<bool> enabled{};
  std::optional<double> quality_score{};
  std::optional<double> cost_score{};
};
BOOST_DESCRIBE_STRUCT(UpsertProviderPayload, (), (provider_id, display_name, capability, api_key, config_json,
                                                  enabled, quality_score, cost_score))

struct CapabilityStatus {
  bool available = false;
  std::optional<std::string> provider{};
};
BOOST_DESCRIBE_STRUCT(CapabilityStatus, (), (available, provider))

struct ApiKeyResponse {
  std::string api_key;
};
BOOST_DESCRIBE_STRUCT(ApiKeyResponse, (), (api_key))

namespace {

constexpr std::array<std::string_view, 5> kProvidersBuiltinCapabilities = {"tts", "image-gen", "stock-footage",
                                                                            "embedding", "chat"};

std::string providers_row_id(std::string_view provider_id) {
  return std::string(db::models::kProviderSkillPrefix) + std::string(provider_id);
}

std::vector<ProviderConfig> providers_of(const std::vector<SkillConfig>& rows) {
  std::vector<ProviderConfig> out;
  for (const auto& row : rows)
    if (auto p = SkillConfig::parse_provider_config(row)) out.push_back(std::move(*p));
  return out;
}

// The key state after the payload's key is settled.
std::expected<bool, ApiError> providers_settle_key(const db::Pool& pool, const UpsertProviderPayload& body) {
  if (body.api_key && !body.api_key->empty()) {
    auto stored = db::store_encrypted_credential(pool, db::models::kAiServicesCredentialService, body.provider_id,
                                                 *body.api_key);
    if (!stored) return std::unexpected(credential_store_error(stored.error()));
    return true;
  }
  if (body.api_key) {
    auto gone = db::delete_encrypted_credential(pool, db::models::kAiServicesCredentialService, body.provider_id);
    if (!gone) return std::unexpected(credential_store_error(gone.error()));
    return false;
  }
  auto row = SkillConfig::find_by_id(pool, providers_row_id(body.provider_id));
  if (!row) return std::unexpected(ApiError(row.error()));
  if (!*row) return false;
  auto stored = SkillConfig::parse_provider_config(**row);
  return stored && stored->has_api_key;
}

}  // namespace

awaitable<http::Response> list_providers(const AppState& state, http::Request&) {
  auto op = blocking([&] { return SkillConfig::find_providers(state.db.pool()); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(providers_of(*rows));
}

awaitable<http::Response> list_providers_by_capability(const AppState& state, http::Request& req) {
  auto capability = http::path_text(req, "capability");
  if (!capability) co_return std::move(capability.error());
  auto op = blocking([&] { return SkillConfig::find_providers_by_capability(state.db.pool(), *capability); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  co_return ok(providers_of(*rows));
}

awaitable<http::Response> upsert_provider(const AppState& state, http::Request& req) {
  auto body = http::json_body<UpsertProviderPayload>(req);
  if (!body) co_return std::move(body.error());
  auto op = blocking([&]() -> std::expected<ProviderConfig, ApiError> {
    const auto& pool = state.db.pool();
    auto has_key = providers_settle_key(pool, *body);
    if (!has_key) return std::unexpected(has_key.error());
    ProviderConfig config{.provider_id = body->provider_id,
                          .display_name = body->display_name,
                          .capability = body->capability,
                          .has_api_key = *has_key,
                          .enabled = body->enabled.value_or(true),
                          .quality_score = body->quality_score.value_or(0.5),
                          .cost_score = body->cost_score.value_or(0.5),
                          .provider_config = {}};
    if (body->config_json) {
      auto parsed = nlohmann::ordered_json::parse(*body->config_json, nullptr, false);
      if (!parsed.is_discarded()) config.provider_config = utils::json::Value(std::move(parsed));
    }
    auto row = SkillConfig::upsert(pool, {.skill_id = providers_row_id(config.provider_id),
                                          .config_json = utils::json::to_json(config),
                                          .enabled = config.enabled,
                                          .skill_type = "provider",
                                          .agent_profiles = std::nullopt});
    if (!row) return std::unexpected(ApiError(row.error()));
    return config;
  });
  auto saved = co_await std::move(op);
  if (!saved) co_return saved.error().into_response();
  co_return ok(std::move(*saved));
}

awaitable<http::Response> get_provider_capabilities(const AppState& state, http::Request&) {
  auto op = blocking([&] { return SkillConfig::find_providers(state.db.pool()); });
  auto rows = co_await std::move(op);
  if (!rows) co_return ApiError(rows.error()).into_response();
  // The first usable provider in id order serves its capability.
  utils::json::OrderedMap<CapabilityStatus> map;
  for (const auto& p : providers_of(*rows))
    if (p.enabled && p.has_api_key && !map.find(p.capability))
      map.entries.emplace_back(p.capability, CapabilityStatus{.available = true, .provider = p.provider_id});
  for (auto name : kProvidersBuiltinCapabilities)
    if (!map.find(name)) map.entries.emplace_back(std::string(name), CapabilityStatus{});
  co_return ok(std::move(map));
}

awaitable<http::Response> delete_provider(const AppState& state, http::Request& req) {
  auto provider_id = http::path_text(req, "provider_id");
  if (!provider_id) co_return std::move(provider_id.error());
  auto op = blocking([&] {
    const auto& pool = state.db.pool();
    const auto row_id = providers_row_id(*provider_id);
    // The key goes even when no row is left; so do the tokens of any account
    // the row carries, which its cascade would orphan.
    if (auto gone = db::delete_encrypted_credential(pool, db::models::kAiServicesCredentialService, *provider_id);
        !gone)
      spdlog::warn("failed to delete the API key of provider {}: {}", *provider_id, gone.error().message());
    if (auto gone = db::models::delete_skill_account_tokens(pool, row_id); !gone)
      spdlog::warn("failed to delete the account tokens of skill {}: {}", row_id, gone.error().message());
    return SkillConfig::delete_(pool, row_id);
  });
  auto deleted = co_await std::move(op);
  if (!deleted) co_return ApiError(deleted.error()).into_response();
  if (*deleted == 0) co_return ApiError::not_found("Provider not found").into_response();
  co_return ok(utils::Unit{});
}

awaitable<http::Response> get_provider_api_key(const AppState& state, http::Request& req) {
  auto provider_id = http::path_text(req, "provider_id");
  if (!provider_id) co_return std::move(provider_id.error());
  auto op = blocking([&] {
    return db::load_encrypted_credential(state.db.pool(), db::models::kAiServicesCredentialService, *provider_id);
  });
  auto key = co_await std::move(op);
  if (!key) co_return credential_store_error(key.error()).into_response();
  if (!*key) co_return ApiError::not_found("No API key stored for this provider").into_response();
  co_return ok(ApiKeyResponse{.api_key = std::move(**key)});
}

}  // namespace zq::server::routes::skills
