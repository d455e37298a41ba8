#include "server/routes/skills/skill_routes_fixture.h"

#include "db/models/encrypted_credential.h"
#include "server/error/api_error.h"
#include "tests/support/log_capture.h"

namespace zq::server::routes::testing {
namespace {

using J = nlohmann::json;

class SkillConfigRoutes : public SkillRoutesTest {
 protected:
  J put(const std::string& id, const J& body) {
    auto r = call("PUT", "/api/skills/" + id, body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return json(r)["data"];
  }
};

TEST_F(SkillConfigRoutes, RowsAreReadSavedWithDefaultsAndPartlyUpdated) {
  auto unknown = call("GET", "/api/skills/nobody");
  EXPECT_EQ(unknown.status, 200u);
  EXPECT_TRUE(json(unknown)["data"].is_null());

  const auto fresh = put("b", J::object());
  EXPECT_EQ(fresh["config_json"], "{}");
  EXPECT_EQ(fresh["enabled"], true);
  EXPECT_EQ(fresh["skill_type"], "skill");
  EXPECT_TRUE(fresh["agent_profiles"].is_null());

  put("b", {{"config_json", R"({"k":1})"}, {"agent_profiles", R"(["claude"])"}});
  const auto partial = put("b", {{"enabled", false}, {"config_json", nullptr}});
  EXPECT_EQ(partial["config_json"], R"({"k":1})");
  EXPECT_EQ(partial["enabled"], false);
  EXPECT_EQ(partial["agent_profiles"], R"(["claude"])");

  // An object is no JSON text: refused before anything is written.
  auto object = call("PUT", "/api/skills/b", J{{"config_json", {{"k", 2}}}});
  EXPECT_EQ(object.status, 422u);
  auto fresh_object = call("PUT", "/api/skills/c", J{{"config_json", {{"k", 2}}}});
  EXPECT_EQ(fresh_object.status, 422u);
  EXPECT_EQ(json(call("GET", "/api/skills/b"))["data"]["config_json"], R"({"k":1})");
  EXPECT_TRUE(json(call("GET", "/api/skills/c"))["data"].is_null());

  put("a", J::object());
  std::vector<std::string> ids;
  const auto rows = json(call("GET", "/api/skills"))["data"];
  for (const auto& row : rows) ids.push_back(row["skill_id"]);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b"}));
}

TEST_F(SkillConfigRoutes, TheMcpStepFollowsTheRowAfterTheUpsert) {
  struct Case {
    const char* name;
    std::optional<std::string> stored_type;  // the row before, if any
    J body;
    int steps;
  } cases[] = {
      {"new mcp row", std::nullopt, {{"skill_type", "mcp"}}, 1},
      {"mcp row changed without a type", "mcp", {{"enabled", false}}, 1},
      {"skill row", "skill", J::object(), 0},
      {"mcp row turned into a skill", "mcp", {{"skill_type", "skill"}}, 0},
      {"skill row turned into mcp", "skill", {{"skill_type", "mcp"}}, 1},
  };
  for (const auto& c : cases) {
    if (c.stored_type) sql("INSERT INTO skill_configs (skill_id, skill_type) VALUES ('s', ?)", *c.stored_type);
    test::LogCapture logs;
    put("s", c.body);
    EXPECT_EQ(logs.count("MCP apply requested: DB-backed mode active, "), c.steps) << c.name;
    sql("DELETE FROM skill_configs");
  }
  put("m1", {{"skill_type", "mcp"}});
  test::LogCapture logs;
  put("m2", {{"skill_type", "mcp"}, {"enabled", true}});
  EXPECT_EQ(logs.count("DB-backed mode active, 2 enabled MCP server(s) in database"), 1);
}

TEST_F(SkillConfigRoutes, DeletingAnUnknownRowIsNotFoundAndAnMcpRowRunsTheStep) {
  auto r = call("DELETE", "/api/skills/ghost");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(json(r)["message"], "Skill not found");

  put("m", {{"skill_type", "mcp"}});
  put("s", J::object());
  test::LogCapture logs;
  ASSERT_EQ(call("DELETE", "/api/skills/s").status, 200u);
  EXPECT_EQ(logs.count("MCP apply requested"), 0);
  auto deleted = call("DELETE", "/api/skills/m");
  ASSERT_EQ(deleted.status, 200u);
  EXPECT_EQ(deleted.body, R"({"success":true,"data":null,"error_data":null,"message":null})");
  EXPECT_EQ(logs.count("MCP apply requested: DB-backed mode active, 0 enabled"), 1);
  EXPECT_TRUE(json(call("GET", "/api/skills"))["data"].empty());
}

TEST_F(SkillConfigRoutes, ABundledSkillIsKeptWhileTheHostRunsAndDeletedWhileItDoesNot) {
  put("core", J::object());
  put("mine", J::object());
  fake_host().replace_registry({.plugins = {{.id = "core", .name = "Core", .status = "loaded", .origin = "bundled"},
                                            {.id = "mine", .name = "Mine", .status = "loaded", .origin = "global"}},
                                .diagnostics = {}});
  auto refused = call("DELETE", "/api/skills/core");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(json(refused)["message"], "Cannot delete bundled skills. Use disable instead.");
  EXPECT_FALSE(json(call("GET", "/api/skills/core"))["data"].is_null());
  EXPECT_EQ(call("DELETE", "/api/skills/mine").status, 200u);

  state_->skill_host->install(nullptr);
  EXPECT_EQ(call("DELETE", "/api/skills/core").status, 200u);
  EXPECT_TRUE(json(call("GET", "/api/skills/core"))["data"].is_null());
}

TEST_F(SkillConfigRoutes, NoAccountTokenOutlivesADeletedSkill) {
  put("s", J::object());
  for (const char* account : {"a", "b"})
    ASSERT_EQ(call("POST", "/api/skills/s/accounts", J{{"account_id", account}, {"token", "tok"}}).status, 200u);
  ASSERT_EQ(call("DELETE", "/api/skills/s").status, 200u);
  for (const char* account : {"a", "b"}) {
    auto token = db::load_encrypted_credential(state_->db.pool(), "zelqo-skill-accounts", std::string("s:") + account);
    ASSERT_TRUE(token);
    EXPECT_EQ(*token, std::nullopt) << account;
  }
  EXPECT_TRUE(json(call("GET", "/api/skills/s/accounts"))["data"].empty());
}

TEST_F(SkillConfigRoutes, CollectionWordsAreNoSkillIdsAndUnlistedMethodsAre405) {
  struct Case {
    const char* method;
    const char* target;
  } cases[] = {
      {"PUT", "/api/skills/plugins"},   {"DELETE", "/api/skills/reload"}, {"PUT", "/api/skills/tools"},
      {"PUT", "/api/skills/providers"}, {"PATCH", "/api/skills/x"},        {"GET", "/api/skills/x/enable"},
      {"DELETE", "/api/skills"},
  };
  for (const auto& c : cases) EXPECT_EQ(call(c.method, c.target, J::object()).status, 405u) << c.method << " " << c.target;
  EXPECT_TRUE(json(call("GET", "/api/skills"))["data"].empty());
}

}  // namespace
}  // namespace zq::server::routes::testing
