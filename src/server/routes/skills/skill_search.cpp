#include "server/routes/skills/skill_search.h"

#include <cmath>
#include <functional>
#include <set>

#include "server/http/extract.h"
#include "server/reply.h"
#include "server/routes/handler.h"
#include "server/routes/skills/handlers.h"
#include "services/skills/marketplace/marketplace_service.h"
#include "services/skills/marketplace/registry_manager.h"
#include "services/skills/skills/skill_host_manager.h"
#include "utils/text/text.h"

namespace zq::server::routes::skills {

using services::skills::CachedPluginRecord;

namespace {

constexpr std::string_view kOverriddenError = "overridden by global plugin";

bool skill_search_hidden(const CachedPluginRecord& p) { return p.id.starts_with("__"); }
bool skill_search_bundled(const CachedPluginRecord& p) { return p.origin == "bundled"; }

// The host's plugins, copied: empty while no host runs.
std::vector<CachedPluginRecord> skill_search_plugins(const AppState& state) {
  auto manager = state.skill_host->manager();
  if (!manager) return {};
  return manager->registry().plugins;
}

// A catalog entry or an outside hit: something to install, not installed.
SkillSearchResult skill_search_marketplace_result(const db::models::MarketplaceCatalogEntry& e,
                                                 std::string registry) {
  SkillSearchResult r;
  r.source = "marketplace";
  r.skill_id = e.package_id;
  r.name = e.name;
  r.description = e.description;
  r.package_id = e.package_id;
  r.source_registry = std::move(registry);
  return r;
}

SkillSearchResult skill_search_external_result(const services::marketplace::ScoredExternalResult& hit) {
  const std::string_view id = hit.result.entry.package_id;
  SkillSearchResult r = skill_search_marketplace_result(
      hit.result.entry, id.starts_with("npm:") ? "npm" : id.starts_with("smithery:") ? "smithery" : "external");
  r.relevance_score = std::round(hit.score * 100.0) / 100.0;  // halves away from zero
  return r;
}

// The catalog entries whose ids no installed plugin has; nothing when the query fails.
boost::asio::awaitable<std::vector<SkillSearchResult>> skill_search_catalog(const AppState& state,
                                                                            std::string query, std::int64_t limit,
                                                                            std::set<std::string> installed) {
  db::models::MarketplaceSearchParams params;
  params.query = std::move(query);
  params.limit = limit;
  auto searching = blocking([&state, params] {
    return services::marketplace::MarketplaceService::search_catalog(state.db.pool(), params);
  });
  auto found = co_await std::move(searching);
  std::vector<SkillSearchResult> out;
  if (!found) co_return out;
  for (const auto& e : *found)
    if (!installed.contains(e.package_id)) out.push_back(skill_search_marketplace_result(e, "zelqo-catalog"));
  co_return out;
}

// Outside hits for the places still free, none whose id is already listed.
// The first appended hit scoring at least 0.5 is marked when `recommend`.
boost::asio::awaitable<void> skill_search_external(const AppState& state, std::string query, std::size_t limit,
                                                   bool recommend, std::vector<SkillSearchResult>& results) {
  if (results.size() >= limit || !state.registry_manager) co_return;
  std::set<std::string> listed;
  for (const auto& r : results) listed.insert(r.skill_id);
  auto searching = state.registry_manager->search_external(std::move(query), limit - results.size());
  auto hits = co_await std::move(searching);
  bool recommended = false;
  for (const auto& hit : hits) {
    if (listed.contains(hit.result.entry.package_id)) continue;
    results.push_back(skill_search_external_result(hit));
    if (recommend && !recommended && hit.score >= 0.5) {
      results.back().recommended = true;
      recommended = true;
    }
  }
}

}  // namespace

bool plugin_matches_query(const CachedPluginRecord& plugin, std::string_view lowered_query) {
  if (lowered_query.empty()) return true;
  if (utils::to_lower_unicode(plugin.name).contains(lowered_query)) return true;
  if (plugin.description && utils::to_lower_unicode(*plugin.description).contains(lowered_query)) return true;
  for (const auto& tool : plugin.tool_names)
    if (utils::to_lower_unicode(tool).contains(lowered_query)) return true;
  return false;
}

SkillSearchResult plugin_to_search_result(const CachedPluginRecord& plugin, std::string source) {
  SkillSearchResult r;
  r.source = std::move(source);
  r.skill_id = plugin.id;
  r.name = plugin.name;
  r.description = plugin.description;
  r.installed = true;
  r.enabled = plugin.enabled;
  r.has_ui = plugin.has_ui;
  r.tools = plugin.tool_names;
  r.config_required = plugin.config_json_schema.has_value();
  return r;
}

std::string build_discovery_query(const CreateSkillPayload& payload) {
  std::string query = payload.name;
  if (payload.description) {
    const std::string_view trimmed = utils::trim_whitespace(*payload.description);
    if (!trimmed.empty() && trimmed.size() <= 100) query += " " + std::string(trimmed);
  }
  return query;
}

boost::asio::awaitable<std::vector<SkillSearchResult>> discover_existing_alternatives(const AppState& state,
                                                                                     CreateSkillPayload payload) {
  constexpr std::size_t kAlternatives = 5;
  const std::string query = build_discovery_query(payload);
  std::vector<SkillSearchResult> results;
  if (query.empty()) co_return results;
  const std::string lowered = utils::to_lower_unicode(query);
  const auto plugins = skill_search_plugins(state);
  std::set<std::string> installed;
  for (const auto& p : plugins) {
    installed.insert(p.id);
    if (skill_search_hidden(p) || p.error == kOverriddenError || p.id == payload.skill_id) continue;
    if (plugin_matches_query(p, lowered))
      results.push_back(plugin_to_search_result(p, skill_search_bundled(p) ? "official" : "user"));
  }
  auto searching = skill_search_catalog(state, query, kAlternatives, std::move(installed));
  auto catalog = co_await std::move(searching);
  for (auto& r : catalog) results.push_back(std::move(r));
  auto external = skill_search_external(state, query, kAlternatives, false, results);
  co_await std::move(external);
  if (results.size() > kAlternatives) results.resize(kAlternatives);
  co_return results;
}

awaitable<http::Response> search_skills(const AppState& state, http::Request& req) {
  auto body = http::json_body<SkillSearchPayload>(req);
  if (!body) co_return std::move(body.error());
  const std::size_t limit = body->limit.value_or(20);
  const std::string lowered = utils::to_lower_unicode(body->query);
  const auto plugins = skill_search_plugins(state);

  std::vector<SkillSearchResult> results;
  // Users' plugins first (not those a global one overrides), then the host's own.
  for (const auto& p : plugins)
    if (!skill_search_hidden(p) && p.error != kOverriddenError && !skill_search_bundled(p) &&
        plugin_matches_query(p, lowered))
      results.push_back(plugin_to_search_result(p, "user"));
  for (const auto& p : plugins)
    if (!skill_search_hidden(p) && skill_search_bundled(p) && plugin_matches_query(p, lowered))
      results.push_back(plugin_to_search_result(p, "official"));

  std::set<std::string> installed;
  for (const auto& p : plugins) installed.insert(p.id);
  const auto catalog_limit =
      static_cast<std::int64_t>(std::min<std::uint64_t>(limit, std::numeric_limits<std::int64_t>::max()));
  auto searching = skill_search_catalog(state, body->query, catalog_limit, std::move(installed));
  auto catalog = co_await std::move(searching);
  for (auto& r : catalog) results.push_back(std::move(r));
  auto external = skill_search_external(state, body->query, limit, true, results);
  co_await std::move(external);
  if (results.size() > limit) results.resize(limit);
  co_return ok(std::move(results));
}

}  // namespace zq::server::routes::skills
