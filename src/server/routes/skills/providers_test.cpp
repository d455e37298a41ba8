#include "server/routes/routes_test_fixture.h"

#include "db/models/encrypted_credential.h"
#include "server/error/api_error.h"

namespace zq::server::routes::testing {
namespace {

using J = nlohmann::json;

class SkillProviders : public ApiTest {
 protected:
  J save(J body) {
    for (const char* k : {"display_name", "capability"})
      if (!body.contains(k)) body[k] = k == std::string("capability") ? "tts" : "Name";
    auto r = call("POST", "/api/skills/providers", body);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body.find("sk-"), std::string::npos) << "a reply other than the key route carries the key";
    return json(r)["data"];
  }
  std::optional<std::string> key(const std::string& provider) {
    auto v = db::load_encrypted_credential(state_->db.pool(), "zelqo-ai-services", provider);
    EXPECT_TRUE(v);
    return v ? *v : std::nullopt;
  }
  std::vector<std::string> ids(const std::string& target) {
    std::vector<std::string> out;
    const auto listed = json(call("GET", target));
    for (const auto& p : listed["data"]) out.push_back(p["provider_id"]);
    return out;
  }
};

TEST_F(SkillProviders, TheThreeKeySaveTakesTheDefaultsAndTheKeyStateCarriesOver) {
  auto fresh = call("POST", "/api/skills/providers", J{{"provider_id", "p"}, {"display_name", "P"}, {"capability", "tts"}});
  ASSERT_EQ(fresh.status, 200u);
  EXPECT_EQ(nlohmann::ordered_json::parse(fresh.body)["data"].dump(),
            R"({"provider_id":"p","display_name":"P","capability":"tts","has_api_key":false,"enabled":true,)"
            R"("quality_score":0.5,"cost_score":0.5,"provider_config":null})");
  EXPECT_EQ(call("POST", "/api/skills/providers", J{{"provider_id", "p"}, {"display_name", "P"}}).status, 422u);

  EXPECT_EQ(save({{"provider_id", "p"}, {"api_key", "sk-1"}})["has_api_key"], true);
  EXPECT_EQ(key("p"), "sk-1");
  EXPECT_EQ(save({{"provider_id", "p"}, {"api_key", nullptr}, {"config_json", R"({"model":"m"})"}})["has_api_key"],
            true);
  EXPECT_EQ(json(call("GET", "/api/skills/providers/p/api-key"))["data"], (J{{"api_key", "sk-1"}}));
  auto rows = json(call("GET", "/api/skills/providers"))["data"];
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["provider_config"], (J{{"model", "m"}}));

  auto bad = save({{"provider_id", "p"}, {"config_json", "{nope"}});
  EXPECT_EQ(bad["provider_config"], nullptr);
  EXPECT_EQ(save({{"provider_id", "p"}, {"api_key", ""}})["has_api_key"], false);
  EXPECT_EQ(key("p"), std::nullopt);
  const auto no_key = call("GET", "/api/skills/providers/p/api-key");
  EXPECT_EQ(no_key.status, 404u);
  EXPECT_EQ(json(no_key)["message"], "No API key stored for this provider");
  EXPECT_EQ(save({{"provider_id", "never"}, {"api_key", ""}})["has_api_key"], false);
}

TEST_F(SkillProviders, TheCapabilityMapNamesTheFirstUsableProviderById) {
  const auto empty = json(call("GET", "/api/skills/providers/capabilities"))["data"];
  ASSERT_EQ(empty.size(), 5u);
  for (const char* c : {"tts", "image-gen", "stock-footage", "embedding", "chat"})
    EXPECT_EQ(empty[c], (J{{"available", false}, {"provider", nullptr}})) << c;

  save({{"provider_id", "b"}, {"api_key", "sk-b"}});
  save({{"provider_id", "a"}, {"api_key", "sk-a"}});
  save({{"provider_id", "nokey"}, {"capability", "chat"}});
  save({{"provider_id", "off"}, {"capability", "embedding"}, {"api_key", "sk-o"}, {"enabled", false}});
  save({{"provider_id", "v"}, {"capability", "video"}, {"api_key", "sk-v"}});
  const auto map = json(call("GET", "/api/skills/providers/capabilities"))["data"];
  EXPECT_EQ(map["tts"], (J{{"available", true}, {"provider", "a"}}));
  EXPECT_EQ(map["video"], (J{{"available", true}, {"provider", "v"}}));
  EXPECT_EQ(map["chat"]["available"], false);
  EXPECT_EQ(map["embedding"]["available"], false);
}

TEST_F(SkillProviders, ByCapabilityRanksByScoreAndTheColumnOverridesTheStoredSwitch) {
  save({{"provider_id", "low"}, {"quality_score", 0.1}});
  save({{"provider_id", "high"}, {"quality_score", 0.9}});
  save({{"provider_id", "mid"}});
  save({{"provider_id", "off"}, {"quality_score", 1.0}, {"enabled", false}});
  save({{"provider_id", "flip"}, {"quality_score", 0.95}, {"api_key", "sk-f"}});
  sql("UPDATE skill_configs SET enabled = 0 WHERE skill_id = 'provider:flip'");
  // Rows that no longer read as providers are left out, not failed on.
  sql("INSERT INTO skill_configs (skill_id, config_json, skill_type) VALUES"
      " ('provider:broken', '{not json', 'provider'), ('provider:bare', '{\"capability\":\"tts\"}', 'provider')");

  EXPECT_EQ(ids("/api/skills/providers/by-capability/tts"), (std::vector<std::string>{"high", "mid", "low"}));
  EXPECT_EQ(ids("/api/skills/providers"), (std::vector<std::string>{"flip", "high", "low", "mid", "off"}));
  const auto listed = json(call("GET", "/api/skills/providers"))["data"];
  EXPECT_EQ(listed[0]["enabled"], false);
  EXPECT_EQ(json(call("GET", "/api/skills/providers/capabilities"))["data"]["tts"]["available"], false);
}

TEST_F(SkillProviders, DeletingAnUnknownProviderIsNotFoundYetRemovesAStrayKey) {
  ASSERT_TRUE(db::store_encrypted_credential(state_->db.pool(), "zelqo-ai-services", "ghost", "sk-g"));
  auto r = call("DELETE", "/api/skills/providers/ghost");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(json(r)["message"], "Provider not found");
  EXPECT_EQ(key("ghost"), std::nullopt);

  save({{"provider_id", "p"}, {"api_key", "sk-p"}});
  EXPECT_EQ(call("DELETE", "/api/skills/providers/p").status, 200u);
  EXPECT_EQ(key("p"), std::nullopt);
  EXPECT_EQ(ids("/api/skills/providers"), std::vector<std::string>{});
}

TEST_F(SkillProviders, AKeyThatDoesNotDecryptIsACredentialStoreError) {
  sql("INSERT INTO encrypted_credentials (service, key, value) VALUES ('zelqo-ai-services', 'p', 'AAAA')");
  auto r = call("GET", "/api/skills/providers/p/api-key");
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(json(r)["message"], "Credential store error: decryption error");
}

}  // namespace
}  // namespace zq::server::routes::testing
