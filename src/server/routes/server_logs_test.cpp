// The server log routes over loopback, with the working directory moved into
// a temporary folder for each test.
#include "server/routes/routes_test_fixture.h"

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <fstream>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Declaration order matters here: cwd_ is built first, then previous_cwd_ notes the old working
// directory, and the constructor body moves into the new folder last. The destructor body moves
// back before the members are destroyed, so the temporary folder is no longer the working
// directory when cwd_ goes.
class ServerLogRoutes : public ApiTest {
 protected:
  ServerLogRoutes() : previous_cwd_(fs::current_path()) { fs::current_path(cwd_.path()); }
  ~ServerLogRoutes() override { fs::current_path(previous_cwd_); }

  fs::path logs() const { return cwd_ / "logs"; }
  // Creates the folder on demand, so a test that has not called this yet runs without a "logs"
  // folder. The temporary stream closes at the end of the statement, which puts the text on disk
  // before the next request. The date goes into the name unchecked.
  void day(const std::string& date, const std::string& text) {
    fs::create_directories(logs());
    std::ofstream(logs() / ("server.log." + date)) << text;
  }
  test::HttpReply get(std::string_view target) { return call("GET", target); }
  // Falls back to "" when the reply has no message, so the comparison fails with a readable
  // difference.
  static std::string message(const test::HttpReply& r) { return json(r).value("message", ""); }

  test::TempDir cwd_;
  fs::path previous_cwd_;
};

TEST_F(ServerLogRoutes, TheListHoldsOnlyDatedRegularFilesNewestFirst) {
  // No "logs" folder exists yet: the list is empty, where the download refuses the same state.
  EXPECT_EQ(json(get("/api/server-logs"))["data"], Json::array());
  day("2025-01-01", "one");
  day("2025-01-03", "three!");
  std::ofstream(logs() / "server.log") << "undated";
  fs::create_directory(logs() / "server.log.2025-01-04");
  // The link has a dated name and points at a regular file, so a check that followed links would
  // list it. With the undated file and the directory also left out, three entries remain of the
  // six created.
  fs::create_symlink(logs() / "server.log.2025-01-01", logs() / "server.log.2025-01-05");
  // The year is written in digits of two UTF-8 bytes each, while month and day stay ASCII. The
  // listing takes it as a date all the same.
  day("\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa5-01-02", "arabic-indic digits");

  auto list = json(get("/api/server-logs"))["data"];
  ASSERT_EQ(list.size(), 3u) << list;
  // Newest first as texts: the other script's digits sort after the ASCII ones.
  EXPECT_EQ(list[0]["date"], "\xd9\xa2\xd9\xa0\xd9\xa2\xd9\xa5-01-02");
  EXPECT_EQ(list[1]["filename"], "server.log.2025-01-03");
  EXPECT_EQ(list[1]["date"], "2025-01-03");
  EXPECT_EQ(list[1]["size_bytes"], 6);
  EXPECT_GT(list[1]["modified_at_secs"].get<std::uint64_t>(), 0u);
  EXPECT_EQ(list[2]["filename"], "server.log.2025-01-01");
}

TEST_F(ServerLogRoutes, RefusalsOfTheDownload) {
  // The missing folder is reported although the request names no date either, so that check comes
  // before the one on the parameters. Once day() has made the folder, the same target gets the
  // "Specify" answer in the table below.
  EXPECT_EQ(message(get("/api/server-logs/download")), "Logs directory not found");
  day("2025-01-01", "one");
  struct Case {
    std::string target;
    std::string message;
  };
  // The last case is a reversed range: no day is both from the 5th on and up to the 1st, so it
  // ends like a range without files and has no refusal of its own.
  const Case cases[] = {
      {"/api/server-logs/download", "Specify 'date' or 'from_date'/'to_date' query parameters"},
      {"/api/server-logs/download?date=2025-1-1", "Invalid date format, expected YYYY-MM-DD"},
      {"/api/server-logs/download?from_date=bad", "Invalid date format, expected YYYY-MM-DD"},
      {"/api/server-logs/download?date=2025-01-02", "Log file not found: server.log.2025-01-02"},
      {"/api/server-logs/download?from_date=2025-01-05&to_date=2025-01-01",
       "No log files found for the specified date range"},
  };
  for (const auto& c : cases) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, 400u) << c.target;
    EXPECT_EQ(message(r), c.message) << c.target;
  }
  EXPECT_EQ(get("/api/server-logs/download?date=a&date=b").status, 400u);
}

TEST_F(ServerLogRoutes, OneDayIsServedAsItsOwnFile) {
  day("2025-01-01", "first day\n");
  // In the first target `date` wins, and the bad `from_date` beside it is not even validated. The
  // second is a range open at its start that matches one file, which is then served under its own
  // name and without a banner.
  for (std::string target : {"/api/server-logs/download?date=2025-01-01&from_date=bad",
                             "/api/server-logs/download?to_date=2025-01-01"}) {
    auto r = get(target);
    EXPECT_EQ(r.status, 200u) << target;
    EXPECT_EQ(r.body, "first day\n");
    EXPECT_EQ(r.header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.header("Content-Length"), "10");
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=\"server.log.2025-01-01\"");
  }
}

TEST_F(ServerLogRoutes, OnlyRegularFilesInTheFolderAreServed) {
  test::TempDir outside;
  std::ofstream(outside / "secret") << "not a log";
  fs::create_directories(logs());
  // The name passes as a dated log, so the refusal has to come from the kind of entry. Link and
  // directory get the same answer as a day that has no file.
  fs::create_symlink(outside / "secret", logs() / "server.log.2025-02-01");
  fs::create_directory(logs() / "server.log.2025-02-02");
  for (std::string date : {"2025-02-01", "2025-02-02"}) {
    auto r = get("/api/server-logs/download?date=" + date);
    EXPECT_EQ(r.status, 400u) << r.body;
    EXPECT_EQ(message(r), "Log file not found: server.log." + date);
  }
}

TEST_F(ServerLogRoutes, ARangeIsJoinedOldestFirstWithABannerBeforeEachFurtherFile) {
  day("2025-01-01", "a");
  day("2025-01-02", "b");
  day("2025-01-03", "c");
  const std::string rule(60, '=');
  // For a 21-character name such as "server.log.2025-01-02" the banner is 2 + 60 + 5 + 21 + 5 + 60
  // + 2 = 155 bytes. The full range below is therefore 3 + 2 * 155 = 313 bytes long, which
  // Content-Length must match.
  auto banner = [&](const std::string& name) { return "\n\n" + rule + "\n=== " + name + " ===\n" + rule + "\n\n"; };

  auto all = get("/api/server-logs/download?from_date=2025-01-01&to_date=2025-01-03");
  EXPECT_EQ(all.status, 200u);
  EXPECT_EQ(all.body, "a" + banner("server.log.2025-01-02") + "b" + banner("server.log.2025-01-03") + "c");
  EXPECT_EQ(all.header("Content-Disposition"), "attachment; filename=\"server-logs-2025-01-01-to-2025-01-03.log\"");
  EXPECT_EQ(all.header("Content-Length"), std::to_string(all.body.size()));

  // A missing bound leaves that end of the range open, and the bound that is given includes its
  // own day.
  EXPECT_EQ(get("/api/server-logs/download?from_date=2025-01-02").body, "b" + banner("server.log.2025-01-03") + "c");
  EXPECT_EQ(get("/api/server-logs/download?to_date=2025-01-02").body, "a" + banner("server.log.2025-01-02") + "b");
}

}  // namespace
}  // namespace zq::server::routes::testing
