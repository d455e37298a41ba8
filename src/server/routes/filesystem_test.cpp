/*
 * Checks the folder-picker routes against real directories and repositories created below the
 * fixture's home directory. The tests cover the order and content of a listing, how failures are
 * reported, and the repository search from a given path and from the usual places.
 */
#include "server/routes/filesystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "server/routes/local_routes_fixture.h"
#include "tests/support/git_repo.h"

namespace zq::server::routes::filesystem {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class FilesystemRoutes : public testing::LocalRoutesTest {
 protected:
  static std::vector<std::string> names(const Json& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e["name"]);
    return out;
  }
  // The path goes into the query unencoded, so test paths must not contain characters with a
  // meaning there, such as `&`, `%` or `+`.
  std::string path_query(const fs::path& p) { return "?path=" + p.string(); }
};

TEST_F(FilesystemRoutes, ListsDirectoriesFirstWithoutHiddenEntries) {
  const auto dir = home_.path() / "d";
  for (const char* d : {"src", "docs", "B-dir", "a-dir", ".git"}) fs::create_directories(dir / d);
  for (const char* f : {"README.md", ".env", "c.txt"}) std::ofstream(dir / f) << "x";
  test::GitRepo(dir / "src" / "inner");
  fs::create_directories(dir / "src" / "plain");
  // A link to a directory is listed among the files: `zlink` comes after `README.md`, not with the
  // directories.
  fs::create_directory_symlink(dir / "docs", dir / "zlink");

  auto listed = data(get("/api/filesystem/directory" + path_query(dir)));
  // Within each group case is ignored, which puts `a-dir` before `B-dir` and `c.txt` before
  // `README.md`. The names starting with a dot are absent.
  EXPECT_EQ(names(listed["entries"]),
            (std::vector<std::string>{"a-dir", "B-dir", "docs", "src", "c.txt", "README.md", "zlink"}));
  EXPECT_EQ(listed["current_path"], dir.string());
  EXPECT_EQ(listed["entries"][0]["path"], (dir / "a-dir").string());
  EXPECT_TRUE(listed["entries"][0]["last_modified"].is_null());

  auto src = data(get("/api/filesystem/directory" + path_query(dir / "src")));
  ASSERT_EQ(names(src["entries"]), (std::vector<std::string>{"inner", "plain"}));
  EXPECT_EQ(src["entries"][0]["is_git_repo"], true);
  EXPECT_EQ(src["entries"][1]["is_git_repo"], false);

  auto home = data(get("/api/filesystem/directory"));
  EXPECT_EQ(home["current_path"], home_.path().string());
}

TEST_F(FilesystemRoutes, FailuresAreHttp200Envelopes) {
  std::ofstream(home_.path() / "file") << "x";
  struct Case {
    std::string target;
    std::string message;
  };
  // An empty `path` counts as given, so it is reported as a missing directory and does not fall
  // back to the home directory.
  for (const auto& c : std::vector<Case>{
           {"/api/filesystem/directory" + path_query(home_.path() / "file"), "Path is not a directory"},
           {"/api/filesystem/directory" + path_query(home_.path() / "none"), "Directory does not exist"},
           {"/api/filesystem/directory?path=", "Directory does not exist"},
           {"/api/filesystem/git-repos" + path_query(home_.path() / "file"), "Path is not a directory"},
           {"/api/filesystem/git-repos" + path_query(home_.path() / "none"), "Directory does not exist"},
       }) {
    auto r = get(c.target);
    EXPECT_EQ(r.status, 200u) << c.target;
    EXPECT_EQ(refusal(r), c.message) << c.target;
  }
  // A relative path would be read against the backend's own working directory.
  for (const char* route : {"directory", "git-repos"})
    for (const char* relative : {"src", "../", "~"}) {
      // `~` is refused like any relative path; no home directory is substituted for it.
      auto r = get(std::string("/api/filesystem/") + route + "?path=" + relative);
      EXPECT_EQ(r.status, 400u) << route << " " << relative;
      EXPECT_EQ(refusal(r), std::string("Path must be absolute: ") + relative);
    }
}

TEST_F(FilesystemRoutes, FindsRepositoriesBelowAPath) {
  test::GitRepo(home_.path() / "code" / "one");
  test::GitRepo(home_.path() / "code" / "group" / "two");
  fs::create_directories(home_.path() / "code" / "plain");

  auto found = data(get("/api/filesystem/git-repos" + path_query(home_.path() / "code")));
  EXPECT_EQ(found["timed_out"], false);
  // A set, because the order in which the search returns repositories is not part of the check.
  // `two` lies one level deeper than `one`, and `plain` must not appear.
  std::set<std::string> repos;
  for (const auto& r : found["repos"]) repos.insert(r["name"].get<std::string>());
  EXPECT_EQ(repos, (std::set<std::string>{"one", "two"}));

  // The usual places start at the working directory: a small one here, so
  // that the walk of the test's build tree cannot use up the search's time.
  const auto cwd = fs::current_path();
  // The working directory belongs to the whole process, so it is put back right after the request,
  // before the check.
  fs::current_path(home_.path() / "code" / "plain");
  auto usual = data(get("/api/filesystem/git-repos"));
  fs::current_path(cwd);
  // Only checks that something is found, since the usual places are not limited to the directories
  // made here.
  EXPECT_FALSE(usual["repos"].empty()) << usual.dump();
}

}  // namespace
}  // namespace zq::server::routes::filesystem
