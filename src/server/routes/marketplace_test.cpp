#include "server/routes/routes_test_fixture.h"

#include <atomic>

#include "db/models/marketplace.h"
#include "db/models/skill.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/temp_dir.h"

namespace zq::server::routes::testing {
namespace {

using MarketJ = nlohmann::json;
using db::models::MarketplaceInstalledSkill;

// The routes over a deployment whose catalog address is a loopback server
// offering three packages, each downloaded from the same server.
class MarketplaceRoutes : public ApiTest {
 protected:
  MarketplaceRoutes() {
    state_->marketplace.catalog = services::marketplace::CatalogAddresses(
        server_url("/mirror"), server_url("/primary"), server_url("/catalog.json"));
    state_->marketplace.download_limit = std::chrono::seconds(10);
    state_->marketplace.allow_loopback_http = true;
    server_.emplace(router(*state_));
  }
  std::string server_url(std::string_view path) const { return files_.base_url() + std::string(path); }
  MarketJ data(std::string_view method, std::string_view target, std::optional<MarketJ> body = {}) {
    auto r = call(method, target, std::move(body));
    EXPECT_EQ(r.status, 200u) << method << " " << target << ": " << r.body;
    return json(r)["data"];
  }
  std::pair<unsigned, std::string> failure(std::string_view method, std::string_view target,
                                           std::optional<MarketJ> body = {}) {
    auto r = call(method, target, std::move(body));
    return {r.status, json(r)["message"]};
  }
  void synced() { data("POST", "/api/marketplace/sync", MarketJ::object()); }
  std::vector<std::string> ids(const MarketJ& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e["package_id"]);
    return out;
  }

  test::TempDir data_dir_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", data_dir_.path().c_str()};
  std::atomic<bool> downloads_fail_{false};
  test::FakeHttpServer files_{[this](const test::FakeRequest& r) {
    if (r.target == "/catalog.json") {
      const std::string url = files_.base_url() + "/pkg.xpkg";
      return test::FakeResponse{
          200, MarketJ{{"skills",
                        {{{"package_id", "notes"}, {"name", "Notes"}, {"version", "2.0"}, {"download_url", url},
                          {"star_count", 7}, {"tags", {"text"}}},
                         {{"package_id", "installed"}, {"name", "Odd"}, {"version", "1"}, {"download_url", url}},
                         {{"package_id", "hooks"}, {"name", "Git hooks"}, {"version", "0.9"}, {"download_url", url},
                          {"star_count", 3}}}}}
                   .dump()};
    }
    if (r.target == "/pkg.xpkg" && !downloads_fail_)
      return test::FakeResponse{200, "package bytes", "application/octet-stream"};
    return test::FakeResponse{404};
  }};
};

TEST_F(MarketplaceRoutes, TheCatalogIsSyncedListedSearchedAndRead) {
  EXPECT_EQ(data("POST", "/api/marketplace/sync", MarketJ::object()),
            (MarketJ{{"synced_count", 3}, {"new_etag", nullptr}, {"was_modified", true}}));
  const MarketJ listed = data("GET", "/api/marketplace/catalog");
  EXPECT_EQ(ids(listed), (std::vector<std::string>{"notes", "hooks", "installed"}));
  EXPECT_EQ(listed[0]["tags"], R"(["text"])");
  EXPECT_EQ(listed[0]["open_source"], 0);
  EXPECT_EQ(listed[0]["i18n"], "{}");
  EXPECT_EQ(data("GET", "/api/marketplace/search?query=git"), data("GET", "/api/marketplace/catalog?query=git"));
  EXPECT_EQ(ids(data("GET", "/api/marketplace/search?query=git")), std::vector<std::string>{"hooks"});
  EXPECT_EQ(ids(data("GET", "/api/marketplace/search?query=%20%20&limit=1")), std::vector<std::string>{"notes"});
  EXPECT_EQ(call("GET", "/api/marketplace/search?limit=ten").status, 400u);
  EXPECT_EQ(data("GET", "/api/marketplace/notes")["name"], "Notes");
  EXPECT_TRUE(data("GET", "/api/marketplace/nope").is_null());
  EXPECT_TRUE(data("GET", "/api/marketplace/installed").is_array()) << "never the detail of a package named installed";
  EXPECT_TRUE(data("GET", "/api/marketplace/search").is_array());
  EXPECT_EQ(call("GET", "/api/marketplace/sync").status, 405u);
  EXPECT_EQ(call("POST", "/api/marketplace/sync", MarketJ::array()).status, 422u);

  auto failed = failure("POST", "/api/marketplace/sync", MarketJ{{"catalog_url", server_url("/none")}});
  EXPECT_EQ(failed, (std::pair<unsigned, std::string>{500, "download failed: catalog fetch returned HTTP 404 Not Found"}));
}

TEST_F(MarketplaceRoutes, AnUpdateThatFailsKeepsTheInstalledPackage) {
  synced();
  data("POST", "/api/marketplace/notes/install");
  const auto file = data_dir_.path() / "packages" / "notes-2.0.xpkg";
  downloads_fail_ = true;
  EXPECT_EQ(call("POST", "/api/marketplace/notes/update").status, 500u);
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(data("GET", "/api/marketplace/installed").size(), 1u);
}

TEST_F(MarketplaceRoutes, PackagesAreInstalledUpdatedSwitchedAndUninstalled) {
  synced();
  EXPECT_EQ(failure("POST", "/api/marketplace/nope/install"),
            (std::pair<unsigned, std::string>{404, "package not found in catalog: nope"}));
  EXPECT_EQ(failure("POST", "/api/marketplace/notes/uninstall", MarketJ::object()),
            (std::pair<unsigned, std::string>{404, "package not installed: notes"}));

  const MarketJ installed = data("POST", "/api/marketplace/notes/update");
  const std::string file = (data_dir_.path() / "packages" / "notes-2.0.xpkg").string();
  EXPECT_EQ(installed, (MarketJ{{"package_id", "notes"}, {"version", "2.0"}, {"xpkg_path", file}}))
      << "an update of a package not installed installs it";
  const MarketJ listed = data("GET", "/api/marketplace/installed");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["auto_update"], true);
  EXPECT_EQ(listed[0]["source_url"], server_url("/pkg.xpkg"));

  EXPECT_TRUE(data("PUT", "/api/marketplace/notes/auto-update", MarketJ{{"auto_update", false}}).is_null());
  EXPECT_EQ(data("GET", "/api/marketplace/installed")[0]["auto_update"], false);
  EXPECT_TRUE(data("PUT", "/api/marketplace/hooks/auto-update", MarketJ{{"auto_update", false}}).is_null());
  EXPECT_EQ(data("GET", "/api/marketplace/installed").size(), 1u) << "a package not installed stays so";
  EXPECT_EQ(call("PUT", "/api/marketplace/notes/auto-update", MarketJ::object()).status, 422u);

  // The data stays with an empty body.
  sql("INSERT INTO skill_configs (skill_id) VALUES ('notes')");
  EXPECT_TRUE(data("POST", "/api/marketplace/notes/uninstall", MarketJ::object()).is_null());
  EXPECT_TRUE(data("GET", "/api/marketplace/installed").empty());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_TRUE(*db::models::SkillConfig::find_by_id(state_->db.pool(), "notes"));
}

TEST_F(MarketplaceRoutes, CheckUpdatesListsEveryVersionThatDiffers) {
  synced();
  for (const auto& [id, version] : {std::pair{"notes", "1.0"}, std::pair{"hooks", "1.0"}, std::pair{"installed", "1"}})
    ASSERT_TRUE(MarketplaceInstalledSkill::insert(state_->db.pool(), id, version, "/p", "u"));
  const MarketJ updates = data("POST", "/api/marketplace/check-updates");
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0], (MarketJ{{"package_id", "hooks"}, {"installed_version", "1.0"}, {"latest_version", "0.9"},
                                 {"download_url", server_url("/pkg.xpkg")}}))
      << "an older catalog version is listed too, newest install first";
  EXPECT_EQ(updates[1]["package_id"], "notes");
}

}  // namespace
}  // namespace zq::server::routes::testing
