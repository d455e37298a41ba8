/*
 * Exercises the skill records through a database pool: configurations, accounts, personalizations,
 * metadata, account tokens and key/value storage. The tests write mostly through the models' own
 * calls and turn to raw SQL where they need fixed times or a plain row count. Accounts and
 * personalizations are refused without their configuration row, so tests that store them upsert
 * the configuration first; storage has no such need. Several tests build on rows left by their own
 * earlier steps, so the order of statements within a test matters.
 */
#include "db/models/skill.h"

#include <gtest/gtest.h>

#include "db/models/encrypted_credential.h"
#include "db/models/model_test_support.h"
#include "db/models/skill_account.h"
#include "db/models/skill_metadata.h"
#include "db/models/skill_personalization.h"
#include "db/models/skill_storage.h"

namespace zq::db::models {
namespace {

class SkillRecordsTest : public testing::ModelTest {
 protected:
  SkillConfig upsert(UpsertSkillConfig data) {
    // A failed write marks the test failed and yields an empty SkillConfig, because gtest's ASSERT
    // macros work only in functions that return void. The message is built only on failure, so
    // error() is not read from a result that holds a row.
    auto row = SkillConfig::upsert(pool(), data);
    EXPECT_TRUE(row) << row.error().message();
    return row ? *row : SkillConfig{};
  }
  std::int64_t count(std::string_view sql) { return one<std::int64_t>(sql); }
  std::vector<std::string> ids(const std::expected<std::vector<SkillConfig>, DbError>& rows) {
    // Reducing a listing to its ids in the returned order lets one comparison check filter and
    // sort together. A failed query also gives an empty list, so this expectation keeps it from
    // passing where an empty list is the right answer.
    EXPECT_TRUE(rows) << rows.error().message();
    std::vector<std::string> out;
    if (rows)
      for (const auto& r : *rows) out.push_back(r.skill_id);
    return out;
  }
};

TEST_F(SkillRecordsTest, ANewRowTakesTheDefaultsAndAPartialUpsertKeepsTheRest) {
  // Only the id is given, so the other values checked below come from defaults.
  auto fresh = upsert({.skill_id = "a"});
  EXPECT_EQ(fresh.config_json, "{}");
  EXPECT_TRUE(fresh.enabled);
  EXPECT_EQ(fresh.skill_type, "skill");
  EXPECT_EQ(fresh.agent_profiles, std::nullopt);
  EXPECT_EQ(fresh.created_at, fresh.updated_at);
  // Ten characters of date, a space, eight of time, a dot and three of milliseconds make 23.
  EXPECT_EQ(fresh.created_at.size(), 23u);  // "2026-02-21 10:00:00.123"

  upsert({.skill_id = "m", .config_json = R"({"command":"x"})", .skill_type = "mcp",
          .agent_profiles = R"(["GEMINI"])"});
  // Both times are moved far back so that the next upsert shows which one it touches. Without
  // this, two writes close together could carry the same time and prove nothing.
  run("UPDATE skill_configs SET updated_at = '2000-01-01 00:00:00.000', created_at = '2000-01-01 00:00:00.000'");
  // An explicit false has to be told apart from a field left out: enabled changes, while the
  // config, type and profiles stay as stored.
  auto off = upsert({.skill_id = "m", .enabled = false});
  EXPECT_FALSE(off.enabled);
  EXPECT_EQ(off.config_json, R"({"command":"x"})");
  EXPECT_EQ(off.skill_type, "mcp");
  EXPECT_EQ(off.agent_profiles, R"(["GEMINI"])");
  EXPECT_EQ(off.created_at, "2000-01-01 00:00:00.000");
  EXPECT_NE(off.updated_at, "2000-01-01 00:00:00.000");

  // Text that is not JSON is stored as given; the JSON form carries it as a string.
  auto odd = upsert({.skill_id = "a", .config_json = "not json"});
  EXPECT_EQ(odd.config_json, "not json");
  auto obj = upsert({.skill_id = "a", .config_json = R"({"k":1})"});
  // The times differ on each run and are spliced in from the row; the rest pins the field order
  // and shows that an unset agent_profiles is written as null, not dropped.
  EXPECT_EQ(utils::json::to_json(obj), R"({"skill_id":"a","config_json":"{\"k\":1}","enabled":true,)"
                                       R"("skill_type":"skill","agent_profiles":null,"created_at":")" +
                                           obj.created_at + R"(","updated_at":")" + obj.updated_at + R"("})");
}

TEST_F(SkillRecordsTest, ListsSortByByteOrderAndFilterByKind) {
  // An empty table is a success with no rows, not an error.
  EXPECT_EQ(ids(SkillConfig::find_all(pool())), std::vector<std::string>{});
  upsert({.skill_id = "beta"});
  upsert({.skill_id = "Zeta"});
  upsert({.skill_id = "mcp-b", .skill_type = "mcp"});
  upsert({.skill_id = "mcp-a", .skill_type = "mcp"});
  upsert({.skill_id = "mcp-off", .enabled = false, .skill_type = "mcp"});
  upsert({.skill_id = "provider:x", .enabled = false, .skill_type = "provider"});
  // In byte order "Z" (0x5A) comes before "b" (0x62), so Zeta leads; an order that ignored case
  // would put it last. The rows were inserted in another order, so insertion order cannot pass.
  EXPECT_EQ(ids(SkillConfig::find_all(pool())),
            (std::vector<std::string>{"Zeta", "beta", "mcp-a", "mcp-b", "mcp-off", "provider:x"}));
  // The MCP listing drops the disabled mcp-off, while the provider listing keeps provider:x
  // although it is disabled.
  EXPECT_EQ(ids(SkillConfig::find_enabled_mcp(pool())), (std::vector<std::string>{"mcp-a", "mcp-b"}));
  EXPECT_EQ(ids(SkillConfig::find_providers(pool())), (std::vector<std::string>{"provider:x"}));
}

TEST_F(SkillRecordsTest, SetEnabledAndDeleteOfAnUnknownIdChangeNothing) {
  // An unknown id is a successful call with an empty optional, and the count below shows that no
  // row was created for it.
  auto none = SkillConfig::set_enabled(pool(), "ghost", false);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  EXPECT_EQ(count("SELECT count(*) FROM skill_configs"), 0);
  EXPECT_EQ(SkillConfig::delete_(pool(), "ghost").value(), 0);
  upsert({.skill_id = "s"});
  auto off = SkillConfig::set_enabled(pool(), "s", false);
  // Both layers are checked before the double dereference: the call succeeded, and it found a row.
  ASSERT_TRUE(off && *off);
  EXPECT_FALSE((*off)->enabled);
}

TEST_F(SkillRecordsTest, ProvidersByCapabilityRankByScoreAndSkipRowsThatAreNotJson) {
  // The rows separate the rules: different scores, a missing score, a missing key flag, a disabled
  // row with the top score, text that is not JSON, and another capability.
  const struct {
    const char* id;
    const char* config;
    bool enabled;
  } rows[] = {
      {"provider:low", R"({"capability":"tts","quality_score":0.1,"has_api_key":true})", true},
      {"provider:high", R"({"capability":"tts","quality_score":0.9,"has_api_key":true})", true},
      {"provider:none", R"({"capability":"tts"})", true},
      {"provider:mid", R"({"capability":"tts","quality_score":0.5})", true},
      {"provider:off", R"({"capability":"tts","quality_score":1.0,"has_api_key":true})", false},
      {"provider:bad", "{not json", true},
      {"provider:img", R"({"capability":"image-gen","quality_score":1.0})", true},
  };
  for (const auto& r : rows)
    upsert({.skill_id = r.id, .config_json = r.config, .enabled = r.enabled, .skill_type = "provider"});
  // Scores 0.9, 0.5 and 0.1 come first and the row without a score last. A missing score is
  // therefore not ranked as the 0.5 that parse_provider_config fills in, which would put
  // provider:none ahead of provider:low. The disabled row is left out despite its 1.0, and the
  // broken row does not fail the query.
  EXPECT_EQ(ids(SkillConfig::find_providers_by_capability(pool(), "tts")),
            (std::vector<std::string>{"provider:high", "provider:mid", "provider:low", "provider:none"}));
  // Only provider:high and provider:low are both enabled and marked has_api_key. The image-gen row
  // lacks that flag, so its count is 0 although it is enabled.
  EXPECT_EQ(SkillConfig::count_usable_providers(pool(), "tts").value(), 2);
  EXPECT_EQ(SkillConfig::count_usable_providers(pool(), "image-gen").value(), 0);
  // The capability is matched with regard to case.
  EXPECT_EQ(ids(SkillConfig::find_providers_by_capability(pool(), "TTS")), std::vector<std::string>{});
}

TEST_F(SkillRecordsTest, ProviderConfigReadsWithDefaultsAndTheRowsSwitch) {
  // The row exists only in memory. Its JSON says enabled while its column says disabled, so the
  // parsed result shows which one wins: the column.
  SkillConfig row{.skill_id = "provider:p",
                  .config_json = R"({"capability":"tts","display_name":"P","provider_id":"p","enabled":true})",
                  .enabled = false,
                  .skill_type = "provider"};
  auto p = SkillConfig::parse_provider_config(row);
  ASSERT_TRUE(p);
  EXPECT_FALSE(p->enabled);
  // The JSON gives neither a key flag nor a score, so false and 0.5 are the parser's defaults.
  EXPECT_FALSE(p->has_api_key);
  EXPECT_EQ(p->quality_score, 0.5);
  EXPECT_EQ(utils::json::to_json(*p), R"({"provider_id":"p","display_name":"P","capability":"tts",)"
                                      R"("has_api_key":false,"enabled":false,"quality_score":0.5,"cost_score":0.5,)"
                                      R"("provider_config":null})");
  // Each case fails for one reason: a row of the wrong type with a valid config, a provider
  // without a capability, and broken JSON.
  for (const auto& [type, config] : {std::pair{"skill", row.config_json},
                                     std::pair{"provider", std::string(R"({"provider_id":"p","display_name":"P"})")},
                                     std::pair{"provider", std::string("[")}}) {
    SkillConfig other = row;
    other.skill_type = type;
    other.config_json = config;
    EXPECT_EQ(SkillConfig::parse_provider_config(other).has_value(), false) << type << " " << config;
  }
}

TEST_F(SkillRecordsTest, DeletingAConfigurationTakesAccountsPersonalizationAndMetadataButNotStorage) {
  upsert({.skill_id = "s"});
  // A second skill with the same account id shows that the removals below stay within one skill.
  upsert({.skill_id = "other"});
  ASSERT_TRUE(SkillAccount::upsert(pool(), {.account_id = "a", .skill_id = "s"}));
  ASSERT_TRUE(SkillAccount::upsert(pool(), {.account_id = "a", .skill_id = "other"}));
  ASSERT_TRUE(SkillPersonalization::upsert(pool(), {.skill_id = "s", .user_id = "local", .texts = {.custom_css = "x"}}));
  run("INSERT INTO skill_metadata (skill_id, name) VALUES ('s', 'S')");
  ASSERT_TRUE(SkillStorage::set(pool(), "s", "k", "v"));
  // Tokens are stored under the skill id and account id joined by a colon, so only the prefix
  // tells "s:a" from "other:a".
  ASSERT_TRUE(store_encrypted_credential(pool(), kSkillAccountsCredentialService, "s:a", "secret"));
  ASSERT_TRUE(store_encrypted_credential(pool(), kSkillAccountsCredentialService, "other:a", "kept"));

  // Tokens are removed by a call of their own, made here while the skill's account rows still
  // exist.
  ASSERT_TRUE(delete_skill_account_tokens(pool(), "s"));
  EXPECT_EQ(SkillConfig::delete_(pool(), "s").value(), 1);
  EXPECT_EQ(count("SELECT count(*) FROM skill_accounts WHERE skill_id = 's'"), 0);
  // Only "s" had a personalization and a metadata row, so these counts need no filter.
  EXPECT_EQ(count("SELECT count(*) FROM skill_personalizations"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM skill_metadata"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM skill_storage"), 1);
  EXPECT_EQ(load_encrypted_credential(pool(), kSkillAccountsCredentialService, "s:a").value(), std::nullopt);
  EXPECT_EQ(load_encrypted_credential(pool(), kSkillAccountsCredentialService, "other:a").value(), "kept");
}

TEST_F(SkillRecordsTest, RowsThatReferToAnUnknownSkillAreRefused) {
  auto account = SkillAccount::upsert(pool(), {.account_id = "a", .skill_id = "ghost"});
  ASSERT_FALSE(account);
  // The error kind lets a caller tell an unknown skill from other database failures.
  EXPECT_TRUE(account.error().is_foreign_key_violation());
  auto p = SkillPersonalization::upsert(pool(), {.skill_id = "ghost", .user_id = "local"});
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().is_foreign_key_violation());
  // Storage is not tied to a configuration row.
  EXPECT_TRUE(SkillStorage::set(pool(), "ghost", "k", "v"));
}

TEST_F(SkillRecordsTest, AccountUpsertKeepsWhatItLeavesOutAndListsBySortOrderThenAge) {
  upsert({.skill_id = "s"});
  auto fresh = SkillAccount::upsert(pool(), {.account_id = "main", .skill_id = "s"});
  ASSERT_TRUE(fresh);
  // The full form pins the defaults of a new account; tags and metadata are JSON kept as text, so
  // they appear as the strings "[]" and "{}".
  EXPECT_EQ(utils::json::to_json(*fresh),
            R"({"account_id":"main","skill_id":"s","display_name":"","tags":"[]","memo":"","metadata":"{}",)"
            R"("has_token":false,"is_default":false,"enabled":true,"sort_order":0,"created_at":")" +
                fresh->created_at + R"(","updated_at":")" + fresh->updated_at + R"("})");
  // These values differ from the defaults, so a later upsert that wrongly reset a field would
  // show.
  ASSERT_TRUE(SkillAccount::upsert(pool(), {.account_id = "main", .skill_id = "s", .display_name = "Main",
                                            .tags = R"(["a"])", .is_default = true, .enabled = false,
                                            .sort_order = 2}));
  // The token flag has its own setter, and the memo upsert after it must leave the flag set.
  ASSERT_TRUE(SkillAccount::set_has_token(pool(), "s", "main", true));
  auto memo = SkillAccount::upsert(pool(), {.account_id = "main", .skill_id = "s", .memo = "note"});
  ASSERT_TRUE(memo);
  EXPECT_EQ(memo->display_name, "Main");
  EXPECT_EQ(memo->tags, R"(["a"])");
  EXPECT_EQ(memo->memo, "note");
  EXPECT_TRUE(memo->has_token);
  EXPECT_TRUE(memo->is_default);
  EXPECT_FALSE(memo->enabled);
  EXPECT_EQ(memo->sort_order, 2);

  // Raw SQL fixes the creation times. Both rows share sort order 1 and "newer" is inserted first,
  // so only created_at can put "older" ahead; "main" has sort order 2 and comes last.
  run("INSERT INTO skill_accounts (account_id, skill_id, sort_order, created_at) VALUES"
      " ('newer', 's', 1, '2026-01-02 00:00:00.000'), ('older', 's', 1, '2026-01-01 00:00:00.000')");
  auto all = SkillAccount::find_by_skill(pool(), "s");
  ASSERT_TRUE(all);
  std::vector<std::string> order;
  for (const auto& a : *all) order.push_back(a.account_id);
  EXPECT_EQ(order, (std::vector<std::string>{"older", "newer", "main"}));
  auto enabled = SkillAccount::find_enabled_by_skill(pool(), "s");
  ASSERT_TRUE(enabled);
  // Three accounts exist, but "main" was disabled above.
  EXPECT_EQ(enabled->size(), 2u);
}

TEST_F(SkillRecordsTest, PersonalizationMergesGivenTextsAndStorageOverwrites) {
  upsert({.skill_id = "s"});
  auto first = SkillPersonalization::upsert(pool(), {.skill_id = "s", .user_id = "local", .texts = {.custom_css = "a{}"}});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->theme_override, std::nullopt);
  // The second write gives only js_hooks, so custom_css has to survive from the first.
  auto second = SkillPersonalization::upsert(pool(), {.skill_id = "s", .user_id = "local", .texts = {.js_hooks = "h"}});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->custom_css, "a{}");
  EXPECT_EQ(second->js_hooks, "h");
  EXPECT_EQ(second->created_at, first->created_at);
  // Both writes may fall on the same clock reading, so equal times are accepted.
  EXPECT_GE(second->updated_at, first->updated_at);
  EXPECT_EQ(SkillPersonalization::find_all_for_user(pool(), "someone").value().size(), 0u);

  ASSERT_TRUE(SkillStorage::set(pool(), "s", "k", "1"));
  ASSERT_TRUE(SkillStorage::set(pool(), "s", "k", "2"));
  ASSERT_TRUE(SkillStorage::set(pool(), "s", "B", ""));
  EXPECT_EQ(SkillStorage::get(pool(), "s", "k").value(), "2");
  // A stored empty string is a value, while the lookup for skill "t" below finds no row and gives
  // an empty optional.
  EXPECT_EQ(SkillStorage::get(pool(), "s", "B").value(), "");
  EXPECT_EQ(SkillStorage::get(pool(), "t", "k").value(), std::nullopt);
  // "B" (0x42) sorts before "k" (0x6B), and "k" appears once although it was set twice.
  EXPECT_EQ(SkillStorage::list_keys(pool(), "s").value(), (std::vector<std::string>{"B", "k"}));
}

}  // namespace
}  // namespace zq::db::models
