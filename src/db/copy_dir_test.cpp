/*
 * Builds small trees in a temporary directory, copies them and checks the contents, permissions,
 * links and errors that result.
 */
#include "db/copy_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::db {
namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(CopyDirAllTest, CopiesNestedTreesAndReplacesExistingFiles) {
  test::TempDir dir;
  const auto src = dir / "src";
  fs::create_directories(src / "a" / "b");
  // An empty directory has no file to bring it along, so it must be created for its own sake.
  fs::create_directories(src / "empty");
  std::ofstream(src / "top.txt") << "top";
  std::ofstream(src / "a" / "b" / "deep.txt") << "deep";
  // Owner-only access is set explicitly so that the check on the copy does not depend on the
  // umask.
  fs::permissions(src / "top.txt", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(src / "top.txt", src / "link.txt");
  fs::create_directories(dir / "dst");
  // The target already exists with a file of the same name, which must be replaced, not kept or
  // reported as an error.
  std::ofstream(dir / "dst" / "top.txt") << "old contents";

  ASSERT_TRUE(copy_dir_all(src, dir / "dst"));
  EXPECT_EQ(file_text(dir / "dst" / "top.txt"), "top");
  EXPECT_EQ(file_text(dir / "dst" / "a" / "b" / "deep.txt"), "deep");
  EXPECT_TRUE(fs::is_directory(dir / "dst" / "empty"));
  EXPECT_EQ(fs::status(dir / "dst" / "top.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::is_symlink(dir / "dst" / "link.txt"));
  EXPECT_EQ(file_text(dir / "dst" / "link.txt"), "top");
}

TEST(CopyDirAllTest, LinkToADirectoryFailsTheCopy) {
  test::TempDir dir;
  fs::create_directories(dir / "src");
  fs::create_directories(dir / "elsewhere");
  // The link's target is a valid directory, so the failure comes from the link itself.
  fs::create_directory_symlink(dir / "elsewhere", dir / "src" / "linked");
  EXPECT_FALSE(copy_dir_all(dir / "src", dir / "dst"));
  EXPECT_FALSE(copy_dir_all(dir / "missing", dir / "dst2"));
  EXPECT_TRUE(fs::is_directory(dir / "dst2"));  // made before the listing failed
}

}  // namespace
}  // namespace zq::db
