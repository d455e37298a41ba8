/*
 * Runs the planner and the filter on real git worktrees in temporary directories. planner_tree
 * builds the tree, planned runs build_gitignore_set and collect_watch_directories on it and
 * renders each target as text, and the tests compare that text, or the answers of
 * should_watch_path, with expected values.
 */
#include "services/files/filesystem_watcher/watch_planner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/files/filesystem_watcher/watch_filter.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::services::filesystem_watcher {
namespace {

namespace fs = std::filesystem;

// A linked worktree, as workspaces have, holding the given directories and
// files ("a/b/" is a directory).
fs::path planner_tree(const test::TempDir& tmp, const std::vector<std::string>& entries) {
  // should_watch_path canonicalizes paths before comparing them with the root, so a temporary
  // directory reached through a link would make everything look outside the tree.
  const fs::path base = canonicalize_or_keep(tmp.path());
  test::GitRepo main(base / "main");
  main.write("init.txt", "x\n");
  main.commit_all("init");
  const fs::path root = base / "repo";
  // In a linked worktree ".git" is a file. In a plain repository it is a directory, which is
  // always skipped, so the root could never be planned as "R .".
  main.git({"worktree", "add", "-q", "-b", "ws", root.string()});
  const test::GitRepo repo = test::GitRepo::at(root);
  for (const auto& e : entries) {
    if (e.ends_with('/')) fs::create_directories(root / e);
    else repo.write(e, "x\n");
  }
  return root;
}

// Each target becomes "R " or "N " for its mode plus the path relative to the root, as in "N src",
// with "." for the root itself.
std::vector<std::string> planned(const fs::path& root) {
  auto matcher = build_gitignore_set(root);
  EXPECT_TRUE(matcher);
  std::vector<std::string> out;
  for (const auto& t : collect_watch_directories(root, *matcher)) {
    const auto rel = t.path == root ? std::string(".") : t.path.lexically_relative(root).string();
    out.push_back((t.mode == RecursiveMode::recursive ? "R " : "N ") + rel);
  }
  return out;
}

struct PlanCase {
  const char* name;
  std::vector<std::string> entries;
  std::vector<std::string> plan;
};

// In the third case src/target is ignored, so src and the root get non-recursive watches and
// src/lib and src/main a recursive one each; build and src/target get none.
TEST(WatchPlanner, OneRecursiveWatchPerSubtreeFreeOfSkippedAndIgnoredDirectories) {
  const std::vector<PlanCase> cases = {
      {"clean tree", {"a/b/c/", "a/f.txt", "d/"}, {"R ."}},
      {"node_modules at the top",
       {"node_modules/pkg/lib/", "src/a/", "docs/", "README.md"},
       {"N .", "R docs", "R src"}},
      {"ignored build directories at two depths",
       {".gitignore", "build/out/", "src/lib/", "src/target/x/", "src/main/"},
       {"N .", "N src", "R src/lib", "R src/main"}},
      {"skipped names anywhere", {"a/b/.idea/", "a/c/", "e/"}, {"N .", "N a", "N a/b", "R a/c", "R e"}},
  };
  for (const auto& c : cases) {
    test::TempDir tmp;
    const fs::path root = planner_tree(tmp, c.entries);
    // planner_tree gave the file the text "x"; the patterns the case relies on replace it here,
    // before planning.
    if (fs::exists(root / ".gitignore")) test::GitRepo::at(root).write(".gitignore", "build/\ntarget/\n");
    EXPECT_EQ(planned(root), c.plan) << c.name;
  }
}

// The pattern "wt/" is in the outer tree's .gitignore, while matching is relative to the root
// given to the planner, here wt itself.
TEST(WatchPlanner, TheRootIsWatchedEvenWhenItsOwnNameIsIgnored) {
  test::TempDir tmp;
  const fs::path outer = planner_tree(tmp, {"wt/src/"});
  test::GitRepo::at(outer).write(".gitignore", "wt/\n");
  EXPECT_EQ(planned(outer / "wt"), std::vector<std::string>{"R ."});
}

TEST(WatchFilter, PathsAreJudgedByTheTreesRulesRelativeToTheRoot) {
  test::TempDir tmp;
  const fs::path root = planner_tree(tmp, {"src/deep/", "keep.log", "node_modules/"});
  const test::GitRepo repo = test::GitRepo::at(root);
  // The order counts: "!keep.log" comes after "*.log" and so wins for keep.log.
  repo.write(".gitignore", "*.log\n!keep.log\nbuild/\ntmp.d/\ngen/\n");
  repo.write("src/deep/.gitignore", "/anchored.txt\n");  // taken relative to the watch root
  auto matcher = build_gitignore_set(root);
  ASSERT_TRUE(matcher);
  const struct {
    fs::path path;
    bool relevant;
  } cases[] = {
      {root / "src/a.rs", true},
      {root / "debug.log", false},
      {root / "keep.log", true},                 // negated
      {root / "build", false},                   // gone, no extension: a directory
      {root / "src/build", false},
      {root / "tmp.d", true},                    // gone, with an extension: a file, so "tmp.d/" does not apply
      {root / "gen/a.txt", false},               // a parent decides
      {root / "node_modules", true},             // the name alone is not skipped
      {root / "node_modules/a.js", false},
      {root / "src/.git/config", false},
      {root / ".git/HEAD", false},
      {root / "anchored.txt", false},
      {root / "src/deep/anchored.txt", true},
      {root, true},
      {tmp.path() / "elsewhere.log", true},      // outside the tree
  };
  for (const auto& c : cases) EXPECT_EQ(should_watch_path(c.path, *matcher, root), c.relevant) << c.path;
}

}  // namespace
}  // namespace zq::services::filesystem_watcher
