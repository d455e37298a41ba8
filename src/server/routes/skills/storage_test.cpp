#include "server/routes/routes_test_fixture.h"

#include "server/error/api_error.h"

namespace zq::server::routes::testing {
namespace {

using J = nlohmann::json;

using SkillStorageRoutes = ApiTest;

TEST_F(SkillStorageRoutes, ValuesAreTextNullIsAbsentAndKeysAreOneSegment) {
  EXPECT_EQ(json(call("GET", "/api/skills/any/storage/k"))["data"], nullptr);
  EXPECT_EQ(call("DELETE", "/api/skills/any/storage/k").body,
            R"({"success":true,"data":null,"error_data":null,"message":null})");
  ASSERT_EQ(call("PUT", "/api/skills/any/storage/k", J{{"value", ""}}).status, 200u);
  EXPECT_EQ(json(call("GET", "/api/skills/any/storage/k"))["data"], "");
  ASSERT_EQ(call("PUT", "/api/skills/any/storage/k", J::array({R"({"a":1})"})).status, 200u);
  EXPECT_EQ(json(call("GET", "/api/skills/any/storage/k"))["data"], R"({"a":1})");
  ASSERT_EQ(call("PUT", "/api/skills/any/storage/a%2Fb", J{{"value", "slash"}}).status, 200u);
  ASSERT_EQ(call("PUT", "/api/skills/any/storage/Z", J{{"value", "z"}}).status, 200u);
  ASSERT_EQ(call("PUT", "/api/skills/other/storage/k", J{{"value", "o"}}).status, 200u);
  EXPECT_EQ(json(call("GET", "/api/skills/any/storage"))["data"], (J{"Z", "a/b", "k"}));
  EXPECT_EQ(json(call("GET", "/api/skills/any/storage/a%2Fb"))["data"], "slash");
  EXPECT_EQ(call("GET", "/api/skills/any/storage/a/b").status, 404u);
  for (const J& body : {J::object(), J{{"value", nullptr}}, J{{"value", 1}}})
    EXPECT_EQ(call("PUT", "/api/skills/any/storage/k", body).status, 422u) << body;
  EXPECT_EQ(json(call("GET", "/api/skills/nothing/storage"))["data"], J::array());
}

TEST_F(SkillStorageRoutes, PersonalizationMergesForTheLocalUserOnly) {
  sql("INSERT INTO skill_configs (skill_id) VALUES ('s'), ('t')");
  EXPECT_EQ(json(call("GET", "/api/skills/s/personalization"))["data"], nullptr);
  EXPECT_EQ(json(call("GET", "/api/skills/personalizations"))["data"], J::array());

  auto first = json(call("PUT", "/api/skills/s/personalization", J{{"custom_css", "a{}"}, {"user_id", "mallory"}}));
  ASSERT_EQ(first["success"], true) << first;
  EXPECT_EQ(first["data"]["user_id"], "local");
  EXPECT_EQ(first["data"]["theme_override"], nullptr);
  auto second = json(call("PUT", "/api/skills/s/personalization", J{{"custom_css", nullptr}, {"js_hooks", ""}}));
  EXPECT_EQ(second["data"]["custom_css"], "a{}");
  EXPECT_EQ(second["data"]["js_hooks"], "");
  EXPECT_EQ(second["data"]["created_at"], first["data"]["created_at"]);
  EXPECT_GE(second["data"]["updated_at"], first["data"]["updated_at"]);
  // A positional body: the seven texts in order, trailing ones left off.
  auto array = json(call("PUT", "/api/skills/t/personalization", J::array({"dark", nullptr, "grid"})));
  EXPECT_EQ(array["data"]["theme_override"], "dark");
  EXPECT_EQ(array["data"]["layout_config"], "grid");
  EXPECT_EQ(array["data"].size(), 11u);

  const auto listed = json(call("GET", "/api/skills/personalizations"))["data"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["skill_id"], "s");
  EXPECT_EQ(call("PUT", "/api/skills/s/personalization", J{{"custom_css", 1}}).status, 422u);
  auto unknown = call("PUT", "/api/skills/ghost/personalization", J::object());
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(json(unknown)["message"], "Skill not found");

  EXPECT_EQ(call("DELETE", "/api/skills/s/personalization").status, 200u);
  EXPECT_EQ(call("DELETE", "/api/skills/s/personalization").status, 200u);
  sql("DELETE FROM skill_configs WHERE skill_id = 't'");
  EXPECT_EQ(json(call("GET", "/api/skills/personalizations"))["data"], J::array());
}

TEST_F(SkillStorageRoutes, AppSkillsAreEnabledSkillsWithAUiByName) {
  EXPECT_EQ(json(call("GET", "/api/skills/app-skills"))["data"], J::array());
  sql("INSERT INTO skill_configs (skill_id, enabled) VALUES ('lower', 1), ('upper', 1), ('off', 0), ('noui', 1)");
  sql("INSERT INTO skill_metadata (skill_id, name, has_ui, ui_entry, icon_label, capabilities) VALUES"
      " ('lower', 'alpha', 1, 'ui/index.html', 'A', 'canvas-editor'), ('upper', 'Zulu', 1, NULL, NULL, ''),"
      " ('off', 'off', 1, NULL, NULL, ''), ('noui', 'noui', 0, NULL, NULL, '')");
  const auto listed = nlohmann::ordered_json::parse(call("GET", "/api/skills/app-skills").body)["data"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].dump(), R"({"skill_id":"upper","name":"Zulu","ui_entry":null,"icon_label":null,)"
                              R"("enabled":true,"capabilities":""})");
  EXPECT_EQ(listed[1]["skill_id"], "lower");
  EXPECT_EQ(listed[1]["capabilities"], "canvas-editor");
  sql("UPDATE skill_configs SET enabled = 1 WHERE skill_id = 'off'");
  EXPECT_EQ(json(call("GET", "/api/skills/app-skills"))["data"].size(), 3u);
}

}  // namespace
}  // namespace zq::server::routes::testing
