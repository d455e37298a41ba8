#include "local_deployment/legacy_import.h"

#include <gtest/gtest.h>

#include <fstream>

#include "db/connection.h"
#include "db/migrator.h"
#include "db/query.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"

namespace zq::local_deployment {
namespace {

namespace fs = std::filesystem;

class LegacyImportTest : public ::testing::Test {
 protected:
  fs::path candidate(int i) const { return home_ / "Library/Application Support" / fs::path(kLegacyDataDirs[i]).filename(); }

  // A real database of about `bytes` bytes holding `label`, with a settings file beside it.
  void make_legacy(int i, std::uintmax_t bytes, const std::string& label, std::optional<std::int64_t> version = {}) {
    fs::create_directories(candidate(i));
    auto conn = db::Connection::open(candidate(i) / "db.sqlite");
    ASSERT_TRUE(conn);
    ASSERT_TRUE((*conn)->execute_script("CREATE TABLE label (text TEXT, pad BLOB)"));
    ASSERT_TRUE(db::execute(**conn, "INSERT INTO label VALUES (?, zeroblob(?))", label, static_cast<std::int64_t>(bytes)));
    if (version) {
      ASSERT_TRUE((*conn)->execute_script("CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY, success INTEGER)"));
      ASSERT_TRUE(db::execute(**conn, "INSERT INTO schema_migrations VALUES (?, 1)", *version));
    }
    conn->reset();
    std::ofstream(candidate(i) / "config.json") << label;
  }
  void make_current(std::uintmax_t bytes) {
    fs::create_directories(data_);
    std::ofstream(data_ / "db.sqlite").close();
    fs::resize_file(data_ / "db.sqlite", bytes);
  }
  std::string imported_label() {
    auto conn = db::Connection::open(data_ / "db.sqlite");
    auto label = db::fetch_one<std::string>(**conn, "SELECT text FROM label");
    return label ? *label : "(none)";
  }

  test::TempDir home_;
  fs::path data_ = home_ / "data";
  test::ScopedEnv env_{"HOME", home_.path().c_str()};
};

TEST_F(LegacyImportTest, TheSizeLimitIsInclusive) {
  make_legacy(0, 6'000'000, "legacy");
  make_current(kLegacyImportMaxCurrentBytes + 1);
  {
    test::LogCapture log;
    migrate_from_legacy_paths_if_needed(data_);
    EXPECT_TRUE(log.lines().empty()) << log.text();
    EXPECT_EQ(fs::file_size(data_ / "db.sqlite"), kLegacyImportMaxCurrentBytes + 1);
  }
  make_current(kLegacyImportMaxCurrentBytes);
  test::LogCapture log;
  migrate_from_legacy_paths_if_needed(data_);
  EXPECT_EQ(log.count("Current database exists but is small (5242880 bytes)"), 1);
  EXPECT_EQ(log.count("Successfully migrated data from"), 1);
  EXPECT_EQ(imported_label(), "legacy");
}

TEST_F(LegacyImportTest, TheFirstLargerCandidateIsCopiedWholeWithoutTheCurrentLog) {
  make_legacy(0, 1000, "small");
  make_legacy(1, 20'000, "second");
  make_legacy(2, 40'000, "third");
  fs::create_directories(data_);
  std::ofstream(data_ / "config.json") << "current";
  std::ofstream(data_ / "db.sqlite-wal") << "log of another database";
  std::ofstream(data_ / "db.sqlite-shm") << "index of another log";

  test::LogCapture log;
  migrate_from_legacy_paths_if_needed(data_);
  EXPECT_EQ(log.count("Current database exists"), 0) << "no current database";
  EXPECT_EQ(log.count("Found legacy database at \"" + candidate(0).string()), 1);
  EXPECT_EQ(log.count("Successfully migrated data from \"" + candidate(0).string()), 1);
  EXPECT_EQ(log.count(candidate(1).string()), 0) << "later candidates are not examined";
  EXPECT_EQ(*utils::read_file(data_ / "config.json"), "small") << "files beside the database come along";
  EXPECT_FALSE(fs::exists(data_ / "db.sqlite-wal"));
  EXPECT_FALSE(fs::exists(data_ / "db.sqlite-shm"));
  EXPECT_EQ(imported_label(), "small");
}

TEST_F(LegacyImportTest, CandidatesNotLargerOrFromANewerBuildAreSkipped) {
  make_current(8192);
  make_legacy(0, 0, "tiny");
  fs::resize_file(candidate(0) / "db.sqlite", 8192);
  make_legacy(1, 20'000, "newer", 999'999);
  make_legacy(2, 20'000, "usable", db::embedded_migrations().front().version);

  test::LogCapture log;
  migrate_from_legacy_paths_if_needed(data_);
  EXPECT_EQ(log.count("Legacy database at \"" + candidate(0).string() +
                      "\" (8192 bytes) is not larger than current (8192 bytes), skipping"),
            1)
      << log.text();
  EXPECT_EQ(log.count("Legacy database at \"" + candidate(1).string() +
                      "\" records migration 999999, unknown to this build, skipping"),
            1)
      << log.text();
  EXPECT_EQ(imported_label(), "usable");
}

TEST_F(LegacyImportTest, NothingWithoutHomeOrCandidates) {
  {
    test::LogCapture log;
    migrate_from_legacy_paths_if_needed(data_);
    EXPECT_EQ(log.count("No legacy database found, starting with clean slate"), 1);
  }
  test::ScopedEnv no_home("HOME", nullptr);
  test::LogCapture log;
  migrate_from_legacy_paths_if_needed(data_);
  EXPECT_EQ(log.count("Could not determine HOME directory for legacy data migration"), 1);
}

}  // namespace
}  // namespace zq::local_deployment
