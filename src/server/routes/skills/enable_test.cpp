#include "server/routes/skills/skill_routes_fixture.h"

#include "tests/support/log_capture.h"

namespace zq::server::routes::testing {
namespace {

using services::skills::CachedPluginRecord;

CachedPluginRecord enable_plugin(std::string id, std::optional<std::string> kind = std::nullopt,
                                 std::vector<nlohmann::ordered_json> requirements = {}) {
  CachedPluginRecord p{.id = id, .name = id, .kind = std::move(kind), .status = "loaded"};
  if (!requirements.empty()) {
    p.enable_requirements.emplace();
    for (auto& r : requirements) p.enable_requirements->emplace_back(std::move(r));
  }
  return p;
}

class SkillEnableRoutes : public SkillRoutesTest {
 protected:
  void registry(std::vector<CachedPluginRecord> plugins) {
    idle_host().replace_registry({.plugins = std::move(plugins), .diagnostics = {}});
  }
  void row(const std::string& id, bool enabled, const std::string& config = "{}", const std::string& type = "skill") {
    sql("INSERT INTO skill_configs (skill_id, config_json, enabled, skill_type) VALUES (?, ?, ?, ?)", id, config,
        enabled ? 1 : 0, type);
  }
  std::optional<bool> enabled(const std::string& id) {
    auto r = json(call("GET", "/api/skills/" + id))["data"];
    if (r.is_null()) return std::nullopt;
    return r["enabled"].get<bool>();
  }
  void account(const std::string& skill, const std::string& id, bool has_token, bool on) {
    sql("INSERT INTO skill_accounts (account_id, skill_id, has_token, enabled) VALUES (?, ?, ?, ?)", id, skill,
        has_token ? 1 : 0, on ? 1 : 0);
  }
  void provider(const std::string& id, bool has_key) {
    const Json config = {{"provider_id", id}, {"display_name", id}, {"capability", "tts"}, {"has_api_key", has_key}};
    sql("INSERT INTO skill_configs (skill_id, config_json, skill_type) VALUES (?, ?, 'provider')", "provider:" + id,
        config.dump());
  }
};

TEST_F(SkillEnableRoutes, EachRequirementTypeIsCheckedAsItsRulesSay) {
  struct Case {
    const char* name;
    Json requirement;
    std::function<void()> setup;
    Json failure;  // null: met
  } cases[] = {
      {"account without any", {{"type", "account"}}, [] {},
       {{"requirement_type", "account"}, {"message", "Please configure at least one account with a token"},
        {"details", Json::object()}}},
      {"account with its own message", {{"type", "account"}, {"message", "Sign in"}},
       [this] { account("x", "a", false, true); },
       {{"requirement_type", "account"}, {"message", "Sign in"}, {"details", Json::object()}}},
      {"a disabled account with a token", {{"type", "account"}}, [this] { account("x", "a", true, false); },
       nullptr},
      {"config with an empty first key", {{"type", "config"}, {"fields", {"a", "b"}}},
       [this] { sql("UPDATE skill_configs SET config_json = ? WHERE skill_id = 'x'", R"({"a":"","b":"v"})"); },
       {{"requirement_type", "config"}, {"message", "Missing required config: a"},
        {"details", {{"missing_fields", {"a"}}}}}},
      {"config null, absent and skipped fields", {{"type", "config"}, {"fields", {"a", 7, "b", "c"}}, {"message", "M"}},
       [this] { sql("UPDATE skill_configs SET config_json = ? WHERE skill_id = 'x'", R"({"a":null,"c":0})"); },
       {{"requirement_type", "config"}, {"message", "M"}, {"details", {{"missing_fields", {"a", "b"}}}}}},
      {"config that is not an object", {{"type", "config"}, {"fields", {"a"}}},
       [this] { sql("UPDATE skill_configs SET config_json = '[1]' WHERE skill_id = 'x'"); },
       {{"requirement_type", "config"}, {"message", "Missing required config: a"},
        {"details", {{"missing_fields", {"a"}}}}}},
      {"config met", {{"type", "config"}, {"fields", {"a"}}},
       [this] { sql("UPDATE skill_configs SET config_json = ? WHERE skill_id = 'x'", R"({"a":"v"})"); },
       nullptr},
      {"provider without label, its only provider keyless", {{"type", "provider"}, {"capability", "tts"}},
       [this] { provider("p", false); },
       {{"requirement_type", "provider"}, {"message", "Provider required: tts"},
        {"details", {{"capability", "tts"}, {"label", "tts"}, {"description", nullptr}}}}},
      {"provider with label and description",
       {{"type", "provider"}, {"capability", "tts"}, {"label", "Voice"}, {"description", "D"}, {"message", "unused"}},
       [] {},
       {{"requirement_type", "provider"}, {"message", "Provider required: Voice"},
        {"details", {{"capability", "tts"}, {"label", "Voice"}, {"description", "D"}}}}},
      {"provider met", {{"type", "provider"}, {"capability", "tts"}}, [this] { provider("p", true); }, nullptr},
      {"elements that are skipped", {{"type", "config"}, {"fields", "a"}}, [] {}, nullptr},
  };
  for (const auto& c : cases) {
    registry({enable_plugin("x", std::nullopt, {c.requirement, Json("not a requirement"), Json{{"type", "other"}},
                                                 Json{{"type", "provider"}}, Json{{"type", 1}}})});
    row("x", false);
    c.setup();
    auto r = call("POST", "/api/skills/x/enable");
    ASSERT_EQ(r.status, 200u) << c.name;
    const auto body = ordered(r);
    if (c.failure.is_null()) {
      EXPECT_EQ(body["success"], true) << c.name << " " << r.body;
      EXPECT_EQ(enabled("x"), true) << c.name;
    } else {
      EXPECT_EQ(body["success"], false) << c.name;
      EXPECT_TRUE(body["data"].is_null() && body["message"].is_null()) << c.name;
      EXPECT_EQ(body["error_data"].dump(),
                Json({{"code", "ENABLE_REQUIREMENTS_NOT_MET"}, {"failures", Json::array({c.failure})}}).dump())
          << c.name;
      EXPECT_EQ(enabled("x"), false) << c.name;
    }
    for (const char* t : {"skill_accounts", "skill_configs"}) sql(std::string("DELETE FROM ") + t);
  }
}

TEST_F(SkillEnableRoutes, TwoFailuresComeInOrderAndNothingIsWritten) {
  registry({enable_plugin("x", "k", {Json{{"type", "config"}, {"fields", {"key"}}}, Json{{"type", "account"}}}),
            enable_plugin("y", "k")});
  row("y", true);
  auto r = ordered(call("POST", "/api/skills/x/enable"));
  ASSERT_EQ(r["success"], false);
  ASSERT_EQ(r["error_data"]["failures"].size(), 2u);
  EXPECT_EQ(r["error_data"]["failures"][0]["requirement_type"], "config");
  EXPECT_EQ(r["error_data"]["failures"][0]["details"]["missing_fields"], Json::array({"key"}));
  EXPECT_EQ(r["error_data"]["failures"][1]["requirement_type"], "account");
  EXPECT_EQ(enabled("x"), std::nullopt);
  EXPECT_EQ(enabled("y"), true);
}

TEST_F(SkillEnableRoutes, AnExclusiveKindSwitchesOffOnlyTheSiblingThatWasOn) {
  registry({enable_plugin("on", "voice"), enable_plugin("x", "voice"), enable_plugin("off", "voice"),
            enable_plugin("rowless", "voice"), enable_plugin("other", "video"), enable_plugin("plain")});
  row("on", true);
  row("off", false);
  row("other", true);
  row("x", false);
  test::LogCapture logs;
  auto r = ordered(call("POST", "/api/skills/x/enable"));
  ASSERT_EQ(r["success"], true);
  EXPECT_EQ(r["data"]["skill"]["skill_id"], "x");
  EXPECT_EQ(r["data"]["skill"]["enabled"], true);
  EXPECT_EQ(r["data"]["disabled_siblings"], Json::array({"on"}));
  EXPECT_EQ(enabled("on"), false);
  EXPECT_EQ(enabled("off"), false);
  EXPECT_EQ(enabled("rowless"), std::nullopt);
  EXPECT_EQ(enabled("other"), true);
  EXPECT_EQ(logs.count("auto-disabled sibling skills for exclusive kind slot skill_id=x kind=voice disabled=[on]"), 1);

  // Without a row the skill stays without one; its siblings go off all the same.
  sql("UPDATE skill_configs SET enabled = 1 WHERE skill_id = 'on'");
  auto rowless = ordered(call("POST", "/api/skills/rowless/enable"));
  EXPECT_EQ(rowless["success"], true);
  EXPECT_TRUE(rowless["data"]["skill"].is_null());
  EXPECT_EQ(rowless["data"]["disabled_siblings"], Json::array({"on", "x"}));
  EXPECT_EQ(enabled("rowless"), std::nullopt);

  row("plain", false);
  auto plain = ordered(call("POST", "/api/skills/plain/enable"));
  EXPECT_EQ(plain["data"]["disabled_siblings"], Json::array());
}

TEST_F(SkillEnableRoutes, WithoutAHostNoRequirementOrSiblingIsConsulted) {
  row("x", false);
  row("y", true);
  auto r = ordered(call("POST", "/api/skills/x/enable"));
  EXPECT_EQ(r["success"], true);
  EXPECT_EQ(r["data"]["disabled_siblings"], Json::array());
  EXPECT_EQ(enabled("y"), true);
}

TEST_F(SkillEnableRoutes, SwitchingAnMcpRowRunsTheMcpStep) {
  row("m", false, "{}", "mcp");
  row("s", true);
  test::LogCapture logs;
  EXPECT_EQ(ordered(call("POST", "/api/skills/m/enable"))["data"]["skill"]["enabled"], true);
  EXPECT_EQ(logs.count("DB-backed mode active, 1 enabled MCP server(s)"), 1);
  auto off = ordered(call("POST", "/api/skills/m/disable"));
  EXPECT_EQ(off["data"]["enabled"], false);
  EXPECT_EQ(logs.count("DB-backed mode active, 0 enabled MCP server(s)"), 1);
  EXPECT_EQ(ordered(call("POST", "/api/skills/s/disable"))["data"]["enabled"], false);
  EXPECT_EQ(logs.count("MCP apply requested"), 2);
  auto none = call("POST", "/api/skills/ghost/disable");
  EXPECT_EQ(none.status, 200u);
  EXPECT_TRUE(json(none)["data"].is_null());
}

}  // namespace
}  // namespace zq::server::routes::testing
