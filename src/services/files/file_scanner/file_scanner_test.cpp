/*
 * Runs discover_files on small trees built in a temporary directory and compares the relative
 * paths it returns, in order. The cases cover bad roots, size limits, extension matching, excluded
 * and ignored names, sort order and symbolic links. HOME and XDG_CONFIG_HOME point into another
 * temporary directory, so a personal git ignore file cannot change what is found.
 */
#include "services/files/file_scanner/file_scanner.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"
#include "utils/json/record.h"

namespace zq::services::file_scanner {
namespace {

namespace fs = std::filesystem;

// The default is one byte because the scanner skips empty files.
void write(const fs::path& file, std::size_t size = 1) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << std::string(size, 'x');
}

std::vector<std::string> rel_paths(const std::vector<ScannedFile>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.rel_path);
  return out;
}

using Paths = std::vector<std::string>;

class DiscoverFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::TempDir home;
  test::ScopedEnv home_env{"HOME", home.path().c_str()};
  test::ScopedEnv xdg_env{"XDG_CONFIG_HOME", (home.path() / ".config").c_str()};
};

TEST_F(DiscoverFilesTest, RootThatIsNoDirectoryFails) {
  write(dir / "file.rs");
  // One root exists but is a plain file, the other does not exist; both give the same message.
  for (const auto& root : {dir / "file.rs", dir / "missing"}) {
    auto r = discover_files(root);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "workspace directory does not exist: " + root.string());
  }
}

TEST_F(DiscoverFilesTest, SizeLimitsAndRecordFields) {
  write(dir / "empty.rs", 0);
  // One byte above the default limit of 1048576 and therefore dropped, while a file of exactly the
  // limit is kept.
  write(dir / "big.rs", 1048577);
  write(dir / "exact.rs", 1048576);
  write(dir / "small.rs", 10);
  auto r = discover_files(dir.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(rel_paths(*r), (Paths{"exact.rs", "small.rs"}));
  const auto& small = (*r)[1];
  EXPECT_EQ(small.abs_path, (dir / "small.rs").string());
  EXPECT_EQ(small.size, 10u);
  // The file clock may count from another epoch than Unix time, so the value is converted to the
  // system clock before it is compared.
  const auto mtime = fs::last_write_time(dir / "small.rs");
  const auto expected_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::file_clock::to_sys(mtime).time_since_epoch()).count();
  EXPECT_EQ(small.mtime_ms, expected_ms);
  // Fixes the field names and their order in the JSON form.
  EXPECT_EQ(utils::json::to_json(small), R"({"rel_path":"small.rs","abs_path":")" + small.abs_path +
                                            R"(","size":10,"mtime_ms":)" + std::to_string(expected_ms) + "}");

  auto tight = discover_files(dir.path(), 10);
  ASSERT_TRUE(tight);
  EXPECT_EQ(rel_paths(*tight), (Paths{"small.rs"}));
}

TEST_F(DiscoverFilesTest, ExtensionsAreMatchedInLowerCase) {
  // Found because the file's extension is lower-cased. "Dockerfile" has no dot and the only dot of
  // ".bashrc" leads, so neither has an extension; "weird" is not a default.
  write(dir / "src" / "Main.RS");
  write(dir / "Dockerfile");
  write(dir / "app.dockerfile");
  write(dir / ".bashrc");
  write(dir / "notes.weird");
  auto r = discover_files(dir.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(rel_paths(*r), (Paths{"app.dockerfile", "src/Main.RS"}));

  // Given extensions are not lower-cased, so "RS" cannot equal the "rs" taken from "Main.RS".
  const std::vector<std::string> capitals{"RS"};
  EXPECT_EQ(rel_paths(*discover_files(dir.path(), {}, capitals)), Paths{});
  const std::vector<std::string> own{"weird"};
  EXPECT_EQ(rel_paths(*discover_files(dir.path(), {}, own)), (Paths{"notes.weird"}));
  const std::vector<std::string> none{};
  EXPECT_EQ(discover_files(dir.path(), {}, none)->size(), 2u);  // empty means the defaults
}

TEST_F(DiscoverFilesTest, LeadingDotsOfGivenExtensionsAreDropped) {
  write(dir / "a.rs");
  write(dir / "b.py");
  write(dir / "c.go");
  // Both entries lose all their leading dots. "c.go" is left out because a given list replaces the
  // defaults instead of adding to them.
  const std::vector<std::string> dotted{".rs", "..py"};
  EXPECT_EQ(rel_paths(*discover_files(dir.path(), {}, dotted)), (Paths{"a.rs", "b.py"}));
}

TEST_F(DiscoverFilesTest, ExcludedDirectoriesIgnoredFilesAndExtraNames) {
  write(dir / "node_modules" / "x.js");
  write(dir / "pkg" / "target" / "y.rs");
  write(dir / "deep" / ".venv" / "lib.py");
  write(dir / ".github" / "workflows" / "ci.yml");
  write(dir / "gen.rs");
  write(dir / "src" / "gen.rs");
  write(dir / "src" / "lib.rs");
  write(dir / "ignored.rs");
  write(dir / ".gitignore");
  // Opening the stream truncates the file, so the single byte written above is replaced by the
  // rule.
  std::ofstream(dir / ".gitignore") << "ignored.rs\n";
  test::run_git(dir.path(), {"init", "-q"});

  // An extra name also matches files, so both "gen.rs" files vanish, at the root and below "src".
  // The workflow file stays because hidden directories are walked unless their name is excluded.
  const std::vector<std::string> extra{"gen.rs"};
  auto r = discover_files(dir.path(), {}, {}, extra);
  ASSERT_TRUE(r);
  EXPECT_EQ(rel_paths(*r), (Paths{".github/workflows/ci.yml", "src/lib.rs"}));
}

TEST_F(DiscoverFilesTest, ByteOrderAndLinks) {
  write(dir / "a" / "b.rs");
  write(dir / "a_b.rs");
  write(dir / "B.rs");
  write(dir / "a.rs");
  write(dir / "outside" / "real.txt", 5);
  fs::create_symlink(dir / "outside" / "real.txt", dir / "link.txt");
  // The link's name ends in a wanted extension, so the name alone would not keep it out of the
  // list.
  fs::create_directory_symlink(dir / "a", dir / "dirlink.rs");
  auto r = discover_files(dir.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(rel_paths(*r), (Paths{"B.rs", "a.rs", "a/b.rs", "a_b.rs", "link.txt", "outside/real.txt"}));
  // Entry 4 is "link.txt"; its size is that of the five-byte target.
  EXPECT_EQ((*r)[4].size, 5u);
}

}  // namespace
}  // namespace zq::services::file_scanner
