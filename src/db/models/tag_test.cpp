/*
 * Checks the tag queries against a migrated database, then the name filter and the JSON forms
 * without one. The database tests pin the rules the table itself enforces, the sort order, the
 * merge done by an update and the counts a delete reports. The update test is one sequence in
 * which later checks rely on values stored by earlier ones.
 */
#include "db/models/tag.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using test::json_body;
using utils::Uuid;
using utils::json::from_json;
using utils::json::to_json;

class TagTest : public test::MigratedDbTest {
 protected:
  std::expected<Tag, DbError> create(const std::string& name, const std::string& content) {
    return Tag::create(pool(), Uuid::new_v4(), CreateTag{name, content});
  }
};

TEST_F(TagTest, TheTableRefusesBlankNamesAndEmptyContent) {
  // Only a space makes a name unacceptable here: a tab and even an empty name pass, while empty
  // content is refused.
  struct Case {
    const char* name;
    const char* content;
    bool accepted;
  } cases[] = {
      {"code review", "x", false}, {"code_review", "x", true}, {"code_review", "", false},
      {"tab\tname", "x", true},    {"", "x", true},
  };
  for (const auto& c : cases) {
    auto tag = create(c.name, c.content);
    EXPECT_EQ(tag.has_value(), c.accepted) << c.name << "/" << c.content;
    if (!tag) {
      EXPECT_TRUE(tag.error().is_check_violation()) << tag.error().message();
    }
  }
}

TEST_F(TagTest, ListsByNameByteOrderKeepingDuplicates) {
  for (const char* name : {"review", "alpha", "Review", "review"}) ASSERT_TRUE(create(name, "x"));
  auto tags = Tag::find_all(pool());
  ASSERT_TRUE(tags);
  std::vector<std::string> names;
  for (const auto& t : *tags) names.push_back(t.tag_name);
  // "R" (0x52) sorts before "a" (0x61), and both "review" rows stay because names need not be
  // unique.
  EXPECT_EQ(names, (std::vector<std::string>{"Review", "alpha", "review", "review"}));
}

TEST_F(TagTest, UpdateMergesAndAlwaysMovesUpdatedAt) {
  const Tag tag = *create("name", "content");
  // Puts the time back to a known past value, so an update that moves it can be seen.
  auto reset = [&] {
    ASSERT_TRUE(execute(pool(), "UPDATE tags SET updated_at = '2026-01-01 00:00:00.000'"));
  };
  reset();
  // The unknown key is ignored, which leaves a body with nothing to change; the time must move all
  // the same.
  auto same = Tag::update(pool(), tag.id, json_body<UpdateTag>(R"({"unknown":1})"));
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->tag_name, "name");
  EXPECT_EQ(same->content, "content");
  EXPECT_GT(same->updated_at, *utils::parse_timestamp("2026-01-01 00:00:00"));

  EXPECT_EQ(Tag::update(pool(), tag.id, json_body<UpdateTag>(R"({"content":"new"})"))->tag_name, "name");
  // The content "new" was stored by the call just above, so this shows that a rename keeps it.
  EXPECT_EQ(Tag::update(pool(), tag.id, json_body<UpdateTag>(R"({"tag_name":"renamed"})"))->content, "new");

  // An empty string counts as given, not as absent, so it is merged in and the table refuses it;
  // the read below finds "new" still stored.
  auto empty = Tag::update(pool(), tag.id, json_body<UpdateTag>(R"({"content":""})"));
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().is_check_violation());
  EXPECT_EQ((*Tag::find_by_id(pool(), tag.id))->content, "new");

  auto missing = Tag::update(pool(), Uuid::new_v4(), UpdateTag{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DbErrorKind::RowNotFound);
}

TEST_F(TagTest, DeleteReportsTheRowsItRemoved) {
  const Tag tag = *create("a", "b");
  EXPECT_EQ(*Tag::delete_(pool(), tag.id), 1);
  // Deleting again is a success that reports zero rows.
  EXPECT_EQ(*Tag::delete_(pool(), tag.id), 0);
  EXPECT_EQ(*Tag::find_by_id(pool(), tag.id), std::nullopt);
}

TEST(TagFilter, KeepsNamesContainingTheSearchIgnoringCase) {
  // The filter reads only the name, so the other fields are placeholders.
  auto tag = [](const char* name) { return Tag{Uuid::new_v4(), name, "c", {}, {}}; };
  auto names = [](const std::vector<Tag>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags) out.push_back(t.tag_name);
    return out;
  };
  const std::vector<Tag> tags = {tag("code_review"), tag("Alpha"), tag("box")};
  EXPECT_EQ(names(filter_tags(tags, "REV")), std::vector<std::string>{"code_review"});
  EXPECT_EQ(names(filter_tags(tags, "x")), std::vector<std::string>{"box"});
  EXPECT_EQ(names(filter_tags(tags, "")), (std::vector<std::string>{"code_review", "Alpha", "box"}));
}

TEST(TagJson, FormAndBodies) {
  // One time has 120 milliseconds and the other none, because the JSON form writes ".120" for the
  // first and no fraction for the second.
  const Tag tag{*Uuid::parse("11111111-2222-4333-8444-555555555555"), "code_review", "Review this:\n",
                *utils::parse_timestamp("2026-02-21 10:00:00.120"), *utils::parse_timestamp("2026-02-21 10:00:00")};
  EXPECT_EQ(to_json(tag),
            R"({"id":"11111111-2222-4333-8444-555555555555","tag_name":"code_review","content":"Review this:\n",)"
            R"("created_at":"2026-02-21T10:00:00.120Z","updated_at":"2026-02-21T10:00:00Z"})");
  EXPECT_EQ(from_json<CreateTag>(R"({"tag_name":"a"})").error().message, "missing field `content`");
  // A repeated key is an error; neither value silently wins.
  EXPECT_EQ(from_json<CreateTag>(R"({"tag_name":"a","content":"b","tag_name":"c"})").error().message,
            "duplicate field `tag_name`");
  // A body may also be an array, read by position: "a" is the name and "b" the content.
  EXPECT_EQ(from_json<CreateTag>(R"(["a","b"])")->content, "b");
  EXPECT_EQ(from_json<UpdateTag>(R"({"tag_name":null})")->tag_name, std::nullopt);
}

}  // namespace
}  // namespace zq::db::models
