/*
 * Drives the migration runner against real database files, with three tiny scripts and, in one
 * test, the embedded list. Tests call the runner with one list or several in turn, then read
 * schema_migrations or sqlite_master to see what happened. Handing it a different list on the same
 * database plays a newer, older or edited build.
 */
#include "db/migrator.h"

#include <gtest/gtest.h>

#include "db/db_service.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

using Applied = std::tuple<std::int64_t, std::string, std::vector<std::uint8_t>>;

// Gives each test an empty database of its own. The directory is declared before the pool, so the
// pool is destroyed first and closes its files before the directory goes away.
class MigratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = Pool::open(DBService::base_connect_options(dir_.path()));
    ASSERT_TRUE(pool);
    pool_ = std::move(*pool);
  }

  // Call this only after a run of the migrations: the table does not exist before that, and the
  // result is dereferenced without a check.
  std::vector<Applied> applied() {
    return *fetch_all<Applied>(*pool_, "SELECT version, description, checksum FROM schema_migrations ORDER BY version");
  }
  std::int64_t tables_named(const char* name) {
    return *fetch_one<std::int64_t>(*pool_, "SELECT count(*) FROM sqlite_master WHERE name = ?", name);
  }

  test::TempDir dir_;
  std::optional<Pool> pool_;
};

const Migration kFirst{1, "create a", "CREATE TABLE a (x INTEGER);"};
// Needs the table made by the first script, so running the two in the wrong order fails instead of
// passing unnoticed.
const Migration kSecond{2, "add y", "ALTER TABLE a ADD COLUMN y TEXT;"};
const Migration kThird{3, "create c", "CREATE TABLE c (z);"};

TEST_F(MigratorTest, AppliesInVersionOrderOnceAndRecordsChecksums) {
  const Migration out_of_order[] = {kSecond, kFirst};
  ASSERT_TRUE(run_migrations(*pool_, out_of_order));
  auto rows = applied();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], Applied(1, "create a", migration_checksum(kFirst.sql)));
  EXPECT_EQ(rows[1], Applied(2, "add y", migration_checksum(kSecond.sql)));

  // Running again applies nothing (the ALTER would fail if it ran twice) and
  // picks up a newly added migration.
  const Migration later[] = {kFirst, kSecond, kThird};
  auto again = run_migrations(*pool_, later);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(applied().size(), 3u);
}

TEST_F(MigratorTest, ChangedScriptHasItsStoredChecksumReplaced) {
  const Migration first[] = {kFirst};
  ASSERT_TRUE(run_migrations(*pool_, first));
  // The trailing SQL comment changes the checksum but not the schema. Running the script again
  // would fail because the table exists, so success shows that only the stored checksum was
  // replaced.
  const Migration edited[] = {{1, "create a", "CREATE TABLE a (x INTEGER); -- reworded"}};
  auto ran = run_migrations(*pool_, edited);
  ASSERT_TRUE(ran) << ran.error().message();
  EXPECT_EQ(std::get<2>(applied()[0]), migration_checksum(edited[0].sql));
  EXPECT_EQ(tables_named("a"), 1);
}

TEST_F(MigratorTest, FailingScriptStopsTheRunAndLeavesNothingOfIt) {
  // Both bad scripts open with a valid CREATE TABLE half, so looking for that table afterwards
  // shows whether the work before the error was undone.
  struct Case {
    const char* name;
    Migration bad;
    std::string message;
  } cases[] = {
      {"duplicate column", {2, "add x again", "CREATE TABLE half (q); ALTER TABLE a ADD COLUMN x INTEGER;"},
       "while executing migration 2: duplicate column name: x"},
      {"syntax", {2, "broken", "CREATE TABLE half (q); CREAT TABLE oops (q);"},
       "while executing migration 2: near \"CREAT\": syntax error"},
  };
  for (const auto& c : cases) {
    // Each case needs its own database, because the first migration stays committed after the
    // second one fails.
    test::TempDir dir;
    auto pool = Pool::open(DBService::base_connect_options(dir.path()));
    ASSERT_TRUE(pool);
    // The good script after the bad one shows that the run stops: one recorded row, and no table
    // c.
    const Migration set[] = {kFirst, c.bad, kThird};
    auto ran = run_migrations(*pool, set);
    ASSERT_FALSE(ran) << c.name;
    EXPECT_EQ(ran.error().kind(), DbErrorKind::Migration);
    EXPECT_EQ(ran.error().message(), c.message);
    EXPECT_EQ(*fetch_one<std::int64_t>(*pool, "SELECT count(*) FROM schema_migrations"), 1) << c.name;
    EXPECT_EQ(*fetch_one<std::int64_t>(*pool, "SELECT count(*) FROM sqlite_master WHERE name IN ('half', 'c')"), 0)
        << c.name;
  }
}

TEST(EmbeddedMigrationsTest, NamesGiveVersionAndDescriptionInOrder) {
  auto all = embedded_migrations();
  ASSERT_FALSE(all.empty());
  // Pins the baseline as the lowest version; a new file with a smaller number would sort ahead of
  // it and fail this test.
  EXPECT_EQ(all.front().version, 20250617183714);
  EXPECT_EQ(all.front().description, "baseline schema");
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                             [](const Migration& a, const Migration& b) { return a.version < b.version; }));
}

TEST_F(MigratorTest, RecordedVersionUnknownToThisBuildFails) {
  const Migration both[] = {kFirst, kSecond};
  ASSERT_TRUE(run_migrations(*pool_, both));
  const Migration older[] = {kFirst};
  auto ran = run_migrations(*pool_, older);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), "migration 2 was previously applied but is missing from this build");
}

TEST_F(MigratorTest, AVersionRecordedAsFailedMakesTheDatabaseDirty) {
  const Migration first[] = {kFirst};
  ASSERT_TRUE(run_migrations(*pool_, first));
  // The runner itself writes only success = 1, so the failed state has to be set by hand.
  ASSERT_TRUE(execute(*pool_, "UPDATE schema_migrations SET success = 0 WHERE version = 1"));
  const Migration both[] = {kFirst, kSecond};
  auto ran = run_migrations(*pool_, both);
  ASSERT_FALSE(ran);
  EXPECT_EQ(ran.error().message(), "migration 1 is partially applied; fix and remove row from `schema_migrations` table");
  EXPECT_EQ(applied().size(), 1u) << "nothing further applied";
}

}  // namespace
}  // namespace zq::db
