#include "server/routes/skills/skill_routes_fixture.h"

#include "db/models/marketplace.h"
#include "services/skills/marketplace/npm_registry.h"
#include "services/skills/marketplace/registry_manager.h"
#include "tests/support/fake_npm_registry.h"

namespace zq::server::routes::testing {
namespace {

using services::skills::CachedPluginRecord;

CachedPluginRecord search_plugin(std::string id, std::string name, std::optional<std::string> origin = {},
                                 std::optional<std::string> error = {}) {
  CachedPluginRecord p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.origin = std::move(origin);
  p.error = std::move(error);
  p.enabled = true;
  return p;
}

// One npm search object with a rating detail.
nlohmann::json search_npm_hit(const std::string& name, double popularity, double quality, double maintenance) {
  return {{"package", {{"name", name}, {"version", "1.0.0"}, {"description", "d"}}},
          {"score", {{"detail", {{"popularity", popularity}, {"quality", quality}, {"maintenance", maintenance}}}}}};
}

// The search over a manager with a registry set by the test (no host runs),
// catalog rows written directly and the loopback npm search endpoint.
class SkillSearchRoutes : public SkillRoutesTest {
 protected:
  SkillSearchRoutes() {
    state_->registry_manager = std::make_shared<const services::marketplace::RegistryManager>(
        std::vector<std::shared_ptr<const services::marketplace::ExternalRegistry>>{
            std::make_shared<const services::marketplace::NpmRegistry>(npm_.base_url())},
        std::chrono::seconds(5));
    server_.emplace(router(*state_));
  }
  void plugins(std::vector<CachedPluginRecord> list) { idle_host().replace_registry({std::move(list), {}}); }
  void catalog(const std::string& id, const std::string& name, std::int64_t stars = 0) {
    db::models::MarketplaceCatalogEntry e;
    e.package_id = id;
    e.name = name;
    e.version = "1";
    e.description = "from the catalog";
    e.star_count = stars;
    ASSERT_TRUE(db::models::MarketplaceCatalogEntry::upsert(state_->db.pool(), e));
  }
  void npm(std::vector<nlohmann::json> objects) {
    npm_.answer_search(test::FakeResponse{200, nlohmann::json{{"objects", objects}}.dump()});
  }
  Json search(const std::string& query, std::optional<int> limit = {}) {
    Json body{{"query", query}};
    if (limit) body["limit"] = *limit;
    auto r = call("POST", "/api/skills/search", nlohmann::json::parse(body.dump()));
    EXPECT_EQ(r.status, 200u) << r.body;
    return ordered(r)["data"];
  }
  static std::vector<std::string> ids(const Json& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(std::string(r["source"]) + ":" + std::string(r["skill_id"]));
    return out;
  }
  std::size_t npm_searches() const { return npm_.requests().size(); }

  test::FakeNpmRegistry npm_;
};

TEST_F(SkillSearchRoutes, PluginsThenTheCatalogThenOutsideHitsInTheirOrder) {
  auto tooled = search_plugin("tooled", "Other");
  tooled.tool_names = {"take_NOTES"};
  tooled.config_json_schema = utils::json::Value(nlohmann::ordered_json::object());
  plugins({search_plugin("bundled-notes", "Notes kit", "bundled", "overridden by global plugin"), tooled,
           search_plugin("__hidden", "Notes internal"), search_plugin("shadowed", "Notes old", {}, "overridden by global plugin"),
           search_plugin("user-notes", "My Notes")});
  catalog("user-notes", "Notes clash");
  catalog("cat-notes", "Notes pro", 3);
  npm({search_npm_hit("notes-npm", 0, 0, 0)});

  const Json found = search("nOtEs");
  EXPECT_EQ(ids(found), (std::vector<std::string>{"user:tooled", "user:user-notes", "official:bundled-notes",
                                                  "marketplace:cat-notes", "marketplace:npm:notes-npm"}));
  EXPECT_EQ(npm_.requests().back().target, "/-/v1/search?text=nOtEs&size=16") << "the text unchanged, the places left";
  EXPECT_EQ(found[0].dump(), R"({"source":"user","skill_id":"tooled","name":"Other","installed":true,"enabled":true,)"
                             R"("has_ui":false,"tools":["take_NOTES"],"config_required":true})");
  EXPECT_EQ(found[3].dump(), R"({"source":"marketplace","skill_id":"cat-notes","name":"Notes pro",)"
                             R"("description":"from the catalog","installed":false,"enabled":false,"has_ui":false,)"
                             R"("tools":[],"config_required":false,"package_id":"cat-notes",)"
                             R"("source_registry":"zelqo-catalog"})");
  EXPECT_EQ(found[4]["source_registry"], "npm");
  EXPECT_FALSE(found[4].contains("recommended")) << "a score of 0.25 is not recommended";

  EXPECT_EQ(search("").size(), 5u) << "the empty text matches every plugin";
  const auto before = npm_searches();
  EXPECT_TRUE(search("notes", 0).empty());
  EXPECT_EQ(npm_searches(), before) << "with no place left the registries are not asked";
}

TEST_F(SkillSearchRoutes, OutsideHitsAreSkippedByIdMarkedAndRounded) {
  catalog("npm:dup", "zzz dup");
  npm({search_npm_hit("dup", 1, 1, 1), search_npm_hit("twin", 1, 1, 1.4), search_npm_hit("twin", 1, 1, 1.4),
       search_npm_hit("half", 1, 1, 1.5), search_npm_hit("low", 0, 0.56, 0.4),
       {{"package", {{"name", "plain"}, {"version", "1"}}}}});
  const Json found = search("zzz");
  EXPECT_EQ(ids(found), (std::vector<std::string>{"marketplace:npm:dup", "marketplace:npm:half", "marketplace:npm:twin",
                                                  "marketplace:npm:twin", "marketplace:npm:plain",
                                                  "marketplace:npm:low"}))
      << "a hit with a listed id is skipped; hits are not compared with each other";
  EXPECT_EQ(found[0]["source_registry"], "zelqo-catalog");
  EXPECT_EQ(found[1]["relevance_score"], 0.5);
  EXPECT_EQ(found[1]["recommended"], true) << "the best hit not skipped, at 0.5";
  EXPECT_EQ(found[2]["relevance_score"], 0.49);
  for (std::size_t i = 2; i < found.size(); ++i) EXPECT_FALSE(found[i].contains("recommended")) << i;
  EXPECT_EQ(found[4]["relevance_score"], 0.13) << "0.125 rounds away from zero";
  EXPECT_EQ(found[5]["relevance_score"], 0.12) << "0.124";

  npm({search_npm_hit("best", 1, 1, 1.4)});
  EXPECT_FALSE(search("zzz")[1].contains("recommended")) << "0.49 at best: nothing is recommended";
}

TEST_F(SkillSearchRoutes, WithoutAHostOnlyTheCatalogAndOutsideHitsAnswer) {
  catalog("tooled", "Tooled notes");
  npm({search_npm_hit("notes", 0, 0, 0)});
  EXPECT_EQ(ids(search("notes")), (std::vector<std::string>{"marketplace:tooled", "marketplace:npm:notes"}));
  EXPECT_EQ(call("POST", "/api/skills/search", nlohmann::json{{"limit", 1}}).status, 422u);
}

TEST_F(SkillSearchRoutes, APluginTheProjectsHostLoadedIsFound) {
  const auto dir = home() / ".zelqo/extensions/shelf";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "zelqo.plugin.json") << R"({"id":"shelf","name":"Book Shelf","description":"Keeps books"})";
  std::ofstream(dir / "index.js") << "module.exports.register = (api) => api.registerTool({ name: 'shelve', "
                                     "execute: () => 'ok' });\n";
  project_host();
  ASSERT_EQ(call("POST", "/api/skills/reload", nlohmann::json::object()).status, 200u);
  const Json found = search("BOOKS", 1);
  ASSERT_EQ(found.size(), 1u) << found;
  EXPECT_EQ(found[0]["source"], "user");
  EXPECT_EQ(found[0]["skill_id"], "shelf");
  EXPECT_EQ(found[0]["tools"], Json::array({"shelve"}));
  EXPECT_EQ(found[0]["installed"], true);
}

}  // namespace
}  // namespace zq::server::routes::testing
