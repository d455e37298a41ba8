// The backup routes over loopback against the deployment's own data
// directory and live database.
#include "server/routes/routes_test_fixture.h"

#include "db/backup.h"
#include "db/connection.h"
#include "db/db_service.h"
#include "utils/values/version.h"

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Json = nlohmann::json;

// Works on the backups folder on disk beside the HTTP calls, so a test can plant files and then
// compare what the routes say with what is there.
class BackupRoutes : public ApiTest {
 protected:
  fs::path backups() const { return db::DBService::backups_dir(test_deployment_.data_dir()); }
  fs::path database() const { return db::DBService::database_path(test_deployment_.data_dir()); }
  const std::string version_{utils::kAppVersion};

  // Plants a file of a chosen age. The folder is created first because no backup may have been
  // made yet.
  void file(const std::string& name, fs::file_time_type when, const std::string& body = "x") {
    fs::create_directories(backups());
    // The stream is a temporary and closes at the end of this statement, so its write cannot
    // disturb the modification time set next.
    std::ofstream(backups() / name, std::ios::binary) << body;
    fs::last_write_time(backups() / name, when);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(backups())) out.push_back(e.path().filename().string());
    // Directory iteration has no fixed order; sorting lets tests compare the whole list.
    std::ranges::sort(out);
    return out;
  }
  static std::string message(const test::HttpReply& r) { return json(r).value("message", ""); }
  std::int64_t projects_named(const std::string& name) {
    auto n = db::fetch_one<std::int64_t>(state_->db.pool(), "SELECT count(*) FROM projects WHERE name = ?", name);
    // A failed query gives -1, which no real count equals, so it cannot pass for "no such
    // project".
    return n ? *n : -1;
  }

  // A day in the past, so planted files are older than any backup a test makes through the route.
  const fs::file_time_type base_ = fs::file_time_type::clock::now() - 24h;
};

TEST_F(BackupRoutes, EachCreateWritesANewBackupAndTheListShowsThem) {
  // Before the first backup the list is an empty array, not an error.
  EXPECT_EQ(json(call("GET", "/api/backup/list"))["data"], Json::array());

  auto made = call("POST", "/api/backup/create");
  ASSERT_EQ(made.status, 200u) << made.body;
  auto info = json(made)["data"];
  const std::string name = info["filename"];
  EXPECT_TRUE(name.starts_with("db_v" + version_ + "_backup_")) << name;
  EXPECT_TRUE(name.ends_with(".sqlite.gz")) << name;
  EXPECT_EQ(info["version"], version_);
  EXPECT_EQ(info["size_bytes"], fs::file_size(backups() / name));
  EXPECT_GT(info["created_at_secs"].get<std::uint64_t>(), 0u);

  // Two creates in quick succession must not share a name, or the second would replace the first.
  auto again = json(call("POST", "/api/backup/create"))["data"];
  EXPECT_NE(again["filename"], name);
  auto list = json(call("GET", "/api/backup/list"))["data"];
  ASSERT_EQ(list.size(), 2u);
  // Either position is accepted, since the two backups may carry the same time in whole seconds.
  // The entry must equal the create reply in full, which ties both routes to the same size, time
  // and version.
  EXPECT_TRUE(list[0] == info || list[1] == info) << list.dump();
}

// An older backup of the running version (the start-up one, of an empty
// database) is never answered in place of a copy of the data as it is now.
TEST_F(BackupRoutes, AnExistingBackupOfTheVersionIsNotTakenForANewOne) {
  const std::string existing = "db_v" + version_ + "_backup_100.sqlite.gz";
  // The planted file carries the running version in its name and a body that is not gzip, so it
  // could not pass for the copy unpacked below.
  file(existing, base_, "old");
  sql("INSERT INTO projects (id, name) VALUES (randomblob(16), 'written since')");

  auto made = call("POST", "/api/backup/create");
  ASSERT_EQ(made.status, 200u) << made.body;
  const std::string fresh = json(made)["data"]["filename"];
  EXPECT_NE(fresh, existing);
  EXPECT_EQ(json(made)["data"]["version"], version_);
  // Unpacking the new backup and querying it proves that it holds the row inserted just before,
  // which the file name alone would not show.
  const auto copy = test_deployment_.data_dir() / "copy.sqlite";
  ASSERT_TRUE(db::decompress_database(backups() / fresh, copy));
  auto opened = db::Connection::open_read_only(copy);
  ASSERT_TRUE(opened);
  auto names = db::fetch_all<std::string>(**opened, "SELECT name FROM projects");
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, std::vector<std::string>{"written since"});
  EXPECT_TRUE(fs::exists(backups() / existing));
}

TEST_F(BackupRoutes, ANewBackupPrunesToTheFiveNewest) {
  // Six files, one second apart, plus the new backup make seven. Keeping the five newest leaves
  // the new one and numbers 2 to 5, so numbers 0 and 1 go.
  for (int i = 0; i < 6; ++i) file("db_v0.0." + std::to_string(i) + "_backup_1.sqlite.gz", base_ + i * 1s);
  const std::string made = json(call("POST", "/api/backup/create"))["data"]["filename"];
  auto left = names();
  EXPECT_EQ(left.size(), 5u);
  EXPECT_TRUE(std::ranges::count(left, made));
  EXPECT_FALSE(std::ranges::count(left, "db_v0.0.0_backup_1.sqlite.gz"));
  EXPECT_FALSE(std::ranges::count(left, "db_v0.0.1_backup_1.sqlite.gz"));
}

// Both delete and restore must refuse the same names with the same message, and neither may touch
// the folder or the database.
TEST_F(BackupRoutes, NamesThatLeadOutOfTheFolderOrToNothingAreNotFound) {
  file("kept.gz", base_);
  struct Case {
    std::string target;
    std::string name;
  };
  // The first text is the URL path, the second the decoded name expected in the message: %2F
  // becomes a slash and %5C a backslash, so the check has to work on the decoded form.
  const Case cases[] = {{"/backup/missing.sqlite.gz", "missing.sqlite.gz"},
                        {"/backup/..%2Fdb.sqlite", "../db.sqlite"},
                        {"/backup/..", ".."},
                        {"/backup/a%5Cb", "a\\b"}};
  for (const auto& c : cases) {
    for (const std::string method : {"DELETE", "POST"}) {
      // Restore puts its own segment before the name: "/backup/missing.sqlite.gz" loses its first
      // seven characters and becomes "/api/backup/restore/missing.sqlite.gz". Delete uses the path
      // as given.
      const std::string target =
          "/api" + (method == "POST" ? "/backup/restore" + c.target.substr(std::string("/backup").size()) : c.target);
      auto r = call(method, target);
      EXPECT_EQ(r.status, 400u) << method << " " << target;
      EXPECT_EQ(message(r), "Backup file not found: " + c.name) << method << " " << target;
    }
  }
  EXPECT_TRUE(fs::exists(database()));
  EXPECT_EQ(names(), std::vector<std::string>{"kept.gz"});
}

TEST_F(BackupRoutes, DeletingALinkRemovesTheLinkNotItsTarget) {
  fs::create_directories(backups());
  // The link points at the live database, so following it on delete would remove the database
  // itself.
  fs::create_symlink(database(), backups() / "link.gz");
  EXPECT_EQ(json(call("DELETE", "/api/backup/link.gz"))["data"], "Backup deleted.");
  // is_symlink examines the link itself; exists would follow it to the target.
  EXPECT_FALSE(fs::is_symlink(backups() / "link.gz"));
  EXPECT_TRUE(fs::exists(database()));
  fs::create_directory(backups() / "folder.gz");
  // A directory passes the name check, but unlink cannot remove it, so the failure is answered as
  // a server error.
  EXPECT_EQ(call("DELETE", "/api/backup/folder.gz").status, 500u);
}

TEST_F(BackupRoutes, RestoreTakesEffectAtTheNextStartOnly) {
  sql("INSERT INTO projects (id, name) VALUES (randomblob(16), 'in the backup')");
  const std::string name = json(call("POST", "/api/backup/create"))["data"]["filename"];
  // This row comes after the backup, so it tells the two databases apart: the live one has it, the
  // staged one must not.
  sql("INSERT INTO projects (id, name) VALUES (randomblob(16), 'after the backup')");

  auto r = call("POST", "/api/backup/restore/" + name);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(json(r)["data"], "Database restored. Please restart the application.");
  // Restoring reads the backup and leaves it in the folder, so it can be used again.
  EXPECT_TRUE(fs::exists(backups() / name));

  // The running pool still works on the live data and writes into it.
  EXPECT_EQ(projects_named("after the backup"), 1);
  sql("INSERT INTO projects (id, name) VALUES (randomblob(16), 'still live')");
  EXPECT_EQ(projects_named("still live"), 1);

  // What the next start puts in place holds the backup's data.
  auto staged = db::Connection::open_read_only(db::DatabaseBackup::staged_restore_path(database()));
  ASSERT_TRUE(staged);
  auto names = db::fetch_all<std::string>(**staged, "SELECT name FROM projects");
  ASSERT_TRUE(names);
  // Exactly one name proves that the staged file is the backup's state and took in neither of the
  // later rows.
  EXPECT_EQ(*names, std::vector<std::string>{"in the backup"});
}

TEST_F(BackupRoutes, RestoringWhatIsNoBackupFailsAndStagesNothing) {
  // Two ways to be no backup: this file is not gzip at all, while the next one unpacks without
  // error but holds no SQLite database.
  file("text.gz", base_, "plain text");
  const auto plain = test_deployment_.data_dir() / "plain";
  std::ofstream(plain) << "gzip, but not SQLite";
  ASSERT_TRUE(db::compress_database(plain, backups() / "notsqlite.gz"));
  for (const std::string name : {"text.gz", "notsqlite.gz"}) {
    auto r = call("POST", "/api/backup/restore/" + name);
    EXPECT_EQ(r.status, 400u) << name;
    EXPECT_EQ(message(r), "Not a database backup: " + name);
    // Checked after each refusal, because a staged file left behind would be put in place at the
    // next start.
    EXPECT_FALSE(fs::exists(db::DatabaseBackup::staged_restore_path(database())));
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
