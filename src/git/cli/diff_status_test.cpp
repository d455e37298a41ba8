#include <gtest/gtest.h>

#include <algorithm>

#include "git/cli/git_cli.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

namespace fs = std::filesystem;
using K = ChangeType::Kind;

class StatusAndDiff : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("keep.txt", "keep\n");
    repo.write("mod.txt", "one\n");
    repo.write("del.txt", "bye\n");
    repo.write("ren.txt", "a long enough body for rename detection\nline two\nline three\n");
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.write("node_modules/pkg/index.js", "x\n");
    repo.write(".gitignore", ".env\n");
    base = repo.commit_all("base");
  }
  std::vector<StatusDiffEntry> diff(StatusDiffOptions o = {}) {
    auto r = cli.diff_status(repo.path(), base, std::move(o));
    EXPECT_TRUE(r) << r.error().to_string();
    return r.value_or(std::vector<StatusDiffEntry>{});
  }
  static const StatusDiffEntry* find(const std::vector<StatusDiffEntry>& v, std::string_view path) {
    auto it = std::ranges::find(v, path, &StatusDiffEntry::path);
    return it == v.end() ? nullptr : &*it;
  }

  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  std::string base;
  GitCli cli;
};

TEST_F(StatusAndDiff, CleanWorktreeDiffsOnlyCommitsSinceBase) {
  EXPECT_TRUE(diff().empty());
  EXPECT_FALSE(*cli.has_changes(repo.path()));
  repo.write("later.txt", "x\n");
  repo.commit_all("later");
  auto d = diff();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (StatusDiffEntry{"later.txt", std::nullopt, {K::Added, {}}}));
}

TEST_F(StatusAndDiff, EveryKindOfChangeWithoutTouchingTheRealIndex) {
  repo.write("mod.txt", "two\n");
  repo.remove("del.txt");
  repo.git({"mv", "ren.txt", "renamed.txt"});
  repo.write("bin.dat", std::string("\0\3\4", 3));
  repo.write("new dir/untracked.txt", "new\n");
  repo.write("node_modules/pkg/index.js", "changed\n");
  repo.write("deep/.idea/ws.xml", "<x/>\n");
  std::string index_before = repo.read(".git/index");

  auto d = diff();
  EXPECT_EQ(repo.read(".git/index"), index_before);
  ASSERT_EQ(d.size(), 5u);
  EXPECT_EQ(find(d, "mod.txt")->change.kind, K::Modified);
  EXPECT_EQ(find(d, "del.txt")->change.kind, K::Deleted);
  EXPECT_EQ(*find(d, "renamed.txt"), (StatusDiffEntry{"renamed.txt", "ren.txt", {K::Renamed, {}}}));
  EXPECT_EQ(find(d, "bin.dat")->change.kind, K::Modified);
  EXPECT_EQ(find(d, "new dir/untracked.txt")->change.kind, K::Added);

  auto filtered = diff({std::vector<std::string>{"new dir", "  "}});
  ASSERT_EQ(filtered.size(), 1u);
  EXPECT_EQ(filtered[0].path, "new dir/untracked.txt");
}

TEST_F(StatusAndDiff, IgnoredFileInANewDirectoryStaysOut) {
  repo.write("config/.env", "SECRET=1\n");
  repo.write("config/app.toml", "x = 1\n");
  auto d = diff();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].path, "config/app.toml");
}

TEST_F(StatusAndDiff, IgnoredPathsNamedByStatusAreDroppedAndStagingRetried) {
  // A tracked file renamed to a name the ignore rules match: staging the new
  // name into the private index is refused, so it is left out and the rest staged.
  repo.write(".gitignore", ".env\n*.log\n");
  repo.commit_all("ignore logs");
  repo.git({"mv", "keep.txt", "keep.log"});
  repo.write("mod.txt", "two\n");
  auto d = diff();
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(find(d, "keep.txt")->change.kind, K::Deleted);
  EXPECT_EQ(find(d, "mod.txt")->change.kind, K::Modified);
  EXPECT_EQ(find(d, ".gitignore")->change.kind, K::Modified);
}

TEST_F(StatusAndDiff, RenameFromStatusStagesBothPaths) {
  repo.git({"mv", "keep.txt", "kept.txt"});
  auto status = cli.get_worktree_status(repo.path());
  ASSERT_TRUE(status);
  ASSERT_EQ(status->entries.size(), 1u);
  EXPECT_EQ(status->entries[0], (StatusEntry{"kept.txt", "keep.txt", 'R', ' ', false}));
  auto d = diff();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].change.kind, K::Renamed);
}

TEST_F(StatusAndDiff, StatusCountsAndStagedQueries) {
  repo.write("mod.txt", "two\n");
  repo.git({"add", "mod.txt"});
  repo.write("mod.txt", "three\n");
  repo.write("u1.txt", "u\n");
  repo.git({"rm", "-q", "del.txt"});
  auto s = cli.get_worktree_status(repo.path());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->uncommitted_tracked, 2u);
  EXPECT_EQ(s->untracked, 1u);
  EXPECT_TRUE(*cli.has_staged_changes(repo.path()));
  EXPECT_EQ(*cli.get_staged_deletions(repo.path()), std::vector<std::string>{"del.txt"});
  repo.git({"reset", "-q"});
  EXPECT_FALSE(*cli.has_staged_changes(repo.path()));
  auto bad = cli.has_staged_changes(tmp.path());
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, GitCliError::Kind::CommandFailed);
  EXPECT_FALSE(bad.error().message.empty());
}

TEST_F(StatusAndDiff, RepositoryWithoutCommitsFailsToLoadHead) {
  test::GitRepo empty(tmp / "empty");
  empty.write("a", "a");
  auto r = cli.diff_status(empty.path(), "0000000000000000000000000000000000000000", {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, GitCliError::Kind::CommandFailed);
}

}  // namespace
}  // namespace zq::git
