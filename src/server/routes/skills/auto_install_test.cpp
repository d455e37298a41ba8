#include "server/routes/skills/skill_routes_fixture.h"

#include "db/models/marketplace.h"
#include "db/models/skill.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {
namespace {

// A catalog package whose repository is a bare repository on disk holding
// one plugin, installed into the test HOME where the project's host looks.
class AutoInstallRoutes : public SkillRoutesTest {
 protected:
  AutoInstallRoutes() {
    state_->marketplace.allow_file_repositories = true;
    server_.emplace(router(*state_));
  }
  // The plugin's manifest id may differ from the package id.
  void package(const std::string& package_id, const std::string& plugin_id) {
    test::GitRepo repo(tmp_ / ("work-" + package_id));
    repo.write("zelqo.plugin.json", R"({"id":")" + plugin_id + R"(","name":"Shelf","version":"1.2.0","appUI":{"enabled":true},)"
                                    R"("configSchema":{"type":"object","properties":{"k":{"type":"string"}}}})");
    repo.write("index.js", "module.exports.register = (api) => api.registerTool({ name: 'shelve', "
                           "execute: () => 'shelved' });\n");
    repo.commit_all("plugin");
    repo.add_origin(tmp_ / (package_id + ".git"));
    db::models::MarketplaceCatalogEntry e;
    e.package_id = package_id;
    e.name = "Shelf";
    e.version = "1.2.0";
    e.open_source = 1;
    e.repository_url = (tmp_ / (package_id + ".git")).string();
    ASSERT_TRUE(db::models::MarketplaceCatalogEntry::upsert(state_->db.pool(), e));
  }
  test::HttpReply install(nlohmann::json body) { return call("POST", "/api/skills/auto-install", std::move(body)); }
  std::optional<db::models::SkillConfig> row(const std::string& id) {
    return *db::models::SkillConfig::find_by_id(state_->db.pool(), id);
  }

  test::TempDir tmp_;
};

TEST_F(AutoInstallRoutes, APackageIsInstalledLoadedSwitchedOnAndDescribed) {
  package("shelf", "shelf");
  project_host();
  auto r = install({{"package_id", "shelf"}, {"config_json", "{not json"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(ordered(r)["data"].dump(), R"({"success":true,"skill_id":"shelf","tools":["shelve"],)"
                                       R"("config_required":true,"has_ui":true,"message":"Successfully installed v1.2.0"})");
  ASSERT_TRUE(row("shelf"));
  EXPECT_TRUE(row("shelf")->enabled);
  auto ran = call("POST", "/api/skills/tools/execute", nlohmann::json{{"tool_name", "shelve"}});
  ASSERT_EQ(ran.status, 200u) << ran.body;
  EXPECT_NE(ran.body.find("shelved"), std::string::npos) << ran.body;
}

TEST_F(AutoInstallRoutes, APluginUnderAnotherIdIsNotDescribed) {
  package("pkg", "elsewhere");
  project_host();
  auto r = install({{"package_id", "pkg"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json data = ordered(r)["data"];
  EXPECT_EQ(data["tools"], Json::array());
  EXPECT_EQ(data["has_ui"], false);
  EXPECT_EQ(data["config_required"], false);
  EXPECT_TRUE(row("pkg")->enabled) << "the package's own row is switched on";
}

TEST_F(AutoInstallRoutes, FailuresLeaveWhatWasDone) {
  auto unknown = install({{"package_id", "nope"}});
  EXPECT_EQ(unknown.status, 500u);
  EXPECT_EQ(json(unknown)["message"], "package not found in catalog: nope");

  package("shelf", "shelf");
  auto stopped = install({{"package_id", "shelf"}});
  EXPECT_EQ(stopped.status, 500u);
  EXPECT_EQ(json(stopped)["message"], "skill host not started");
  EXPECT_TRUE(*db::models::MarketplaceInstalledSkill::find_by_id(state_->db.pool(), "shelf")) << "still installed";
  EXPECT_FALSE(row("shelf"));
}

}  // namespace
}  // namespace zq::server::routes::testing
