/*
 * Runs the replacement and the dated copy on real files in a temporary directory. Besides the
 * content, the tests look at what is easily lost: permission bits, the link itself, and leftovers
 * beside the file.
 */
#include "utils/fs/file_replace.h"


#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace zq::utils {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(ReplaceFile, ReplacesWholeOwnerOnlyAndLeavesNothingBeside) {
  test::TempDir dir;
  const auto file = dir / "profiles.json";
  std::ofstream(file) << "old content that is longer";
  ASSERT_TRUE(replace_file(file, "{}"));
  EXPECT_EQ(slurp(file), "{}");
  EXPECT_EQ(test::file_mode(file), 0600u);
  // A single entry means the temporary file is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // With the suffix added to the full name, the temporary name would be too long to create, so
  // this passes only because the name is cut.
  const auto longest = dir / std::string(255, 'n');  // as long as a name may be
  ASSERT_TRUE(replace_file(longest, "x"));
  EXPECT_EQ(slurp(longest), "x");

  // The parent directory is not made on demand, so creating the temporary file already fails.
  auto missing = replace_file(dir / "gone" / "models.json", "{}");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), std::errc::no_such_file_or_directory);
  EXPECT_EQ(std::string(missing.error().what()), "cannot create a file beside " + (dir / "gone" / "models.json").string() +
                                 ": No such file or directory");
}

TEST(ReplaceFile, CanKeepTheModeAndWriteThroughALink) {
  test::TempDir dir;
  const auto target = dir / "real" / "settings.json";
  fs::create_directories(target.parent_path());
  std::ofstream(target) << "old";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto link = dir / "settings.json";
  // The target is relative to the link's directory, not to the working directory of the test.
  fs::create_symlink("real/settings.json", link);

  ASSERT_TRUE(replace_file(link, "new", {.keep_mode = true, .follow_symlinks = true}));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(slurp(target), "new");
  // 0640 is the mode set above; without `keep_mode` it would be 0600.
  EXPECT_EQ(test::file_mode(target), 0640u);

  // A new file behind a dangling link is created owner-only.
  fs::create_symlink("real/new.json", dir / "new.json");
  ASSERT_TRUE(replace_file(dir / "new.json", "{}", {.keep_mode = true, .follow_symlinks = true}));
  EXPECT_EQ(slurp(dir / "real" / "new.json"), "{}");
  // There is no old file to take a mode from, so the default stays even with `keep_mode`.
  EXPECT_EQ(test::file_mode(dir / "real" / "new.json"), 0600u);
}

TEST(KeepCopy, EachCopyGetsItsOwnOwnerOnlyFile) {
  test::TempDir dir;
  // Never created: `keep_copy` uses the path only for the directory and the name.
  const auto file = dir / "models.json";
  auto first = keep_copy(file, "one");
  // Within the same second this copy gets the "-1" name; otherwise the stamps differ.
  auto second = keep_copy(file, "two");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_TRUE(first->filename().string().starts_with("models.json.bak-"));
  EXPECT_EQ(slurp(*first), "one");
  EXPECT_EQ(slurp(*second), "two");
  EXPECT_EQ(test::file_mode(*second), 0600u);
}

}  // namespace
}  // namespace zq::utils
