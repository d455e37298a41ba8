/*
 * Checks the backup code against real files in temporary directories. The directory tests plant
 * small files with chosen names and times and look at what is listed or deleted. The fixture tests
 * start from a live database with one row, 'kept', and follow it through snapshot, compression,
 * staged restore and reopening. A restore has two steps there: restore_backup only stages a file,
 * and apply_staged_restore puts it in place, with the pool closed first.
 */
#include "db/backup.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/db_service.h"
#include "db/query.h"
#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The temporary stream closes at the end of its statement, so the time set afterwards is not moved
// by a late write.
void touch(const fs::path& p, fs::file_time_type when, const std::string& body = "x") {
  std::ofstream(p) << body;
  fs::last_write_time(p, when);
}

// Directory iteration has no defined order, so the names are sorted to compare them with a fixed
// list.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// A day in the past, so files planted a few seconds around it are still older than a backup made
// during the test.
const auto kBase = fs::file_time_type::clock::now() - 24h;

TEST(BackupDirectoryTest, ListingTakesGzFilesNewestFirstWithTheirVersion) {
  test::TempDir dir;
  // A directory that does not exist gives an empty list, not an error.
  EXPECT_TRUE(DatabaseBackup::list_backups(dir / "missing")->empty());
  touch(dir / "db_v0.8.0_backup_1.sqlite.gz", kBase + 1s);
  touch(dir / "other.gz", kBase + 3s);
  // The version ends at the first "_backup_", so this name yields "X" and not "X_backup_Y".
  touch(dir / "db_vX_backup_Y_backup_Z.sqlite.gz", kBase + 2s);
  // Newest of the four, yet absent from the list below because it does not end in .gz.
  touch(dir / "db_v0.9.0_backup_1.sqlite", kBase + 4s);

  auto list = DatabaseBackup::list_backups(dir.path());
  ASSERT_TRUE(list);
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& b : *list) got.emplace_back(b.filename, b.version);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"other.gz", "unknown"},
                                                                    {"db_vX_backup_Y_backup_Z.sqlite.gz", "X"},
                                                                    {"db_v0.8.0_backup_1.sqlite.gz", "0.8.0"}}));
  // Any extension marks a version as backed up; the newest file wins.
  EXPECT_EQ(DatabaseBackup::latest_backup_path_for_version(dir.path(), "0.9.0"), dir / "db_v0.9.0_backup_1.sqlite");
  // The version must match whole: "0.9" does not find the file for "0.9.0".
  EXPECT_FALSE(DatabaseBackup::has_backup_for_version(dir.path(), "0.9"));
}

TEST(BackupDirectoryTest, PruningKeepsTheFiveNewestGzFilesOfAnyName) {
  test::TempDir dir;
  for (int i = 0; i < 7; ++i) touch(dir / ("db_v0.1." + std::to_string(i) + "_backup_1.sqlite.gz"), kBase + i * 1s);
  // With this one there are eight .gz files. The five newest are notes.gz and versions 0.1.6 down
  // to 0.1.3, so 0.1.0 to 0.1.2 are deleted.
  touch(dir / "notes.gz", kBase + 10s);
  // The oldest file of all survives, since pruning neither counts nor removes files without .gz.
  touch(dir / "db_v0.9.0_backup_1.sqlite", kBase - 10s);
  ASSERT_TRUE(DatabaseBackup::cleanup_old_backups(dir.path(), DatabaseBackup::kKeptBackups));
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"db_v0.1.3_backup_1.sqlite.gz", "db_v0.1.4_backup_1.sqlite.gz",
                                      "db_v0.1.5_backup_1.sqlite.gz", "db_v0.1.6_backup_1.sqlite.gz",
                                      "db_v0.9.0_backup_1.sqlite", "notes.gz"}));
}

// Members are destroyed in reverse order, so the pool closes before the directory object goes.
class BackupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pool = Pool::open(DBService::base_connect_options(dir_.path()));
    ASSERT_TRUE(pool);
    pool_ = std::move(*pool);
    ASSERT_TRUE(execute(*pool_, "CREATE TABLE notes (body TEXT)"));
    ASSERT_TRUE(execute(*pool_, "INSERT INTO notes VALUES ('kept')"));
  }

  fs::path db() const { return DBService::database_path(dir_.path()); }
  fs::path backups() const { return DBService::backups_dir(dir_.path()); }

  test::TempDir dir_;
  // Optional so that a test can close the connections midway with reset().
  std::optional<Pool> pool_;
};

TEST_F(BackupTest, BackupHoldsCommitsStillInTheLogAndRestoresThem) {
  // The pool keeps the log open, so these rows are not in db.sqlite itself yet.
  ASSERT_GT(fs::file_size(db().string() + "-wal"), 0u);

  auto made = DatabaseBackup::create_pre_migration_backup(db(), backups(), "0.9.0");
  ASSERT_TRUE(made) << made.error().to_string();
  EXPECT_TRUE(made->filename().string().starts_with("db_v0.9.0_backup_"));
  EXPECT_EQ(made->extension(), ".gz");
  EXPECT_EQ(test::file_mode(backups()), 0700u);
  EXPECT_EQ(test::file_mode(*made), 0600u);
  EXPECT_EQ(names_in(backups()), std::vector<std::string>{made->filename().string()});  // no working files left

  // A second request for the same version returns the first file untouched.
  auto again = DatabaseBackup::create_pre_migration_backup(db(), backups(), "0.9.0");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *made);

  // Committed after the backup, so it has to be gone once the restore is applied.
  ASSERT_TRUE(execute(*pool_, "INSERT INTO notes VALUES ('after the backup')"));
  // Connections are closed before the file beneath them is replaced.
  pool_.reset();

  // This writes only the staged file, as private as the database. The database itself changes in
  // apply_staged_restore, which also uses up the staged file.
  ASSERT_TRUE(DatabaseBackup::restore_backup(*made, db()));
  EXPECT_EQ(test::file_mode(DatabaseBackup::staged_restore_path(db())), 0600u);
  ASSERT_TRUE(DatabaseBackup::apply_staged_restore(db()));
  EXPECT_FALSE(fs::exists(DatabaseBackup::staged_restore_path(db())));
  // A log left from the old database must not be paired with the restored file, or SQLite could
  // read stale pages from it.
  EXPECT_FALSE(fs::exists(db().string() + "-wal"));
  auto reopened = Pool::open(DBService::base_connect_options(dir_.path()));
  ASSERT_TRUE(reopened);
  EXPECT_EQ(*fetch_all<std::string>(*reopened, "SELECT body FROM notes"), std::vector<std::string>{"kept"});
  EXPECT_EQ(*fetch_one<std::string>(*reopened, "PRAGMA integrity_check"), "ok");
  EXPECT_TRUE(fs::exists(*made));
}

TEST_F(BackupTest, RestoringSomethingThatIsNotABackupLeavesTheDatabaseAlone) {
  pool_.reset();
  // Taken after the pool has closed, so that no connection changes the file between this copy and
  // the comparisons.
  const std::string before = slurp(db());
  // Returns the bytes rather than a path because both working files are overwritten by the next
  // call.
  const auto gzip_of = [&](const std::string& body) {
    const auto plain = dir_ / "plain";
    std::ofstream(plain) << body;
    const auto gz = dir_ / "packed.gz";
    EXPECT_TRUE(compress_database(plain, gz));
    return slurp(gz);
  };
  // 200 bytes hold the complete 100-byte SQLite header but less than the smallest page of 512, so
  // the start looks right and only the rest gives it away.
  const std::string truncated = slurp(db()).substr(0, 200);
  // The bodies fail at different depths: no gzip at all, an empty file, gzip of nothing, gzip of
  // text, and gzip of a cut-off database. All must report not_a_backup and leave no working or
  // staged file.
  for (const std::string& body : {std::string("plain text, not gzip"), std::string(), gzip_of(""),
                                   gzip_of("gzip, but no database inside"), gzip_of(truncated)}) {
    const auto bogus = dir_ / "bogus.gz";
    std::ofstream(bogus, std::ios::binary) << body;
    auto r = DatabaseBackup::restore_backup(bogus, db());
    ASSERT_FALSE(r) << body;
    EXPECT_TRUE(r.error().not_a_backup()) << r.error().to_string();
    EXPECT_EQ(slurp(db()), before);
    EXPECT_FALSE(fs::exists(db().string() + ".restoring"));
    EXPECT_FALSE(fs::exists(DatabaseBackup::staged_restore_path(db())));
  }
  // With nothing staged, applying succeeds and changes nothing.
  ASSERT_TRUE(DatabaseBackup::apply_staged_restore(db()));
  EXPECT_EQ(slurp(db()), before);

  // The start is judged as it is decoded: an archive whose first bytes are no
  // database is refused as such, its damaged checksum at the end never reached.
  std::string packed = gzip_of("no database " + std::string(1 << 22, 'x'));
  // A gzip file ends in a 4-byte checksum and a 4-byte length, so the eighth byte from the end is
  // the first of the checksum. Flipping its bits guarantees a mismatch, and the error text below
  // shows which check came first.
  packed[packed.size() - 8] ^= '\xff';
  const auto damaged = dir_ / "damaged.gz";
  std::ofstream(damaged, std::ios::binary) << packed;
  auto r = DatabaseBackup::restore_backup(damaged, db());
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().to_string().find("not a SQLite database"), std::string::npos) << r.error().to_string();
}

TEST_F(BackupTest, CompressedFileDecodesToTheSameBytes) {
  pool_.reset();
  const auto gz = dir_ / "copy.gz";
  const auto back = dir_ / "copy.sqlite";
  ASSERT_TRUE(compress_database(db(), gz));
  ASSERT_TRUE(decompress_database(gz, back));
  EXPECT_EQ(slurp(back), slurp(db()));
  // The two bytes with which a gzip file begins.
  EXPECT_EQ(slurp(gz).substr(0, 2), "\x1f\x8b");
}

TEST_F(BackupTest, StartupCheckBacksUpOncePerVersionAndHandsCompressionToTheRunner) {
  std::vector<std::function<void()>> queued;
  // Stores the work instead of running it, which lets the test act between the snapshot and its
  // compression.
  BackgroundRunner runner = [&](std::function<void()> work) { queued.push_back(std::move(work)); };

  // Without a database there is nothing to save: no work is queued and the backup directory is not
  // even created.
  backup_before_migration_if_needed(dir_ / "absent.sqlite", backups(), "0.9.0", runner);
  EXPECT_TRUE(queued.empty());
  EXPECT_FALSE(fs::exists(backups()));

  backup_before_migration_if_needed(db(), backups(), "0.9.0", runner);
  ASSERT_EQ(queued.size(), 1u);
  // The snapshot is taken before the check returns: later writes (migrations)
  // do not reach the backup, and nothing counts as a backup until it is complete.
  ASSERT_TRUE(execute(*pool_, "INSERT INTO notes VALUES ('written by a migration')"));
  EXPECT_FALSE(DatabaseBackup::has_backup_for_version(backups(), "0.9.0"));
  // Running the queued work is what makes the backup visible under its version.
  queued.front()();
  auto latest = DatabaseBackup::latest_backup_path_for_version(backups(), "0.9.0");
  ASSERT_TRUE(latest);
  ASSERT_TRUE(decompress_database(*latest, dir_ / "check.sqlite"));
  {
    // The inner scope closes this connection before the next check starts.
    auto check = Connection::open(dir_ / "check.sqlite");
    ASSERT_TRUE(check);
    EXPECT_EQ(*fetch_all<std::string>(**check, "SELECT body FROM notes"), std::vector<std::string>{"kept"});
  }

  queued.clear();
  // The version already has its backup, so the second check queues nothing.
  backup_before_migration_if_needed(db(), backups(), "0.9.0", runner);
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(DatabaseBackup::list_backups(backups())->size(), 1u);
}

TEST_F(BackupTest, NewVersionBackupPrunesTheOldestOfEight) {
  fs::create_directories(backups());
  // Seven planted files plus the new one make eight. Five stay: the new one and 0.1.6 down to
  // 0.1.3, so creating a backup also prunes.
  for (int i = 0; i < 7; ++i) touch(backups() / ("db_v0.1." + std::to_string(i) + "_backup_1.sqlite.gz"), kBase + i * 1s);
  auto made = DatabaseBackup::create_pre_migration_backup(db(), backups(), "0.9.0");
  ASSERT_TRUE(made);
  auto list = DatabaseBackup::list_backups(backups());
  ASSERT_EQ(list->size(), 5u);
  EXPECT_EQ(list->front().filename, made->filename().string());
  EXPECT_EQ(list->back().filename, "db_v0.1.3_backup_1.sqlite.gz");
}

}  // namespace
}  // namespace zq::db
