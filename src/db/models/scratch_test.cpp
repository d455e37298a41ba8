/*
 * Runs the scratch queries against the fixture's database and checks what they store, return and
 * refuse. Well-formed records go in through Scratch::update or Scratch::create, while damaged rows
 * and rows with fixed dates go in as plain SQL through the fixture. A row is found by its id and
 * its kind together, so several tests put different kinds under one id. Failures are checked by
 * error kind or text, and a missing row is expected as an empty result, not an error.
 */
#include "db/models/scratch.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/query.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class ScratchTest : public test::MigratedDbTest {
 protected:
  // Create tests borrow the payload from this update body, so both paths store the same shape.
  static UpdateScratch notes(std::string text) { return {ScratchPayload(WorkspaceNotesData{std::move(text)})}; }
  static UpdateScratch preview(std::string url) { return {ScratchPayload(PreviewSettingsData{std::move(url), std::nullopt, std::nullopt, std::nullopt})}; }

  // Bypasses the model, so the type column and the payload can disagree, the payload can be broken
  // and the creation time can be chosen. The assertion ends only this helper; the calling test
  // carries on after a failed insert.
  void raw(const Uuid& id, const std::string& type, const std::string& payload, const std::string& created_at) {
    ASSERT_TRUE(execute(pool(), "INSERT INTO scratch (id, scratch_type, payload, created_at) VALUES (?, ?, ?, ?)", id,
                        type, payload, created_at));
  }
  // Gives -1 when the query fails or finds nothing.
  std::int64_t rowid_of(const Uuid& id, const std::string& type) {
    return fetch_one<std::int64_t>(pool(), "SELECT rowid FROM scratch WHERE id = ? AND scratch_type = ?", id, type)
        .value_or(-1);
  }
};

TEST_F(ScratchTest, OneIdentifierHoldsOneRecordOfEachKind) {
  const auto id = Uuid::new_v4();
  ASSERT_TRUE(Scratch::update(pool(), id, ScratchType::WORKSPACE_NOTES, notes("n")));
  ASSERT_TRUE(Scratch::update(pool(), id, ScratchType::PREVIEW_SETTINGS, preview("u")));
  auto n = Scratch::find_by_id(pool(), id, ScratchType::WORKSPACE_NOTES);
  ASSERT_TRUE(n && *n);
  EXPECT_EQ((*n)->payload, ScratchPayload(WorkspaceNotesData{"n"}));
  // The result is the number of rows deleted; falling back to -1 keeps a failed query apart from
  // the 0 expected on the next line.
  EXPECT_EQ(Scratch::delete_(pool(), id, ScratchType::WORKSPACE_NOTES).value_or(-1), 1);
  EXPECT_EQ(Scratch::delete_(pool(), id, ScratchType::WORKSPACE_NOTES).value_or(-1), 0) << "nothing left to delete";
  // value() throws on a failed query, so a false here can only mean that no row was found.
  EXPECT_FALSE(Scratch::find_by_id(pool(), id, ScratchType::WORKSPACE_NOTES).value());
  // The settings share the id with the deleted notes and must survive, which shows that deletion
  // matches the kind as well.
  auto p = Scratch::find_by_id(pool(), id, ScratchType::PREVIEW_SETTINGS);
  ASSERT_TRUE(p && *p);
  EXPECT_EQ((*p)->payload, ScratchPayload(PreviewSettingsData{"u", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_FALSE(Scratch::find_by_id(pool(), Uuid::new_v4(), ScratchType::PREVIEW_SETTINGS).value());
}

TEST_F(ScratchTest, UpdateCreatesThenReplacesKeepingCreatedAt) {
  const auto id = Uuid::new_v4();
  auto first = Scratch::update(pool(), id, ScratchType::WORKSPACE_NOTES, notes("one"));
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->created_at, first->updated_at);
  EXPECT_EQ(first->id, id);
  // With created_at moved to 2020, a second update that rewrote it would show at once, because the
  // check below would no longer read 2020.
  ASSERT_TRUE(execute(pool(), "UPDATE scratch SET created_at = '2020-01-01 00:00:00.000', updated_at = created_at"));
  auto second = Scratch::update(pool(), id, ScratchType::WORKSPACE_NOTES, notes("two"));
  ASSERT_TRUE(second) << second.error().to_string();
  // The database text "2020-01-01 00:00:00.000" comes back in RFC 3339 form, with a zero fraction
  // left out.
  EXPECT_EQ(utils::json::to_json(second->created_at), R"("2020-01-01T00:00:00Z")");
  EXPECT_GT(second->updated_at, second->created_at);
  EXPECT_EQ(second->payload, ScratchPayload(WorkspaceNotesData{"two"}));
  // Pins the stored text exactly: compact JSON with the type tag before the data.
  EXPECT_EQ(fetch_one<std::string>(pool(), "SELECT payload FROM scratch").value_or(""),
            R"({"type":"WORKSPACE_NOTES","data":{"content":"two"}})");
}

TEST_F(ScratchTest, CreateOfAnExistingKeyFailsAndKeepsThePayload) {
  const auto id = Uuid::new_v4();
  auto created = Scratch::create(pool(), id, CreateScratch{notes("kept").payload});
  ASSERT_TRUE(created) << created.error().to_string();
  EXPECT_EQ(created->created_at, created->updated_at);
  auto again = Scratch::create(pool(), id, CreateScratch{notes("lost").payload});
  ASSERT_FALSE(again);
  // A duplicate key arrives as the DbError alternative, unlike a payload that cannot be read,
  // which arrives as ScratchError::Json.
  EXPECT_TRUE(std::holds_alternative<DbError>(again.error().value)) << again.error().to_string();
  EXPECT_EQ(Scratch::find_by_id(pool(), id, ScratchType::WORKSPACE_NOTES).value()->payload,
            ScratchPayload(WorkspaceNotesData{"kept"}));
}

TEST_F(ScratchTest, FindAllSkipsUnreadableRowsNewestFirst) {
  // By date the rows run mixed (4th), broken (3rd), newer (2nd), older (1st). Dropping the two
  // unreadable ones leaves newer, then older, the reverse of their insertion order, so the sort is
  // really tested.
  const auto older = Uuid::new_v4(), broken = Uuid::new_v4(), newer = Uuid::new_v4(), mixed = Uuid::new_v4();
  raw(older, "DRAFT_TASK", R"({"type":"DRAFT_TASK","data":"a"})", "2026-01-01 00:00:00.000");
  raw(broken, "DRAFT_TASK", "not json", "2026-01-03 00:00:00.000");
  // The data comes before the type tag here, and the row must still be read.
  raw(newer, "DRAFT_TASK", R"({"data":"b","type":"DRAFT_TASK"})", "2026-01-02 00:00:00.000");
  // This payload is valid by itself; the row is unreadable only because its column names another
  // kind.
  raw(mixed, "WORKSPACE_NOTES", R"({"type":"DRAFT_TASK","data":"c"})", "2026-01-04 00:00:00.000");
  auto all = Scratch::find_all(pool());
  ASSERT_TRUE(all) << all.error().to_string();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ((*all)[0].id, newer);
  EXPECT_EQ((*all)[1].id, older);
}

TEST_F(ScratchTest, UnreadableRowsGiveTheirErrors) {
  const auto id = Uuid::new_v4();
  // Four rows can share the id because their type texts differ; upper and lower case count as
  // different.
  raw(id, "WORKSPACE_NOTES", R"({"type":"PREVIEW_SETTINGS","data":{"url":"u"}})", "2026-01-01 00:00:00.000");
  raw(id, "workspace_notes", R"({"type":"WORKSPACE_NOTES","data":{"content":"n"}})", "2026-01-01 00:00:00.000");
  raw(id, "DRAFT_TASK", R"({"type":"DRAFT_TASK","data":"x"} trailing)", "2026-01-01 00:00:00.000");
  raw(id, "PREVIEW_SETTINGS", R"({"type":"PREVIEW_SETTINGS","data":{}})", "2026-01-01 00:00:00.000");

  auto mismatch = Scratch::find_by_id(pool(), id, ScratchType::WORKSPACE_NOTES);
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().to_string(),
            "Scratch type mismatch: expected 'WORKSPACE_NOTES' but got 'PREVIEW_SETTINGS'");
  // find_by_id takes a ScratchType, so the row with the lower-case type text is reached by its
  // rowid instead.
  auto lower = Scratch::find_by_rowid(pool(), rowid_of(id, "workspace_notes"));
  ASSERT_FALSE(lower);
  EXPECT_EQ(lower.error().to_string(), "Scratch type mismatch: expected 'workspace_notes' but got 'WORKSPACE_NOTES'");
  // The draft fails on the text after its JSON value, the settings on the absent url; both must
  // give the Json error.
  for (auto type : {ScratchType::DRAFT_TASK, ScratchType::PREVIEW_SETTINGS}) {
    auto bad = Scratch::find_by_id(pool(), id, type);
    ASSERT_FALSE(bad) << to_string(type);
    EXPECT_TRUE(std::holds_alternative<ScratchError::Json>(bad.error().value)) << bad.error().to_string();
  }
  EXPECT_FALSE(Scratch::find_by_rowid(pool(), 9999).value()) << "no such row";
}

TEST_F(ScratchTest, TheRecordReadsBackFromItsJson) {
  const auto id = Uuid::new_v4();
  auto stored = Scratch::update(pool(), id, ScratchType::DRAFT_TASK, {ScratchPayload(std::string("t"))});
  ASSERT_TRUE(stored);
  const std::string json = utils::json::to_json(*stored);
  // Stops at the opening quote of created_at, since the time itself differs on each run.
  EXPECT_TRUE(json.starts_with(R"({"id":")" + id.to_string() + R"(","payload":{"type":"DRAFT_TASK","data":"t"},"created_at":")"))
      << json;
  EXPECT_EQ(utils::json::from_json<Scratch>(json).value(), *stored);
  for (const char* key : {"id", "payload", "created_at", "updated_at"}) {
    // Parsing afresh on each pass means exactly one key is missing, so the error must name that
    // key.
    auto tree = nlohmann::ordered_json::parse(json);
    tree.erase(key);
    auto read = utils::json::from_ordered_json<Scratch>(tree);
    ASSERT_FALSE(read) << key;
    EXPECT_EQ(read.error().message, std::string("missing field `") + key + "`");
  }
}

}  // namespace
}  // namespace zq::db::models
