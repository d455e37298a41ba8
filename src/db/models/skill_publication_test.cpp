#include "db/models/skill_publication.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using test::json_body;

class SkillPublicationTest : public test::MigratedDbTest {
 protected:
  SkillPublication read(const std::string& id) { return **SkillPublication::find_by_id(pool(), id); }
  static void later() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }
};

TEST_F(SkillPublicationTest, ADraftTakesTheDefaults) {
  auto draft = SkillPublication::create_draft(pool(), "any skill");
  ASSERT_TRUE(draft) << draft.error().message();
  EXPECT_TRUE(draft->id.starts_with("pub_"));
  EXPECT_EQ(draft->id.size(), 36u);
  EXPECT_EQ(draft->id.find_first_not_of("0123456789abcdef", 4), std::string::npos) << draft->id;
  EXPECT_EQ(draft->skill_id, "any skill");
  EXPECT_EQ(draft->status, "draft");
  EXPECT_EQ(draft->media_urls, "[]");
  EXPECT_EQ(draft->tags, "[]");
  EXPECT_EQ(draft->description, "");
  EXPECT_TRUE(draft->open_source);
  EXPECT_EQ(draft->git_platform, "github");
  EXPECT_EQ(draft->created_at, draft->updated_at);
  for (const auto& absent : {draft->package_id, draft->demo_video_url, draft->category, draft->xpkg_path,
                             draft->submitted_at, draft->published_at, draft->repo_url, draft->download_url,
                             draft->issue_url, draft->reject_reason})
    EXPECT_EQ(absent, std::nullopt);
  EXPECT_EQ(draft->issue_number, std::nullopt);
  const std::string json = utils::json::to_json(*draft);
  EXPECT_NE(json.find(R"("media_urls":"[]")"), std::string::npos) << json;
  EXPECT_NE(json.find(R"("open_source":true,)"), std::string::npos) << json;
}

TEST_F(SkillPublicationTest, UpdatesReplaceButNeverClear) {
  const auto draft = *SkillPublication::create_draft(pool(), "s");
  later();
  ASSERT_TRUE(SkillPublication::update(pool(), draft.id, json_body<UpsertSkillPublication>("{}")));
  auto same = read(draft.id);
  EXPECT_GT(same.updated_at, draft.updated_at);
  same.updated_at = draft.updated_at;
  EXPECT_EQ(utils::json::to_json(same), utils::json::to_json(draft));

  ASSERT_TRUE(SkillPublication::update(
      pool(), draft.id,
      json_body<UpsertSkillPublication>(
          R"({"category":"dev","tags":["a","b c"],"media_urls":[],"open_source":false,"description":"d"})")));
  ASSERT_TRUE(SkillPublication::update(
      pool(), draft.id, json_body<UpsertSkillPublication>(R"({"category":null,"tags":null,"git_platform":null})")));
  const auto changed = read(draft.id);
  EXPECT_EQ(changed.category, "dev");
  EXPECT_EQ(changed.tags, R"(["a","b c"])");
  EXPECT_EQ(changed.media_urls, "[]");
  EXPECT_FALSE(changed.open_source);
  EXPECT_EQ(changed.git_platform, "github");

  ASSERT_TRUE(SkillPublication::set_git_info(
      pool(), draft.id, json_body<SetGitInfoPayload>(R"({"repo_url":"https://r","issue_number":7})")));
  ASSERT_TRUE(SkillPublication::set_git_info(pool(), draft.id,
                                             json_body<SetGitInfoPayload>(R"({"repo_url":null,"git_platform":"gitee"})")));
  const auto git = read(draft.id);
  EXPECT_EQ(git.repo_url, "https://r");
  EXPECT_EQ(git.issue_number, 7);
  EXPECT_EQ(git.git_platform, "gitee");
  for (auto write : {+[](const Pool& p) { return SkillPublication::update(p, "nope", UpsertSkillPublication{}); },
                     +[](const Pool& p) { return SkillPublication::set_git_info(p, "nope", SetGitInfoPayload{}); },
                     +[](const Pool& p) { return SkillPublication::update_status(p, "nope", "submitted"); },
                     +[](const Pool& p) { return SkillPublication::reject(p, "nope", "r"); },
                     +[](const Pool& p) { return SkillPublication::delete_(p, "nope"); }})
    EXPECT_TRUE(write(pool()));
}

TEST_F(SkillPublicationTest, StatusChangesStampTheirTimesAndTheNewestOfASkillIsFound) {
  const auto first = *SkillPublication::create_draft(pool(), "s");
  ASSERT_TRUE(SkillPublication::update_status(pool(), first.id, "submitted"));
  const auto submitted = read(first.id);
  ASSERT_TRUE(submitted.submitted_at);
  later();
  ASSERT_TRUE(SkillPublication::reject(pool(), first.id, ""));
  const auto rejected = read(first.id);
  EXPECT_EQ(rejected.status, "rejected");
  EXPECT_EQ(rejected.reject_reason, "");
  EXPECT_EQ(rejected.submitted_at, submitted.submitted_at);
  ASSERT_TRUE(SkillPublication::update_status(pool(), first.id, "submitted"));
  const auto again = read(first.id);
  EXPECT_GT(*again.submitted_at, *submitted.submitted_at);
  EXPECT_EQ(again.reject_reason, "");
  ASSERT_TRUE(SkillPublication::update_status(pool(), first.id, "published"));
  const auto published = read(first.id);
  EXPECT_TRUE(published.published_at);
  EXPECT_EQ(published.submitted_at, again.submitted_at);

  const auto second = *SkillPublication::create_draft(pool(), "s");
  EXPECT_EQ((*SkillPublication::find_by_skill_id(pool(), "s"))->id, second.id);
  EXPECT_EQ(*SkillPublication::find_by_skill_id(pool(), "other"), std::nullopt);
  ASSERT_TRUE(SkillPublication::delete_(pool(), second.id));
  EXPECT_EQ((*SkillPublication::find_by_skill_id(pool(), "s"))->id, first.id);
}

}  // namespace
}  // namespace zq::db::models
