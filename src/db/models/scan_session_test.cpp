/*
 * Drives scan sessions through creation, status changes, completion and error logging on the
 * fixture's pool, then reads rows back to see what was stored. The first test is one sequence over
 * shared rows: a session of no project and one of project "p" stay in the table while later steps
 * change them, so the order of its steps matters. The second follows the `errors` text of a single
 * session.
 */
#include "db/models/scan_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using ScanSessionTest = test::MigratedDbTest;

TEST_F(ScanSessionTest, CreateFindAndStatusChanges) {
  auto s = ScanSession::create(pool(), {std::nullopt, "/w", std::nullopt});
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->id.size(), 32u);
  EXPECT_EQ(s->status, "running");
  EXPECT_EQ(s->errors, "[]");
  EXPECT_EQ(s->config_json, "{}");
  EXPECT_TRUE(s->started_at && !s->completed_at);
  EXPECT_EQ(s->total_files + s->processed_files + s->total_chunks + s->total_modules + s->processed_modules, 0);
  // ordered_json keeps the keys as written; plain nlohmann::json sorts them, and its first key
  // would be "completed_at".
  auto keys = nlohmann::ordered_json::parse(utils::json::to_json(*s));
  EXPECT_EQ(keys.begin().key(), "id");
  EXPECT_TRUE(keys["errors"].is_string());

  auto mine = ScanSession::create(pool(), {"p", "/w", "{\"a\":1}"});
  ASSERT_TRUE(mine);
  EXPECT_EQ((*ScanSession::find_active(pool(), std::nullopt))->id, s->id) << "only sessions of no project";
  ASSERT_TRUE(ScanSession::update_status(pool(), mine->id, "paused"));
  EXPECT_EQ((*ScanSession::find_active(pool(), "p"))->id, mine->id);
  EXPECT_FALSE(*ScanSession::find_active(pool(), "P"));

  struct Case {
    std::string status;
    bool stamped;
  };
  // "Completed" is stored as given yet stamps nothing, since the match on the two final statuses
  // is case-sensitive.
  for (const auto& c : std::vector<Case>{{"cancelled", false}, {"Completed", false}, {"failed", true}, {"completed", true}}) {
    auto row = ScanSession::create(pool(), {std::nullopt, "/x", std::nullopt});
    ASSERT_TRUE(ScanSession::update_status(pool(), row->id, c.status));
    auto read = *ScanSession::find_by_id(pool(), row->id);
    EXPECT_EQ(read->status, c.status);
    EXPECT_EQ(read->completed_at.has_value(), c.stamped) << c.status;
  }
  // Only a running (or paused) session is completed by the scan's end.
  ASSERT_TRUE(ScanSession::update_status(pool(), mine->id, "cancelled"));
  // False is a successful answer, not an error: the cancelled row was left alone, as the next line
  // confirms.
  EXPECT_FALSE(*ScanSession::complete_if_running(pool(), mine->id));
  EXPECT_EQ((*ScanSession::find_by_id(pool(), mine->id))->status, "cancelled");
  EXPECT_TRUE(*ScanSession::complete_if_running(pool(), s->id));
  // A pause after the scan's last look at its status leaves nothing to resume:
  // the end completes it too, or it would read "running" after a resume with
  // nothing behind it.
  auto late = *ScanSession::create(pool(), {std::nullopt, "/late", std::nullopt});
  ASSERT_TRUE(ScanSession::update_status(pool(), late.id, "paused"));
  EXPECT_TRUE(*ScanSession::complete_if_running(pool(), late.id));
  EXPECT_EQ((*ScanSession::find_by_id(pool(), late.id))->status, "completed");
  EXPECT_TRUE(ScanSession::update_total_files(pool(), "nope", 3)) << "an unknown id changes nothing";
}

TEST_F(ScanSessionTest, ErrorsStayAJsonArrayOfStrings) {
  auto s = *ScanSession::create(pool(), {std::nullopt, "/w", std::nullopt});
  // The third message holds quotes, a newline and a backslash, which must be escaped inside the
  // JSON text and come back unchanged.
  for (const char* m : {"a", "b", "it's \"quoted\"\nand \\ more"}) ASSERT_TRUE(ScanSession::append_error(pool(), s.id, m));
  auto errors = nlohmann::json::parse((*ScanSession::find_by_id(pool(), s.id))->errors);
  EXPECT_EQ(errors, nlohmann::json({"a", "b", "it's \"quoted\"\nand \\ more"}));
  // An object is valid JSON but no array, so the next append drops it and leaves just ["c"].
  ASSERT_TRUE(execute(pool(), "UPDATE scan_sessions SET errors = '{\"x\": 1}' WHERE id = ?", s.id));
  ASSERT_TRUE(ScanSession::append_error(pool(), s.id, "c"));
  EXPECT_EQ((*ScanSession::find_by_id(pool(), s.id))->errors, "[\"c\"]");
}

}  // namespace
}  // namespace zq::db::models
