#include "server/routes/routes_test_fixture.h"

#include "db/models/encrypted_credential.h"
#include "server/error/api_error.h"

namespace zq::server::routes::testing {
namespace {

using J = nlohmann::json;


class SkillAccounts : public ApiTest {
 protected:
  void SetUp() override { sql("INSERT INTO skill_configs (skill_id) VALUES ('video')"); }
  J save(const J& body) {
    auto r = call("POST", "/api/skills/video/accounts", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body.find("s3cret"), std::string::npos) << "a reply other than the token route carries the token";
    return json(r)["data"];
  }
  std::optional<std::string> stored(const std::string& key) {
    auto v = db::load_encrypted_credential(state_->db.pool(), "zelqo-skill-accounts", key);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }
};

TEST_F(SkillAccounts, TokensAreStoredKeptAndRemovedBesideTheRow) {
  auto created = save({{"account_id", "main"}, {"skill_id", "elsewhere"}, {"token", "s3cret"}, {"memo", nullptr}});
  EXPECT_EQ(created["skill_id"], "video");
  EXPECT_EQ(created["has_token"], true);
  EXPECT_EQ(created["memo"], "");
  EXPECT_EQ(stored("video:main"), "s3cret");
  auto token = call("GET", "/api/skills/video/accounts/main/token");
  EXPECT_EQ(json(token)["data"], "s3cret");

  auto renamed = save({{"account_id", "main"}, {"display_name", "Main"}, {"tags", "[\"x\"]"}, {"sort_order", 3}});
  EXPECT_EQ(renamed["has_token"], true);
  auto memo = save({{"account_id", "main"}, {"memo", "note"}});
  EXPECT_EQ(memo["display_name"], "Main");
  EXPECT_EQ(memo["tags"], "[\"x\"]");
  EXPECT_EQ(memo["sort_order"], 3);
  EXPECT_EQ(memo["has_token"], true);
  EXPECT_EQ(memo["created_at"], created["created_at"]);

  auto cleared = save({{"account_id", "main"}, {"token", ""}});
  EXPECT_EQ(cleared["has_token"], false);
  EXPECT_EQ(stored("video:main"), std::nullopt);
  auto none = call("GET", "/api/skills/video/accounts/main/token");
  EXPECT_EQ(none.status, 404u);
  EXPECT_EQ(json(none)["message"], "No token stored for this account");
  auto listed = json(call("GET", "/api/skills/video/accounts"))["data"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["has_token"], false);
}

TEST_F(SkillAccounts, BodiesThatDoNotReadAreRefusedBeforeAnythingIsWritten) {
  for (const J& body : {J{{"memo", "m"}}, J{{"account_id", "a"}, {"tags", J::array()}},
                        J{{"account_id", "a"}, {"skill_id", nullptr}}, J{{"account_id", "a"}, {"sort_order", 1LL << 40}}})
    EXPECT_EQ(call("POST", "/api/skills/video/accounts", body).status, 422u) << body;
  EXPECT_EQ(json(call("GET", "/api/skills/video/accounts"))["data"], J::array());
  // The row's skill must exist, and is looked for before its token is stored.
  auto unknown = call("POST", "/api/skills/ghost/accounts", J{{"account_id", "a"}, {"token", "s3cret"}});
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(json(unknown)["message"], "Skill not found");
  EXPECT_EQ(stored("ghost:a"), std::nullopt);
}

TEST_F(SkillAccounts, ListOrderAndDefaults) {
  save({{"account_id", "late"}, {"sort_order", 2}});
  sql("INSERT INTO skill_accounts (account_id, skill_id, sort_order, created_at, enabled) VALUES"
      " ('young', 'video', 1, '2026-02-01 00:00:00.000', 0), ('old', 'video', 1, '2026-01-01 00:00:00.000', 1)");
  save({{"account_id", "old"}, {"is_default", true}, {"sort_order", 1}});
  save({{"account_id", "young"}, {"is_default", true}});
  auto order = [&] {
    std::vector<std::pair<std::string, bool>> out;
    const auto listed = json(call("GET", "/api/skills/video/accounts"));
    for (const auto& a : listed["data"])
      out.emplace_back(a["account_id"], a["is_default"]);
    return out;
  };
  using Order = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(order(), (Order{{"old", true}, {"young", true}, {"late", false}}));
  ASSERT_EQ(call("POST", "/api/skills/video/accounts/young/set-default").status, 200u);
  EXPECT_EQ(order(), (Order{{"old", false}, {"young", true}, {"late", false}}));
  ASSERT_EQ(call("POST", "/api/skills/video/accounts/nobody/set-default").status, 200u);
  EXPECT_EQ(order(), (Order{{"old", false}, {"young", false}, {"late", false}}));
}

TEST_F(SkillAccounts, DeletingAnUnknownAccountIsNotFoundYetRemovesItsToken) {
  ASSERT_TRUE(db::store_encrypted_credential(state_->db.pool(), "zelqo-skill-accounts", "video:stray", "s3cret"));
  auto r = call("DELETE", "/api/skills/video/accounts/stray");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(json(r)["message"], "Skill account not found");
  EXPECT_EQ(stored("video:stray"), std::nullopt);

  save({{"account_id", "a"}, {"token", "s3cret"}});
  EXPECT_EQ(call("DELETE", "/api/skills/video/accounts/a").status, 200u);
  EXPECT_EQ(stored("video:a"), std::nullopt);
  EXPECT_EQ(json(call("GET", "/api/skills/video/accounts"))["data"], J::array());
}

TEST_F(SkillAccounts, ATokenThatDoesNotDecryptIsACredentialStoreError) {
  sql("INSERT INTO encrypted_credentials (service, key, value) VALUES ('zelqo-skill-accounts', 'video:bad', 'AAAA')");
  auto r = call("GET", "/api/skills/video/accounts/bad/token");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(json(r)["message"], "Credential store error: decryption error");
}

}  // namespace
}  // namespace zq::server::routes::testing
