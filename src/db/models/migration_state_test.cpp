/*
 * Runs the migration bookkeeping against a migrated test database. The tests follow a row through
 * upsert, skipping and migrating, and check after each step what find and get_remote_id report.
 * Raw SQL sets up what the methods do not write themselves, such as an old time or a text outside
 * the enums.
 */
#include "db/models/migration_state.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using utils::Uuid;

class MigrationStateTest : public test::MigratedDbTest {};

TEST_F(MigrationStateTest, UpsertCreatesOnceAndThenOnlyTouches) {
  const Uuid local = Uuid::new_v4();
  auto first = MigrationState::upsert(pool(), EntityType::prmerge, local);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(first->status, MigrationStatus::pending);
  EXPECT_EQ(first->attempt_count, 0);
  EXPECT_EQ(first->remote_id, std::nullopt);
  EXPECT_EQ(*fetch_one<std::string>(pool(), "SELECT entity_type FROM migration_state"), "prmerge");
  // Two ids of 16 bytes each make 32; stored as 36-character texts they would make 72.
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT length(id) + length(local_id) FROM migration_state"), 32);

  // Moves the row away from its initial state, so that the second upsert would be caught resetting
  // it.
  ASSERT_TRUE(MigrationState::mark_skipped(pool(), EntityType::prmerge, local, "Project x not migrated"));
  // Sets the time back to a fixed past value, so the renewal shows without waiting for the clock.
  ASSERT_TRUE(execute(pool(), "UPDATE migration_state SET updated_at = '2026-01-01 00:00:00.000'"));
  auto again = MigrationState::upsert(pool(), EntityType::prmerge, local);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, first->id);
  EXPECT_EQ(again->status, MigrationStatus::skipped);
  EXPECT_EQ(again->error_message, "Project x not migrated");
  EXPECT_GT(again->updated_at, *utils::parse_timestamp("2026-01-01 00:00:00"));

  // The type is part of the key: the same local id under another type gets its own row.
  auto other_kind = MigrationState::upsert(pool(), EntityType::task, local);
  ASSERT_TRUE(other_kind);
  EXPECT_NE(other_kind->id, first->id);
}

TEST_F(MigrationStateTest, RemoteIdOnlyWhileMigrated) {
  const Uuid local = Uuid::new_v4();
  const Uuid remote = Uuid::new_v4();
  EXPECT_EQ(*MigrationState::get_remote_id(pool(), EntityType::project, local), std::nullopt);
  ASSERT_TRUE(MigrationState::upsert(pool(), EntityType::project, local));
  // A pending row exists now, yet the answer is the same as without one.
  EXPECT_EQ(*MigrationState::get_remote_id(pool(), EntityType::project, local), std::nullopt);

  // Skipping first leaves a message behind, which mark_migrated must then clear.
  ASSERT_TRUE(MigrationState::mark_skipped(pool(), EntityType::project, local, "why"));
  ASSERT_TRUE(MigrationState::mark_migrated(pool(), EntityType::project, local, remote));
  auto row = *MigrationState::find(pool(), EntityType::project, local);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->status, MigrationStatus::migrated);
  EXPECT_EQ(row->error_message, std::nullopt);
  EXPECT_EQ(*MigrationState::get_remote_id(pool(), EntityType::project, local), remote);
  EXPECT_EQ(*MigrationState::get_remote_id(pool(), EntityType::task, local), std::nullopt);

  // Skipping a migrated row keeps its remote id in the table, but get_remote_id stops reporting
  // it.
  ASSERT_TRUE(MigrationState::mark_skipped(pool(), EntityType::project, local, "again"));
  EXPECT_EQ((*MigrationState::find(pool(), EntityType::project, local))->remote_id, remote);
  EXPECT_EQ(*MigrationState::get_remote_id(pool(), EntityType::project, local), std::nullopt);

  // No row: nothing changes and nothing fails.
  ASSERT_TRUE(MigrationState::mark_migrated(pool(), EntityType::workspace, Uuid::new_v4(), remote));
  // The single row is the project's; marking an unknown workspace added none.
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM migration_state"), 1);
}

TEST_F(MigrationStateTest, StoredTextsOutsideTheEnumsFailTheRead) {
  const Uuid local = Uuid::new_v4();
  ASSERT_TRUE(MigrationState::upsert(pool(), EntityType::task, local));
  // None of the methods writes this status, but it is a member of the enum and so must be
  // readable.
  ASSERT_TRUE(execute(pool(), "UPDATE migration_state SET status = 'failed'"));
  EXPECT_EQ((*MigrationState::find(pool(), EntityType::task, local))->status, MigrationStatus::failed);

  // Matching is exact: "Task" fails on its capital letter alone.
  struct Case {
    const char* sql;
    const char* message;
  } cases[] = {
      {"UPDATE migration_state SET entity_type = 'pr_merge'", "invalid value \"pr_merge\" for enum EntityType"},
      {"UPDATE migration_state SET entity_type = 'Task'", "invalid value \"Task\" for enum EntityType"},
      {"UPDATE migration_state SET status = 'done'", "invalid value \"done\" for enum MigrationStatus"},
  };
  for (const auto& c : cases) {
    // Restores both columns, so each case has a single wrong value. Otherwise the entity type left
    // by the second case would still be there in the third.
    ASSERT_TRUE(execute(pool(), "UPDATE migration_state SET entity_type = 'task', status = 'pending'"));
    ASSERT_TRUE(execute(pool(), c.sql));
    auto rows = fetch_all<MigrationState>(pool(), "SELECT id, entity_type, local_id, remote_id, status,"
                                                  " error_message, attempt_count, created_at, updated_at"
                                                  " FROM migration_state");
    // One unreadable row fails the whole read; it is not skipped.
    ASSERT_FALSE(rows) << c.sql;
    EXPECT_NE(rows.error().message().find(c.message), std::string::npos) << rows.error().message();
  }
}

}  // namespace
}  // namespace zq::db::models
