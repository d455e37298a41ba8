#include "db/models/yunxiao_monitor_config.h"

#include <gtest/gtest.h>

#include <thread>

#include "db/query.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "utils/crypto/credential_store.h"

namespace zq::db::models {
namespace {

using test::json_body;

class YunxiaoConfigTest : public test::MigratedDbTest {
 protected:
  YunxiaoMonitorConfig create(std::string_view body) {
    auto created = YunxiaoMonitorConfig::create(pool(), json_body<CreateYunxiaoMonitorConfig>(body));
    EXPECT_TRUE(created) << yunxiao_config_error_text(created.error());
    return created ? *created : YunxiaoMonitorConfig{};
  }
  std::string stored_token(const utils::Uuid& id) {
    return *fetch_one<std::string>(pool(), "SELECT access_token FROM yunxiao_monitor_configs WHERE id = ?", id);
  }
  std::string global(std::string_view type = "yunxiao") {
    return R"({"integration_type":")" + std::string(type) + R"(","organization_id":"o","access_token":"tok","space_id":"s"})";
  }
  std::string for_project(const utils::Uuid& project) {
    return R"({"project_id":")" + project.to_string() + R"(","organization_id":"o","access_token":"tok","space_id":"s"})";
  }

  test::TempDir key_dir_;
  test::ScopedEnv data_dir_{"ZQ_DATA_DIR", key_dir_.path().c_str()};
};

TEST_F(YunxiaoConfigTest, TheRequiredKeysMakeAGlobalConfigurationWithTheDefaults) {
  const auto c = create(R"({"organization_id":"org","access_token":"secret-token","space_id":"space"})");
  EXPECT_EQ(c.project_id, std::nullopt);
  EXPECT_EQ(c.integration_type, "yunxiao");
  EXPECT_EQ(c.organization_id, "org");
  EXPECT_EQ(c.access_token, "secret-token");
  EXPECT_EQ(c.space_id, "space");
  EXPECT_EQ(c.sprint_id, std::nullopt);
  EXPECT_FALSE(c.scan_enabled);
  EXPECT_EQ(c.scan_interval_secs, 300);
  EXPECT_EQ(c.target_status, "AI编码");
  EXPECT_EQ(c.default_executor, std::nullopt);
  EXPECT_TRUE(c.writeback_enabled);
  EXPECT_EQ(c.created_at, c.updated_at);
  EXPECT_EQ(c.id.to_string().size(), 36u);

  // At rest the token is the credential store's text, never the token itself.
  const std::string raw = stored_token(c.id);
  EXPECT_EQ(raw.find("secret-token"), std::string::npos) << raw;
  EXPECT_EQ(utils::decrypt(raw), "secret-token");
  auto read = YunxiaoMonitorConfig::find_by_id(pool(), c.id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->access_token, "secret-token");
}

TEST_F(YunxiaoConfigTest, TheFormsTakeNullOnlyWhereTheyMayAndReadByPosition) {
  const auto by_position = json_body<CreateYunxiaoMonitorConfig>(R"([null,"t","o","k","s",null,true,5,"x",null])");
  EXPECT_TRUE(by_position.writeback_enabled);
  EXPECT_EQ(by_position.scan_interval_secs, 5);
  EXPECT_EQ(json_body<CreateYunxiaoMonitorConfig>(R"({"organization_id":"","access_token":"","space_id":"",)"
                                                  R"("scan_interval_secs":-1,"sprint_id":null,"project_id":null})")
                .scan_interval_secs,
            -1);
  const struct {
    std::string body;
    std::string error;
  } refused[] = {
      {"{}", "missing field `organization_id`"},
      {R"({"organization_id":"o","space_id":"s"})", "missing field `access_token`"},
      {R"({"organization_id":"o","access_token":"k","space_id":"s","scan_enabled":null})",
       "scan_enabled: invalid type: null, expected a boolean"},
      {R"({"organization_id":"o","access_token":"k","space_id":"s","integration_type":null})",
       "integration_type: invalid type: null, expected a string"},
      {R"({"organization_id":"o","organization_id":"p","access_token":"k","space_id":"s"})",
       "duplicate field `organization_id`"},
      {R"({"project_id":"nope","organization_id":"o","access_token":"k","space_id":"s"})", "project_id: "},
      {R"([null,"t","o","k","s",null,true,5,"x"])",
       "invalid length 9, expected struct CreateYunxiaoMonitorConfig with 11 elements"},
  };
  for (const auto& c : refused) {
    auto read = utils::json::from_json<CreateYunxiaoMonitorConfig>(c.body);
    ASSERT_FALSE(read) << c.body;
    EXPECT_TRUE(read.error().to_string().starts_with(c.error)) << read.error().to_string();
  }
  EXPECT_EQ(utils::json::from_json<UpdateYunxiaoMonitorConfig>("[]").error().to_string(),
            "invalid length 0, expected struct UpdateYunxiaoMonitorConfig with 9 elements");
  const auto update = json_body<UpdateYunxiaoMonitorConfig>(R"({"sprint_id":null,"organization_id":null})");
  EXPECT_TRUE(update.sprint_id.is_null());
  EXPECT_TRUE(update.default_executor.is_absent());
  EXPECT_EQ(update.organization_id, std::nullopt);
}

TEST_F(YunxiaoConfigTest, GlobalRowsAreFoundByTheirExactTypeAndNeverStandInForAProject) {
  const auto first = create(global());
  const auto second = create(global());
  const utils::Uuid project = add_project();
  EXPECT_EQ(*YunxiaoMonitorConfig::count_global_by_type(pool(), "yunxiao"), 2);
  auto found = YunxiaoMonitorConfig::find_global_by_type(pool(), "yunxiao");
  ASSERT_TRUE(found && *found);
  EXPECT_TRUE((*found)->id == first.id || (*found)->id == second.id);
  EXPECT_EQ(*YunxiaoMonitorConfig::find_global_by_type(pool(), "Yunxiao"), std::nullopt);
  EXPECT_EQ(*YunxiaoMonitorConfig::count_global_by_type(pool(), "Yunxiao"), 0);
  EXPECT_EQ(*YunxiaoMonitorConfig::find_by_project_id(pool(), project), std::nullopt);

  const auto own = create(for_project(project));
  EXPECT_EQ(own.project_id, project);
  EXPECT_EQ((*YunxiaoMonitorConfig::find_by_project_id(pool(), project))->id, own.id);
  auto twice = YunxiaoMonitorConfig::create(pool(), json_body<CreateYunxiaoMonitorConfig>(for_project(project)));
  ASSERT_FALSE(twice);
  EXPECT_TRUE(std::get<DbError>(twice.error()).is_unique_violation());
  EXPECT_EQ(YunxiaoMonitorConfig::find_all(pool())->size(), 3u);
  const auto globals = *YunxiaoMonitorConfig::find_all_global(pool());
  ASSERT_EQ(globals.size(), 2u);
  EXPECT_EQ(globals[0].id, second.id) << "newest first";
}

TEST_F(YunxiaoConfigTest, AnUpdateMergesTheFormAndClearsOnlyTheTwoClearableKeys) {
  const auto c = create(
      R"({"organization_id":"o","access_token":"k","space_id":"s","sprint_id":"sp","default_executor":"CODEX"})");
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  auto same = YunxiaoMonitorConfig::update(pool(), c.id, UpdateYunxiaoMonitorConfig{});
  ASSERT_TRUE(same);
  EXPECT_GT(same->updated_at, c.updated_at);
  EXPECT_EQ(same->created_at, c.created_at);
  EXPECT_EQ(same->sprint_id, "sp");
  EXPECT_EQ(same->default_executor, "CODEX");
  EXPECT_EQ(same->access_token, "k");

  auto changed = YunxiaoMonitorConfig::update(
      pool(), c.id,
      json_body<UpdateYunxiaoMonitorConfig>(
          R"({"sprint_id":null,"organization_id":null,"space_id":"s2","writeback_enabled":false,"access_token":"k2"})"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->sprint_id, std::nullopt);
  EXPECT_EQ(changed->default_executor, "CODEX");
  EXPECT_EQ(changed->organization_id, "o");
  EXPECT_EQ(changed->space_id, "s2");
  EXPECT_FALSE(changed->writeback_enabled);
  EXPECT_EQ(changed->access_token, "k2");
  EXPECT_EQ(stored_token(c.id).find("k2"), std::string::npos);

  const utils::Uuid nobody = utils::Uuid::new_v4();
  auto missing = YunxiaoMonitorConfig::update(pool(), nobody, UpdateYunxiaoMonitorConfig{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(std::get<DbError>(missing.error()).kind(), DbErrorKind::RowNotFound);
  EXPECT_EQ(YunxiaoMonitorConfig::find_all(pool())->size(), 1u);
  EXPECT_TRUE(YunxiaoMonitorConfig::set_scan_enabled(pool(), nobody, true));
  EXPECT_EQ(*YunxiaoMonitorConfig::delete_(pool(), nobody), 0);

  ASSERT_TRUE(YunxiaoMonitorConfig::set_scan_enabled(pool(), c.id, true));
  EXPECT_TRUE((*YunxiaoMonitorConfig::find_by_id(pool(), c.id))->scan_enabled);
  EXPECT_EQ(*YunxiaoMonitorConfig::delete_(pool(), c.id), 1);
  EXPECT_EQ(*YunxiaoMonitorConfig::find_by_id(pool(), c.id), std::nullopt);
}

TEST_F(YunxiaoConfigTest, ATokenStoredInTheClearIsReadAsItIsAndEncryptedByTheNextUpdate) {
  const utils::Uuid id = add("INSERT INTO yunxiao_monitor_configs (id, organization_id, access_token, space_id)"
                             " VALUES (?, 'o', 'plain-token', 's')");
  auto read = YunxiaoMonitorConfig::find_by_id(pool(), id);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->access_token, "plain-token");
  ASSERT_TRUE(YunxiaoMonitorConfig::update(pool(), id, UpdateYunxiaoMonitorConfig{}));
  const std::string raw = stored_token(id);
  EXPECT_NE(raw, "plain-token");
  EXPECT_EQ(utils::decrypt(raw), "plain-token");
  EXPECT_EQ((*YunxiaoMonitorConfig::find_by_id(pool(), id))->access_token, "plain-token");
}

}  // namespace
}  // namespace zq::db::models
