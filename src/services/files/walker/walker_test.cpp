/*
 * Builds small trees in a temporary directory and checks which entries a Walker reports, and in
 * what order. The walk() helper drains the iterator into relative paths that are compared with a
 * literal list. The fixture supplies fresh directories for the tree and for HOME, so the machine's
 * own git settings don't affect the results. Tests that need error results or entry kinds drive
 * next() by hand.
 */
#include "services/files/walker/walker.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::services::walker {
namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& content = "x") {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << content;
}

void git_init(const fs::path& dir) {
  fs::create_directories(dir);
  test::run_git(dir, {"init", "-q"});
}

// The relative paths of everything below the root, in walk order.
std::vector<std::string> walk(const fs::path& root, WalkOptions options = {}) {
  std::vector<std::string> out;
  Walker w({root}, std::move(options));
  while (auto item = w.next()) {
    // The streamed message is evaluated just when the expectation fails, so error() isn't called
    // on an item that holds a value.
    EXPECT_TRUE(item->has_value()) << item->error().message;
    // Depth 0 is the root itself and is left out of the list.
    if (*item && (*item)->depth > 0) out.push_back((*item)->relative);
  }
  return out;
}

using Paths = std::vector<std::string>;

class WalkerTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  // Declared before the two variables because their initialisers call home.path().
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().c_str()};
  test::ScopedEnv xdg_env{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
};

TEST_F(WalkerTest, DepthFirstInByteOrderWithHiddenSwitch) {
  write(dir / "b.txt");
  write(dir / "A" / "x.txt");
  write(dir / ".hidden" / "h.txt");
  write(dir / "a.txt");
  // Byte order puts 'A' (0x41) before 'a' (0x61), and '.' (0x2E) before both, hence .hidden leads
  // the second list.
  EXPECT_EQ(walk(dir.path()), (Paths{"A", "A/x.txt", "a.txt", "b.txt"}));
  EXPECT_EQ(walk(dir.path(), {.skip_hidden = false}),
            (Paths{".hidden", ".hidden/h.txt", "A", "A/x.txt", "a.txt", "b.txt"}));
}

TEST_F(WalkerTest, GitRulesApplyOnlyInsideARepository) {
  write(dir / ".gitignore", "*.log\n");
  write(dir / ".ignore", "secret/\n");
  write(dir / "a.log");
  write(dir / "secret" / "s.txt");
  write(dir / "keep.txt");
  // Without a repository .gitignore has no effect, so a.log stays, while .ignore already hides
  // secret.
  EXPECT_EQ(walk(dir.path()), (Paths{"a.log", "keep.txt"}));

  git_init(dir.path());
  EXPECT_EQ(walk(dir.path()), (Paths{"keep.txt"}));
  // Turning git rules off brings a.log back, but .ignore still applies.
  EXPECT_EQ(walk(dir.path(), {.git_ignore = false}), (Paths{"a.log", "keep.txt"}));
}

TEST_F(WalkerTest, NestedFilesExcludeGlobalAndNegation) {
  git_init(dir.path());
  write(dir / ".git" / "info" / "exclude", "*.tmp\n");
  write(home / ".config" / "git" / "ignore", "*.bak\n");
  write(dir / ".gitignore", "*.gen\n");
  // The nested file re-includes keep.gen against the root's *.gen, and its local/ rule reaches
  // just below sub, so the top-level local directory survives.
  write(dir / "sub" / ".gitignore", "!keep.gen\nlocal/\n");
  write(dir / "a.tmp");
  write(dir / "a.bak");
  write(dir / "a.gen");
  write(dir / "sub" / "keep.gen");
  write(dir / "sub" / "drop.gen");
  write(dir / "sub" / "local" / "x.txt");
  write(dir / "local" / "y.txt");
  EXPECT_EQ(walk(dir.path()), (Paths{"local", "local/y.txt", "sub", "sub/keep.gen"}));
}

TEST_F(WalkerTest, GlobalExcludesFileFromGitConfig) {
  git_init(dir.path());
  // The mixed-case key, the quotes, the tilde and the preceding [user] section each have to be
  // handled to find the file.
  write(home / ".gitconfig", "[user]\n  name = x\n[core]\n\texcludesFile = \"~/my-ignores\"\n");
  write(home / "my-ignores", "*.swp\n");
  write(dir / "a.swp");
  write(dir / "b.txt");
  EXPECT_EQ(walk(dir.path()), (Paths{"b.txt"}));
}

TEST_F(WalkerTest, IgnoreFilesAboveTheRootCount) {
  git_init(dir.path());
  // sub/skipped/ is relative to the directory holding the .gitignore, not to the walk's root,
  // which is sub itself.
  write(dir / ".gitignore", "*.log\nsub/skipped/\n");
  write(dir / "sub" / "a.log");
  write(dir / "sub" / "skipped" / "x.txt");
  write(dir / "sub" / "b.txt");
  EXPECT_EQ(walk(dir / "sub"), (Paths{"b.txt"}));
}

TEST_F(WalkerTest, NestedRepositoryIsRuledByItsOwnFiles) {
  git_init(dir.path());
  write(dir / ".gitignore", "*.log\n");
  git_init(dir / "inner");
  write(dir / "inner" / "a.log");
  // The outer *.log rule stops at inner because that directory has its own .git.
  EXPECT_EQ(walk(dir.path(), {.skip_hidden = true}), (Paths{"inner", "inner/a.log"}));
}

TEST_F(WalkerTest, DepthLimitFilterAndLinks) {
  write(dir / "a" / "b" / "c" / "deep.txt");
  write(dir / "skip" / "inside.txt");
  write(dir / "target.txt");
  fs::create_directory_symlink(dir / "a", dir / "link");
  // At a limit of 2, a/b is listed but a/b/c is not; link is reported without being descended
  // into.
  EXPECT_EQ(walk(dir.path(), {.max_depth = 2}), (Paths{"a", "a/b", "link", "skip", "skip/inside.txt", "target.txt"}));
  // Rejecting a directory prunes its subtree: inside.txt passes this predicate but must not
  // appear.
  const auto no_skip = [](const WalkEntry& e) { return e.name != "skip"; };
  EXPECT_EQ(walk(dir.path(), {.filter = no_skip}),
            (Paths{"a", "a/b", "a/b/c", "a/b/c/deep.txt", "link", "target.txt"}));

  Walker w({dir / "link"}, {});
  auto root = w.next();
  ASSERT_TRUE(root && *root);
  EXPECT_EQ((*root)->kind, EntryKind::directory);  // a root's link is followed
  Walker below({dir.path()}, {.max_depth = 1});
  std::map<std::string, EntryKind> kinds;
  while (auto item = below.next()) kinds[(*item)->relative] = (*item)->kind;
  EXPECT_EQ(kinds["link"], EntryKind::symlink);
  EXPECT_EQ(kinds["target.txt"], EntryKind::file);
}

TEST_F(WalkerTest, MissingRootAndUnreadableDirectoryAreErrors) {
  Walker missing({dir / "nope", dir.path()}, {});
  auto first = missing.next();
  ASSERT_TRUE(first);
  ASSERT_FALSE(first->has_value());
  EXPECT_EQ(first->error().path, dir / "nope");
  auto second = missing.next();  // the next root still walks
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->path, dir.path());

  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  write(dir / "locked" / "x.txt");
  fs::permissions(dir / "locked", fs::perms::none);
  bool saw_error = false;
  Walker w({dir.path()}, {});
  while (auto item = w.next()) saw_error |= !item->has_value();
  // Restored before cleanup, since a directory without permissions can't be emptied by its owner.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  EXPECT_TRUE(saw_error);
}

}  // namespace
}  // namespace zq::services::walker
