/*
 * Opens the database service on a temporary data directory, through both the plain open and the
 * open that takes a hook, and checks the outcome by SQL and by the files left on disk. The plain
 * open leaves the schema alone, while the hooked open migrates it and takes the backup. A case
 * that needs a later process lets the first pools close at the end of a block and then builds a
 * second Startup on the same directory.
 */
#include "db/db_service.h"

#include <gtest/gtest.h>

#include "db/migrator.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

namespace fs = std::filesystem;

// Stands for one process run. The config keeps a pointer to this object's guards and a lambda that
// captures this, so the object must not be copied or moved and must outlive the opens that use it.
// Opens made from one Startup share its guards; a new Startup has fresh ones, which is how a test
// plays a restart.
struct Startup {
  explicit Startup(const fs::path& dir) {
    config.data_dir = dir;
    config.app_version = "0.9.0";
    config.legacy_import = [this] { ++imports; };
    config.guards = &guards;
  }
  StartupGuards guards;
  DbConfig config;
  int imports = 0;
};

std::expected<void, DbError> no_hook(Connection&) { return {}; }

TEST(DBServiceTest, FreshDataDirectoryGetsTheSchemaAndABackupOfTheEmptyFile) {
  test::TempDir dir;
  Startup s(dir.path());
  auto plain = DBService::connect(s.config);
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_TRUE(fs::exists(DBService::database_path(dir.path())));
  // No rows in sqlite_master means the plain open made the file but ran no migration.
  EXPECT_EQ(*fetch_one<std::int64_t>(plain->pool(), "SELECT count(*) FROM sqlite_master"), 0);

  auto hooked = DBService::connect_with_hook(s.config, no_hook);
  ASSERT_TRUE(hooked) << hooked.error().message();
  // The counter covers both opens above, so the import ran once between them and not once per
  // open.
  EXPECT_EQ(s.imports, 1);
  EXPECT_EQ(hooked->pool().options().max_connections, 16u);
  EXPECT_EQ(plain->pool().options().max_connections, 8u);

  auto backups = DatabaseBackup::list_backups(DBService::backups_dir(dir.path()));
  ASSERT_EQ(backups->size(), 1u);
  EXPECT_EQ(backups->front().version, "0.9.0");

  // The plain pool sees the tables the hooked open created.
  EXPECT_TRUE(execute(plain->pool(), "INSERT INTO projects (id, name) VALUES (randomblob(16), 'p')"));
  EXPECT_EQ(*fetch_one<std::int64_t>(hooked->pool(), "SELECT count(*) FROM projects"), 1);
}

TEST(DBServiceTest, ReopeningAppliesNothingTwiceAndTakesNoSecondBackup) {
  test::TempDir dir;
  std::string installed;
  {
    Startup first(dir.path());
    auto db = DBService::connect_with_hook(first.config, no_hook);
    ASSERT_TRUE(db) << db.error().message();
    // group_concat folds the times of all recorded rows into one string, so a single comparison
    // after the second open covers each of them.
    installed = *fetch_one<std::string>(db->pool(), "SELECT group_concat(installed_on) FROM schema_migrations");
  }
  Startup second(dir.path());  // a later process
  auto db = DBService::connect_with_hook(second.config, no_hook);
  ASSERT_TRUE(db) << db.error().message();
  EXPECT_EQ(*fetch_one<std::int64_t>(db->pool(), "SELECT count(*) FROM schema_migrations"),
            static_cast<std::int64_t>(embedded_migrations().size()));
  EXPECT_EQ(*fetch_one<std::string>(db->pool(), "SELECT group_concat(installed_on) FROM schema_migrations"), installed);
  EXPECT_EQ(DatabaseBackup::list_backups(DBService::backups_dir(dir.path()))->size(), 1u);
}

TEST(DBServiceTest, ARestoreStagedInTheLastRunIsPutInPlaceOnceBeforeThePoolsOpen) {
  test::TempDir dir;
  const auto db_path = DBService::database_path(dir.path());
  const auto backups = DBService::backups_dir(dir.path());
  std::optional<fs::path> backup;
  {
    Startup first(dir.path());
    auto db = DBService::connect_with_hook(first.config, no_hook);
    ASSERT_TRUE(db);
    ASSERT_TRUE(execute(db->pool(), "INSERT INTO projects (id, name) VALUES (randomblob(16), 'in the backup')"));
    // The backup falls between two inserts, so it holds 'in the backup' but not 'after it'. That
    // difference later tells the restored file from the live one.
    auto made = DatabaseBackup::create_pre_migration_backup(db_path, backups, "manual");
    ASSERT_TRUE(made) << made.error().to_string();
    backup = *made;
    ASSERT_TRUE(execute(db->pool(), "INSERT INTO projects (id, name) VALUES (randomblob(16), 'after it')"));
    // This only stages the restore. The insert and the count of 3 that follow show the live file
    // still has the row from before the backup and both rows from after it.
    ASSERT_TRUE(DatabaseBackup::restore_backup(*backup, db_path));
    // The running pool keeps working on the live file.
    ASSERT_TRUE(execute(db->pool(), "INSERT INTO projects (id, name) VALUES (randomblob(16), 'still live')"));
    EXPECT_EQ(*fetch_one<std::int64_t>(db->pool(), "SELECT count(*) FROM projects"), 3);
    EXPECT_EQ(*fetch_one<std::string>(db->pool(), "PRAGMA quick_check"), "ok");
  }
  Startup second(dir.path());
  auto plain = DBService::connect(second.config);
  ASSERT_TRUE(plain);
  // The staged file is already gone after the plain open, so the first open of a run does the
  // swap, whichever kind it is.
  EXPECT_FALSE(fs::exists(DatabaseBackup::staged_restore_path(db_path)));
  auto hooked = DBService::connect_with_hook(second.config, no_hook);
  ASSERT_TRUE(hooked) << hooked.error().message();
  EXPECT_EQ(*fetch_all<std::string>(hooked->pool(), "SELECT name FROM projects"),
            std::vector<std::string>{"in the backup"});
  EXPECT_EQ(*fetch_one<std::string>(hooked->pool(), "PRAGMA integrity_check"), "ok");

  // Staged again while this run's pools are open: the guard has run, nothing
  // is swapped under them.
  ASSERT_TRUE(DatabaseBackup::restore_backup(*backup, db_path));
  // The same Startup is used again, so its guards count as run and the staged file must still be
  // there afterwards, waiting for the next run.
  ASSERT_TRUE(DBService::connect(second.config));
  EXPECT_TRUE(fs::exists(DatabaseBackup::staged_restore_path(db_path)));
}

TEST(DBServiceTest, MigrationFailureFailsTheHookedOpen) {
  test::TempDir dir;
  Startup s(dir.path());
  {
    auto plain = DBService::connect(s.config);
    ASSERT_TRUE(plain);
    // A table in the way of the baseline makes its migration fail.
    ASSERT_TRUE(execute(plain->pool(), "CREATE TABLE projects (x)"));
  }
  // The plain pool is closed by now, but its table stays in the file. The hooked open must hand
  // back the migration error instead of a pool on a half-made schema.
  auto hooked = DBService::connect_with_hook(s.config, no_hook);
  ASSERT_FALSE(hooked);
  EXPECT_EQ(hooked.error().kind(), DbErrorKind::Migration);
}

}  // namespace
}  // namespace zq::db
