/*
 * Runs pattern walks over a real temporary git repository whose ignore files cover most of the
 * wanted files. This shows that the walk looks past those rules, yet stays out of ".git" and does
 * not follow links. A helper collects relative paths in walk order, so the expected lists are
 * compared in order too.
 */
#include "services/files/walker/pattern_walk.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::services::walker {
namespace {

namespace fs = std::filesystem;

void put_file(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}

// Relative paths of the files `pattern` names below `root`; errors fail the test.
std::vector<std::string> matching(const fs::path& root, std::string_view pattern) {
  // A failed creation is recorded as a test failure, then returns an empty list, since the loop
  // below could not dereference the missing walk.
  auto walk = PatternWalk::create(root, pattern);
  EXPECT_TRUE(walk) << walk.error();
  std::vector<std::string> out;
  if (!walk) return out;
  while (auto item = walk->next()) {
    EXPECT_TRUE(item->has_value()) << item->error().message;
    if (*item) out.push_back((*item)->relative);
  }
  return out;
}

using Files = std::vector<std::string>;

class PatternWalkTest : public ::testing::Test {
 protected:
  PatternWalkTest() {
    test::run_git(dir.path(), {"init", "-q"});
    // These rules would hide the ".env" files and all of "config" from a walk with default
    // options.
    std::ofstream(dir / ".gitignore") << ".env*\nconfig/\n";
    std::ofstream(dir / ".ignore") << "*.local\n";
    for (const char* f : {".env", ".env.local", "config/dev.json", "config/deep/x.json", "src/.env", "src/a.txt",
                          "node_modules/pkg/.env"})
      put_file(dir / f);
  }
  test::TempDir dir;
};

TEST_F(PatternWalkTest, FilesMatchedEvenHiddenOrIgnoredButNeverInsideGitOrThroughLinks) {
  put_file(dir / ".git" / "x.env");
  fs::create_symlink(dir / ".env", dir / "linked.env");
  fs::create_directory_symlink(dir / "config", dir / "linked-config");
  // The order is the byte order of names at each level, so "node_modules" comes before "src".
  EXPECT_EQ(matching(dir.path(), ".env*"), (Files{".env", ".env.local", "node_modules/pkg/.env", "src/.env"}));
  EXPECT_EQ(matching(dir.path(), "*.env"), (Files{".env", "node_modules/pkg/.env", "src/.env"}))
      << "neither .git nor a link counts";
  EXPECT_EQ(matching(dir.path(), "config/**"), (Files{"config/deep/x.json", "config/dev.json"}));
  EXPECT_EQ(matching(dir.path(), "/.env"), Files{".env"});
  EXPECT_EQ(matching(dir.path(), "config/"), Files{}) << "a directory-only pattern names no file";
  // A negated pattern yields whitelist, not ignore, and so selects nothing.
  EXPECT_EQ(matching(dir.path(), "!.env"), Files{});
}

TEST_F(PatternWalkTest, MalformedPatternIsRefusedAndUnneededDirectoriesAreNotRead) {
  auto bad = PatternWalk::create(dir.path(), "config/[ab");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "unclosed character class; missing ']'");

  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  fs::permissions(dir / "src", fs::perms::none);
  // Trying to list the unreadable "src" would yield an error item and fail inside the helper, so
  // passing shows the directory was pruned.
  EXPECT_EQ(matching(dir.path(), "config/*.json"), Files{"config/dev.json"});
  fs::permissions(dir / "src", fs::perms::owner_all);
}

}  // namespace
}  // namespace zq::services::walker
