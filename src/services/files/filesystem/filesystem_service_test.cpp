/*
 * Checks directory listing, skip names and the repository search against real trees built in
 * temporary directories. HOME and XDG_CONFIG_HOME point into a second temporary directory, so the
 * results don't depend on the user's own home. Timed searches are spawned on the shared test
 * runtime and waited for, with their walks placed in the fixture's task group. Name lists are
 * sorted before comparison except where the order itself is under test.
 */
#include "services/files/filesystem/filesystem_service.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fstream>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"
#include "utils/fs/path.h"
#include "utils/json/record.h"

namespace zq::services::filesystem {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Parent directories are made first because an ofstream creates none; an existing file is
// overwritten.
void write(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// A directory that counts as a repository: it holds ".git".
void make_repo(const fs::path& dir) { fs::create_directories(dir / ".git"); }

std::vector<std::string> names(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

using Names = std::vector<std::string>;

class FilesystemServiceTest : public ::testing::Test {
 protected:
  // Blocks the test thread until the search answers. The walk may outlive that answer after a hard
  // timeout, which is why it is given the fixture's own group.
  std::expected<GitReposResponse, FilesystemError> search(std::vector<fs::path> roots, std::optional<std::size_t> depth,
                                                          std::chrono::milliseconds soft = 800ms,
                                                          std::chrono::milliseconds hard = 1200ms) {
    return boost::asio::co_spawn(runtime.executor(),
                                 service.list_git_repos_with_timeout(std::move(roots), depth, soft, hard, walks),
                                 boost::asio::use_future)
        .get();
  }

  // The walks a test started end with it.
  ~FilesystemServiceTest() override {
    // Stopping comes before waiting so that a long walk is cut short. The body of a destructor
    // runs before the members go, so the temporary directories still exist until the walks have
    // ended.
    walks.stop();
    EXPECT_TRUE(utils::block_on(walks.wait(30s)));
  }

  test::TempDir dir;
  test::TempDir home;
  // Needs `home` to be constructed already, so both environment members must stay declared below
  // it.
  test::ScopedEnv home_env{"HOME", home.path().c_str()};
  test::ScopedEnv xdg_env{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
  FilesystemService service;
  utils::TaskGroup walks;
  utils::Runtime& runtime = test::test_runtime();
};

TEST_F(FilesystemServiceTest, ListsDirectoriesFirstThenByLowerCaseName) {
  write(dir / ".env");
  write(dir / "b");
  write(dir / "A");
  write(dir / "README.md");
  fs::create_directories(dir / "c");
  fs::create_directories(dir / "docs");
  fs::create_directories(dir / "B-dir");
  fs::create_directories(dir / "a-dir");
  make_repo(dir / "wc");
  fs::create_directories(dir / "worktree");
  write(dir / "worktree" / ".git");  // a linked worktree's ".git" is a file
  // A link to a directory is listed as a plain entry and sorts among the files, so "link-to-c"
  // comes between "b" and "README.md".
  fs::create_directory_symlink(dir / "c", dir / "link-to-c");
  // Makes the listed directory a repository too; its ".git" must stay out of the entries, like
  // ".env".
  make_repo(dir.path());

  auto listing = service.list_directory(dir.path().string());
  ASSERT_TRUE(listing);
  EXPECT_EQ(names(listing->entries),
            (Names{"a-dir", "B-dir", "c", "docs", "wc", "worktree", "A", "b", "link-to-c", "README.md"}));
  EXPECT_EQ(listing->current_path, dir.path().string());
  // Index 4 follows a-dir, B-dir, c and docs; 5 is the worktree and 8 the link.
  const auto& wc = listing->entries[4];
  EXPECT_EQ(wc.path, (dir / "wc").string());
  EXPECT_TRUE(wc.is_directory && wc.is_git_repo);
  EXPECT_TRUE(listing->entries[5].is_git_repo);
  const auto& link = listing->entries[8];
  EXPECT_FALSE(link.is_directory);
  EXPECT_FALSE(link.is_git_repo);
  // Pins the field order of the JSON and that a listing sends a null `last_modified`.
  EXPECT_EQ(utils::json::to_json(listing->entries[0]),
            R"({"name":"a-dir","path":")" + (dir / "a-dir").string() +
                R"(","is_directory":true,"is_git_repo":false,"last_modified":null})");
}

TEST_F(FilesystemServiceTest, ListingErrorsAndTheHomeDefault) {
  write(dir / "file.txt");
  fs::create_directories(home / "projects");
  struct Case {
    std::optional<std::string> path;
    std::string message;
  };
  const Case cases[] = {
      {(dir / "file.txt").string(), "Path is not a directory"},
      {(dir / "missing").string(), "Directory does not exist"},
      {std::string(), "Directory does not exist"},  // an empty path is a path, not the home directory
  };
  for (const auto& c : cases) {
    auto r = service.list_directory(c.path);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  // No path at all selects the home directory, which the fixture has redirected.
  auto listing = service.list_directory(std::nullopt);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->current_path, home.path().string());
  EXPECT_EQ(names(listing->entries), Names{"projects"});
  EXPECT_EQ((FilesystemError{FilesystemError::Kind::Io, "Permission denied"}.to_string()),
            "Failed to read directory: Permission denied");
}

TEST_F(FilesystemServiceTest, SkipNamesIncludeTheUserFolders) {
  write(home / ".config" / "user-dirs.dirs");
  // Replaces the "x" written above, whose purpose was to create the folder. Just the last
  // component of each value becomes a skip name: "$HOME/Fetched" gives "Fetched" and "/srv/Tunes"
  // gives "Tunes".
  std::ofstream(home / ".config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\nXDG_MUSIC_DIR=\"/srv/Tunes\"\n";
  const auto skip = service.get_directories_to_skip();
  for (const char* name : {"node_modules", "Library", ".pnpm-store", "share", "Fetched", "Tunes"})
    EXPECT_TRUE(skip.contains(name)) << name;
  EXPECT_FALSE(skip.contains("src"));
}

TEST_F(FilesystemServiceTest, RepositorySearchSkipsAndLimits) {
  make_repo(dir / "found");
  make_repo(dir / "found" / "nested" / "inner");  // search goes on inside a repository
  make_repo(dir / "node_modules" / "dep");
  make_repo(dir / "Library" / "lib");
  make_repo(dir / ".hidden" / "repo");
  // Depth counts from the root searched: at3 is 3 levels below `dir` and 2 below `a`, while at4 is
  // 4 below `dir` and 3 below `a`.
  make_repo(dir / "a" / "b" / "at3");
  make_repo(dir / "a" / "b" / "c" / "at4");
  fs::create_directory_symlink(dir / "found", dir / "linked");

  // Both roots reach at3, which must still appear once.
  auto r = search({dir.path(), dir / "a"}, 3);  // overlapping roots report a repository once
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->timed_out);
  auto found = names(r->repos);
  std::sort(found.begin(), found.end());
  // at4 lies 3 deep below the second root; a link to a repository is reported, not entered.
  EXPECT_EQ(found, (Names{"at3", "at4", "found", "inner", "linked"}));

  // Without the second root, at4 is one level too deep and drops out.
  auto shallow = search({dir.path()}, 3);
  ASSERT_TRUE(shallow);
  found = names(shallow->repos);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Names{"at3", "found", "inner", "linked"}));
  for (const auto& repo : shallow->repos) {
    EXPECT_TRUE(repo.is_directory && repo.is_git_repo);
    EXPECT_TRUE(repo.last_modified.has_value());
  }
}

TEST_F(FilesystemServiceTest, SearchOrdersByRecencyAndSkipsTheTempDirectory) {
  make_repo(dir / "old");
  make_repo(dir / "new");
  // The time is set back after ".git" exists, because creating an entry updates the directory's
  // own time.
  fs::last_write_time(dir / "old", fs::file_time_type::clock::now() - 48h);
  auto r = search({dir.path()}, 2);
  ASSERT_TRUE(r);
  EXPECT_EQ(names(r->repos), (Names{"new", "old"}));
  // `last_modified` is an age in seconds, not a timestamp: 48 hours back must give at least 47 *
  // 3600 = 169200, which leaves an hour of slack.
  EXPECT_GE(*r->repos[1].last_modified, 47u * 3600);

  // Moves the temporary directory under the searched root. The repository made there must not join
  // the two already found.
  const test::ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
  make_repo(*utils::get_zelqo_temp_dir() / "workspace");
  r = search({dir.path()}, 3);
  ASSERT_TRUE(r);
  EXPECT_EQ(names(r->repos), (Names{"new", "old"}));
}

TEST_F(FilesystemServiceTest, SoftLimitStopsTheWalkAndHardLimitAbandonsIt) {
  make_repo(dir.path());
  make_repo(dir / "sub");
  // Once the soft limit has cancelled the walk it enters nothing more; roots still count.
  auto cancelled = std::make_shared<std::atomic<bool>>(true);
  EXPECT_EQ(names(service.list_git_repos_inner({dir.path()}, 3, cancelled)), Names{dir.path().filename().string()});
  // A null flag means the walk can't be cancelled, so both the root and "sub" are found.
  EXPECT_EQ(service.list_git_repos_inner({dir.path()}, 3, nullptr).size(), 2u);

  // Gives the walk some 600 directories to enter, so that it is unlikely to finish within the 1ms
  // hard limit below.
  for (int i = 0; i < 200; ++i) fs::create_directories(dir / "wide" / std::to_string(i) / "x" / "y");
  const auto started = std::chrono::steady_clock::now();
  test::LogCapture logs;
  // The soft limit is set far beyond the hard one so that the hard limit is what ends the search.
  auto hard = search({dir.path()}, 4, 5000ms, 1ms);
  EXPECT_NE(logs.text().find("list_git_repos_with_timeout: hard timeout reached after 1ms"), std::string::npos);
  ASSERT_TRUE(hard);
  EXPECT_TRUE(hard->timed_out);
  EXPECT_TRUE(hard->repos.empty());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1000ms);
  // The walk left running is its owner's: the owner's end waits for it, and a
  // search after that walks nothing.
  walks.stop();
  EXPECT_TRUE(utils::block_on(walks.wait(30s)));
  EXPECT_EQ(walks.size(), 0u);
  // The group is already stopped, so even the ordinary limits give the timed-out answer with no
  // repository.
  auto after = search({dir.path()}, 4);
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->timed_out);
  EXPECT_TRUE(after->repos.empty());
}

TEST_F(FilesystemServiceTest, CommonRootsReportEachRepositoryOnce) {
  make_repo(home / "alpha");
  make_repo(home / "code" / "beta");
  const fs::path cwd = fs::current_path();
  // With the current directory moved to the home directory, the same place is a root twice and
  // alpha could be reported twice.
  fs::current_path(home.path());
  auto r = boost::asio::co_spawn(runtime.executor(), service.list_common_git_repos(4, 800ms, 1200ms, walks),
                                 boost::asio::use_future)
               .get();
  // Restored ahead of the ASSERT, which leaves the test at once on failure and would keep the
  // whole process in the temporary directory.
  fs::current_path(cwd);
  ASSERT_TRUE(r);
  auto found = names(r->repos);
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Names{"alpha", "beta"}));
}

}  // namespace
}  // namespace zq::services::filesystem
