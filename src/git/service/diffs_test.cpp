#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

namespace fs = std::filesystem;
using Kind = GitServiceError::Kind;
using utils::Diff;
using utils::DiffChangeKind;

class WorktreeDiffs : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("text.txt", "one\ntwo\n");
    repo.write("script.sh", "echo hi\n");
    repo.write("big.txt", std::string(3'000'000, 'x'));
    repo.write("bin.dat", std::string("\0\1\2", 3));
    repo.write("move-me.txt", "a body long enough\nfor rename detection\nto pair it\n");
    base = *Commit::parse(repo.commit_all("base"));
  }
  std::vector<Diff> diffs(std::optional<std::vector<std::string>> filter = std::nullopt) {
    auto r = svc.get_diffs(WorktreeDiffTarget{repo.path(), base}, filter);
    EXPECT_TRUE(r) << r.error().to_string();
    return r.value_or(std::vector<Diff>{});
  }
  static const Diff& by_path(const std::vector<Diff>& v, std::string_view p) {
    auto it = std::ranges::find_if(v, [&](const Diff& d) { return diff_path(d) == p; });
    if (it == v.end()) throw std::runtime_error("no diff for " + std::string(p));
    return *it;
  }

  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  Commit base;
  GitService svc;
};

TEST_F(WorktreeDiffs, KindsContentsAndCounts) {
  repo.write("new.txt", "a\nb\nc");
  repo.write("text.txt", "one\n2\nthree\n");
  fs::permissions(repo.path() / "script.sh", fs::perms::owner_exec, fs::perm_options::add);
  repo.write("big.txt", std::string(3'000'000, 'y'));
  repo.write("bin.dat", std::string("\0\3", 2));
  repo.git({"mv", "move-me.txt", "moved.txt"});
  auto d = diffs();
  ASSERT_EQ(d.size(), 6u);

  const Diff& added = by_path(d, "new.txt");
  EXPECT_EQ(added.change, DiffChangeKind::added);
  EXPECT_EQ(added.oldPath, std::nullopt);
  EXPECT_EQ(added.newContent, "a\nb\nc");
  EXPECT_EQ(added.additions, 3u);
  EXPECT_EQ(added.deletions, 0u);

  const Diff& text = by_path(d, "text.txt");
  EXPECT_EQ(text.change, DiffChangeKind::modified);
  EXPECT_EQ(text.oldContent, "one\ntwo\n");
  EXPECT_EQ(text.additions, 2u);
  EXPECT_EQ(text.deletions, 1u);

  const Diff& mode = by_path(d, "script.sh");
  EXPECT_EQ(mode.change, DiffChangeKind::permissionChange);
  EXPECT_EQ(mode.additions, 0u);
  EXPECT_EQ(mode.deletions, 0u);

  const Diff& big = by_path(d, "big.txt");
  EXPECT_TRUE(big.contentOmitted);
  EXPECT_EQ(big.oldContent, std::nullopt);
  EXPECT_EQ(big.newContent, std::nullopt);
  EXPECT_EQ(big.additions, std::nullopt);
  EXPECT_EQ(big.oldPath, "big.txt");

  const Diff& bin = by_path(d, "bin.dat");
  EXPECT_FALSE(bin.contentOmitted);
  EXPECT_EQ(bin.newContent, std::nullopt);
  EXPECT_EQ(bin.additions, std::nullopt);

  const Diff& moved = by_path(d, "moved.txt");
  EXPECT_EQ(moved.change, DiffChangeKind::renamed);
  EXPECT_EQ(moved.oldPath, "move-me.txt");
  EXPECT_EQ(moved.repoId, std::nullopt);

  auto filtered = diffs(std::vector<std::string>{"new.txt"});
  ASSERT_EQ(filtered.size(), 1u);
}

TEST_F(WorktreeDiffs, DeletionIsFiledUnderItsOldPath) {
  repo.remove("text.txt");
  auto d = diffs();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].change, DiffChangeKind::deleted);
  EXPECT_EQ(diff_path(d[0]), "text.txt");
  EXPECT_EQ(d[0].deletions, 2u);
}

TEST_F(WorktreeDiffs, SymbolicLinksShowTheirLinkTextNeverTheTarget) {
  test::TempDir outside;
  { std::ofstream(outside / "secret.txt") << "TOP SECRET\n"; }
  fs::create_symlink(outside / "secret.txt", repo.path() / "link");
  fs::create_directory(outside / "dir");
  { std::ofstream(outside / "dir/inner.txt") << "ALSO SECRET\n"; }
  fs::create_directory_symlink(outside / "dir", repo.path() / "linkdir");
  auto d = diffs();
  ASSERT_EQ(d.size(), 2u);
  for (const auto& diff : d) {
    ASSERT_TRUE(diff.newContent) << diff_path(diff);
    EXPECT_EQ(diff.newContent->find("SECRET"), std::string::npos);
  }
  EXPECT_EQ(by_path(d, "link").newContent, (outside / "secret.txt").string());
}

TEST_F(WorktreeDiffs, UnknownBaseCommitIsAGitError) {
  auto r = svc.get_diffs(WorktreeDiffTarget{repo.path(), *Commit::parse(std::string(40, '1'))}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, Kind::Git);
}

class CommitDiffs : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.write("a.txt", "a\n");
    repo.write("gone.txt", "x\ny\n");
    root = repo.commit_all("root");
    repo.git({"checkout", "-q", "-b", "task"});
    repo.write("a.txt", "a\nb\n");
    repo.remove("gone.txt");
    repo.write("new.txt", "n\n");
    tip = repo.commit_all("task");
  }
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  std::string root, tip;
  GitService svc;
};

TEST_F(CommitDiffs, BranchAgainstBaseAndCommitAgainstParentAgree) {
  auto branch = svc.get_diffs(BranchDiffTarget{repo.path(), "task", "main"}, std::nullopt);
  auto merged = svc.get_diffs(MergedCommitDiffTarget{repo.path(), tip}, std::nullopt);
  ASSERT_TRUE(branch);
  ASSERT_TRUE(merged);
  for (const auto* list : {&*branch, &*merged}) {
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].change, DiffChangeKind::modified);
    EXPECT_EQ((*list)[0].newContent, "a\nb\n");
    EXPECT_EQ((*list)[0].additions, 1u);
    EXPECT_EQ((*list)[1].change, DiffChangeKind::deleted);
    EXPECT_EQ((*list)[1].newPath, std::nullopt);
    EXPECT_EQ((*list)[1].deletions, 2u);
    EXPECT_EQ((*list)[2].change, DiffChangeKind::added);
  }
  auto filtered = svc.get_diffs(BranchDiffTarget{repo.path(), "task", "main"}, std::vector<std::string>{"a.txt"});
  EXPECT_EQ(filtered->size(), 1u);
}

TEST_F(CommitDiffs, MergedCommitErrors) {
  EXPECT_EQ(svc.get_diffs(MergedCommitDiffTarget{repo.path(), root}, std::nullopt).error().to_string(),
            "Invalid repository: Commit has no parent; cannot diff a squash merge without a baseline");
  EXPECT_EQ(svc.get_diffs(MergedCommitDiffTarget{repo.path(), "xyz"}, std::nullopt).error().to_string(),
            "Invalid repository: Invalid commit SHA: xyz");
  EXPECT_EQ(svc.get_diffs(BranchDiffTarget{repo.path(), "task", "nope"}, std::nullopt).error().kind,
            Kind::BranchNotFound);
}

TEST_F(CommitDiffs, BaseCommitAndSubjectsSinceBase) {
  EXPECT_EQ(svc.get_base_commit(repo.path(), "task", "main")->to_string(), root);
  for (int i = 1; i <= 24; ++i) {
    std::string date = "2030-01-01T00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00Z";
    test::run_git(repo.path(), {"commit", "-q", "--allow-empty", "-m", "  subject " + std::to_string(i) + "\n\nbody"},
                  {{"GIT_COMMITTER_DATE", date}});
  }
  auto subjects = svc.get_commit_subjects_since_base(repo.path(), "main", "task", 20);
  ASSERT_TRUE(subjects);
  ASSERT_EQ(subjects->size(), 20u);
  EXPECT_EQ(subjects->front(), "subject 24");
  EXPECT_EQ(subjects->back(), "subject 5");
}

}  // namespace
}  // namespace zq::git
