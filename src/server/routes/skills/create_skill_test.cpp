#include "server/routes/skills/skill_routes_fixture.h"

#include "db/models/marketplace.h"
#include "db/models/skill.h"
#include "services/app/config/config.h"
#include "services/skills/marketplace/npm_registry.h"
#include "services/skills/marketplace/registry_manager.h"
#include "tests/support/fake_npm_registry.h"
#include "tests/support/log_capture.h"
#include "utils/fs/fd_io.h"

namespace zq::server::routes::testing {
namespace {

using services::config::UiLanguage;

class CreateSkillRoutes : public SkillRoutesTest {
 protected:
  test::HttpReply create(const nlohmann::json& body) { return call("POST", "/api/skills/create", body); }
  void language(UiLanguage language, std::optional<std::string> detected = {}) {
    auto config = state_->config->snapshot();
    config.language = language;
    config.detected_browser_locale = std::move(detected);
    state_->config->replace(std::move(config));
  }
  void catalog(const std::string& id, const std::string& name) {
    db::models::MarketplaceCatalogEntry e;
    e.package_id = id;
    e.name = name;
    e.version = "1";
    ASSERT_TRUE(db::models::MarketplaceCatalogEntry::upsert(state_->db.pool(), e));
  }
  // The fake answers the reload with an empty registry unless told otherwise.
  services::skills::SkillHostManager& fake(Json answers = Json::object(), Json errors = Json::object()) {
    if (!answers.contains("skills.reload"))
      answers["skills.reload"] = {{"plugins", Json::array()}, {"diagnostics", Json::array()}};
    return fake_host({{"answers", answers}, {"errors", errors}});
  }
};

TEST_F(CreateSkillRoutes, TheHostIsSentTheParamsInItsOrder) {
  fake({{"skills.create", {{"ok", true}}}});
  language(UiLanguage::EN);
  auto r = create({{"skill_id", "s"}, {"name", "N"}, {"runtime", "javascript"}, {"scope", "project"},
                   {"tools", {{{"name", "t"}}}}, {"dependencies", {"left-pad"}}, {"origin", "agent"},
                   {"providerRegistration", {{"p", 1}}}, {"configSchema", {{"x", 1}}}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(ordered(r)["data"], (Json{{"ok", true}})) << "no alternatives: the host's object unchanged";
  ASSERT_EQ(sent("skills.create").size(), 1u);
  EXPECT_EQ(sent("skills.create")[0].dump(),
            R"({"skillId":"s","name":"N","description":null,"runtime":"javascript","scope":"global",)"
            R"("workspaceDir":null,"tools":[{"name":"t"}],"dependencies":["left-pad"],)"
            R"("providerRegistration":{"p":1},"origin":"agent"})");
  EXPECT_EQ(sent("skills.reload").size(), 1u);
  const auto row = *db::models::SkillConfig::find_by_id(state_->db.pool(), "s");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->config_json, "{}");
  EXPECT_TRUE(row->enabled);
  EXPECT_EQ(create({{"skill_id", "s"}, {"name", "N"}, {"runtime", "javascript"}, {"scope", 1}}).status, 422u);
}

TEST_F(CreateSkillRoutes, TranslationsFollowTheInterfaceLanguage) {
  fake({{"skills.create", {{"ok", true}}}});
  const struct {
    UiLanguage language;
    std::optional<std::string> detected;
    nlohmann::json body_i18n;  // null: none given
    std::optional<std::string> description;
    std::string sent;          // the "i18n" member sent, "" when none
  } cases[] = {
      {UiLanguage::EN, {}, nullptr, "d", ""},
      {UiLanguage::ZH_HANS, {}, nullptr, "d", R"({"zh-Hans":{"name":"N","description":"d"}})"},
      {UiLanguage::ZH_HANS, {}, nullptr, {}, R"({"zh-Hans":{"name":"N"}})"},
      {UiLanguage::BROWSER, "en-US", nullptr, {}, R"({"en-US":{"name":"N"}})"},
      {UiLanguage::BROWSER, {}, nullptr, {}, ""},
      {UiLanguage::ZH_HANS, {}, {{"ja", {{"name", "J"}}}}, {}, R"({"ja":{"name":"J"}})"},
  };
  std::size_t i = 0;
  for (const auto& c : cases) {
    language(c.language, c.detected);
    nlohmann::json body{{"skill_id", "s"}, {"name", "N"}, {"runtime", "javascript"}, {"i18n", c.body_i18n}};
    if (c.description) body["description"] = *c.description;
    ASSERT_EQ(create(body).status, 200u);
    const Json params = sent("skills.create").at(i++);
    EXPECT_EQ(params.contains("i18n") ? params["i18n"].dump() : "", c.sent) << body;
  }
}

TEST_F(CreateSkillRoutes, AlternativesComeFirstAndAtMostFive) {
  services::skills::CachedPluginRecord mine;
  mine.id = "notes";
  mine.name = "Notes";
  fake({{"skills.create", Json::array({1, 2})}}).replace_registry({{mine}, {}});
  for (int i = 0; i < 7; ++i) catalog("notes-" + std::to_string(i), "Notes " + std::to_string(i));
  test::LogCapture log;
  auto r = create({{"skill_id", "notes"}, {"name", "Notes"}, {"runtime", "javascript"},
                   {"description", std::string(101, 'x')}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json data = ordered(r)["data"];
  EXPECT_EQ(data["result"], Json::array({1, 2}));
  ASSERT_EQ(data["existing_alternatives"].size(), 5u);
  for (const auto& a : data["existing_alternatives"]) EXPECT_NE(a["skill_id"], "notes") << "never the new id";
  EXPECT_FALSE(data["existing_alternatives"][0].contains("recommended"));
  EXPECT_EQ(log.count("pre-create discovery found existing alternatives skill_id=notes alternatives_count=5"), 1);
}

TEST_F(CreateSkillRoutes, AFailedReloadStillAnswersAndNoHostAnswers500) {
  fake({{"skills.create", {{"ok", true}}}}, {{"skills.reload", "broke"}});
  sql("INSERT INTO skill_configs (skill_id, config_json, enabled) VALUES ('s', '{\"a\":1}', 0)");
  test::LogCapture log;
  EXPECT_EQ(create({{"skill_id", "s"}, {"name", "N"}, {"runtime", "javascript"}}).status, 200u);
  EXPECT_EQ(log.count("auto-reload after create_skill failed: JSON-RPC error: broke"), 1) << log.text();
  const auto row = *db::models::SkillConfig::find_by_id(state_->db.pool(), "s");
  EXPECT_EQ(row->config_json, "{}") << "an existing row is reset";
  EXPECT_TRUE(row->enabled);

  // With no host the discovery still asks the registries first.
  test::FakeNpmRegistry npm;
  state_->registry_manager = std::make_shared<const services::marketplace::RegistryManager>(
      std::vector<std::shared_ptr<const services::marketplace::ExternalRegistry>>{
          std::make_shared<const services::marketplace::NpmRegistry>(npm.base_url())},
      std::chrono::seconds(5));
  server_.emplace(router(*state_));
  state_->skill_host->install(nullptr);
  auto stopped = create({{"skill_id", "t"}, {"name", "N"}, {"runtime", "javascript"}});
  EXPECT_EQ(stopped.status, 500u);
  EXPECT_EQ(json(stopped)["message"], "skill host not started");
  ASSERT_EQ(npm.requests().size(), 1u);
  EXPECT_EQ(npm.requests()[0].target, "/-/v1/search?text=N&size=5");
}

TEST_F(CreateSkillRoutes, TheProjectsHostWritesTheSkillAndItsToolAnswers) {
  project_host();
  auto r = create({{"skill_id", "greeter"}, {"name", "Greeter"}, {"runtime", "javascript"},
                   {"tools", {{{"name", "greet"}, {"implementation", "return 'hello ' + params.who;"}}}}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto listed = ordered(call("GET", "/api/skills/plugins"))["data"]["plugins"];
  bool found = false;
  for (const auto& p : listed) found = found || p["id"] == "greeter";
  EXPECT_TRUE(found) << listed;
  auto ran = call("POST", "/api/skills/tools/execute", nlohmann::json{{"tool_name", "greet"}, {"params", {{"who", "you"}}}});
  ASSERT_EQ(ran.status, 200u) << ran.body;
  EXPECT_NE(ran.body.find("hello you"), std::string::npos) << ran.body;
}

TEST_F(CreateSkillRoutes, AnImplementationFileIsReadOnlyFromTheSkillsOwnDirectory) {
  project_host();
  const auto secret = home() / "secret.txt";
  std::ofstream(secret) << "return 'TOP-SECRET';";
  const auto dir = home() / ".zelqo/extensions/greeter";
  std::filesystem::create_directories(dir / "src");
  std::ofstream(dir / "src/greet.js") << "return 'hello ' + params.who;";
  std::filesystem::create_symlink(secret, dir / "src/link.js");
  const auto with_file = [&](const std::string& file) {
    return create({{"skill_id", "greeter"}, {"name", "Greeter"}, {"runtime", "javascript"},
                   {"tools", {{{"name", "greet"}, {"implementation_file", file}}}}});
  };
  for (const std::string& file :
       std::vector<std::string>{secret.string(), "../../../secret.txt", "src/../../x.js", ""}) {
    auto r = with_file(file);
    EXPECT_EQ(r.status, 400u) << file << " " << r.body;
  }
  auto linked = with_file("src/link.js");
  EXPECT_NE(linked.status, 200u);
  EXPECT_NE(linked.body.find("inside the skill's directory"), std::string::npos) << linked.body;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      EXPECT_EQ(utils::read_file(entry.path())->find("TOP-SECRET"), std::string::npos) << entry.path();
    }
  }

  ASSERT_EQ(with_file("src/greet.js").status, 200u);
  auto ran = call("POST", "/api/skills/tools/execute", nlohmann::json{{"tool_name", "greet"}, {"params", {{"who", "you"}}}});
  EXPECT_NE(ran.body.find("hello you"), std::string::npos) << ran.body;
}

}  // namespace
}  // namespace zq::server::routes::testing
