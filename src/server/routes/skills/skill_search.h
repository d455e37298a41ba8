// Skill search and discovery: one ranked list from the plugins the skill
// host has loaded, the marketplace catalog and the outside registries, for
// the search route and for the alternatives shown beside a newly created
// skill. The plugin list is copied from the host's registry; the catalog and
// registry searches run with no lock held. Pure but for those reads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/describe.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/app_state.h"
#include "services/skills/skills/plugin_registry.h"
#include "utils/json/value.h"

namespace zq::server::routes::skills {

// One hit; the last four keys and `description` are left out when absent.
struct SkillSearchResult {
  std::string source;  // "user", "official" or "marketplace"
  std::string skill_id;
  std::string name;
  std::optional<std::string> description;
  bool installed = false;
  bool enabled = false;
  bool has_ui = false;
  std::vector<std::string> tools;
  bool config_required = false;
  std::optional<std::string> package_id;
  std::optional<std::string> source_registry;  // "zelqo-catalog", "npm", "smithery" or "external"
  std::optional<double> relevance_score;       // outside hits: the score to two decimals
  std::optional<bool> recommended;             // the search route's one pick
  static constexpr std::array json_skip_absent_keys{
      std::string_view("description"), std::string_view("package_id"), std::string_view("source_registry"),
      std::string_view("relevance_score"), std::string_view("recommended")};
};
BOOST_DESCRIBE_STRUCT(SkillSearchResult, (),
                      (source, skill_id, name, description, installed, enabled, has_ui, tools, config_required,
                       package_id, source_registry, relevance_score, recommended))

struct SkillSearchPayload {
  std::string query;
  std::optional<std::uint64_t> limit;  // 20 when absent
};
BOOST_DESCRIBE_STRUCT(SkillSearchPayload, (), (query, limit))

// The body of skill creation; `scope` is checked for its type only.
struct CreateSkillPayload {
  std::string skill_id;
  std::string name;
  std::optional<std::string> description;
  std::string runtime;
  std::string scope = "global";
  std::vector<utils::json::Value> tools;
  std::vector<std::string> dependencies;
  std::optional<utils::json::Value> providerRegistration;
  std::optional<std::string> origin;
  std::optional<utils::json::Value> i18n;
  static constexpr std::array json_optional_keys{std::string_view("scope"), std::string_view("tools"),
                                                 std::string_view("dependencies")};
};
BOOST_DESCRIBE_STRUCT(CreateSkillPayload, (),
                      (skill_id, name, description, runtime, scope, tools, dependencies, providerRegistration,
                       origin, i18n))

// `lowered_query` already lower-cased: plain substrings of the lower-cased
// name, description or a tool name; the empty query matches every plugin.
bool plugin_matches_query(const services::skills::CachedPluginRecord& plugin, std::string_view lowered_query);
SkillSearchResult plugin_to_search_result(const services::skills::CachedPluginRecord& plugin, std::string source);
// The name, and the trimmed description when it is 1 to 100 bytes.
std::string build_discovery_query(const CreateSkillPayload& payload);
// At most 5 skills that may already do what the payload describes, never
// the payload's own id.
boost::asio::awaitable<std::vector<SkillSearchResult>> discover_existing_alternatives(const AppState& state,
                                                                                     CreateSkillPayload payload);

}  // namespace zq::server::routes::skills
