/*
 * Checks collect_skill_files against real trees in a temporary directory: what it filters and in
 * which order it lists, how it treats links, and how an empty root differs from a missing one.
 */
#include "services/skills/skills/skill_files.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace zq::services::skills {
namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, so a test can name a nested file in one call.
void write_skill_file(const fs::path& file, std::string_view text = "text") {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

std::vector<std::string> listed_paths(const std::vector<SkillFileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path);
  return out;
}

TEST(SkillFiles, TextFilesAreListedInPathOrderWithoutSkippedFoldersNamesAndTypes) {
  test::TempDir dir;
  const auto root = dir / "skill";
  // Each kept file holds its own relative path, so the content check below can tell that path and
  // text belong together.
  for (const char* kept : {"zelqo.plugin.json", "README", ".env", ".gitignore", "package.json", "src/index.ts",
                           "Dist/out.js", "a.txt", "a/b.txt", "sub/deep/x.py"})
    write_skill_file(root / kept, kept);
  // logo.PNG shows that extensions are compared in lower case, archive.tar.gz that only the last
  // one counts.
  for (const char* skipped : {"node_modules/x.js", "sub/node_modules/y.js", "sub/deep/.git/config", "dist/skip.js",
                              "sub/.next/n.js", "sub/__pycache__/c.py", ".turbo/t", "package-lock.json",
                              "sub/yarn.lock", "pnpm-lock.yaml", "logo.PNG", "sub/font.woff2", "archive.tar.gz"})
    write_skill_file(root / skipped);
  write_skill_file(root / "binary.txt", "\xff\xfe not utf-8");

  auto files = collect_skill_files(root);
  ASSERT_TRUE(files) << files.error().message();
  // Byte order puts Dist and README before the lower-case names, and a.txt before a/b.txt because
  // a dot (0x2E) sorts below a slash (0x2F).
  EXPECT_EQ(listed_paths(*files),
            (std::vector<std::string>{".env", ".gitignore", "Dist/out.js", "README", "a.txt", "a/b.txt", "package.json",
                                      "src/index.ts", "sub/deep/x.py", "zelqo.plugin.json"}));
  EXPECT_EQ(files->front().content, ".env");
}

TEST(SkillFiles, LinksAreFollowedOnlyInsideAndEachDirectoryIsEnteredOnce) {
  test::TempDir dir;
  const auto root = dir / "skill";
  write_skill_file(root / "a.txt");
  write_skill_file(dir / "home/.ssh/id_ed25519", "private key");
  fs::create_symlink(root, root / "loop");                       // a cycle back to the root
  fs::create_symlink(dir / "home/.ssh", root / "keys");           // a directory outside
  fs::create_symlink(dir / "home/.ssh/id_ed25519", root / "key");  // a file outside
  fs::create_symlink(root / "a.txt", root / "alias.txt");         // a file inside
  fs::create_symlink(dir / "gone", root / "broken");

  auto files = collect_skill_files(root);
  ASSERT_TRUE(files) << files.error().message();
  // alias.txt is listed beside its target under the link's own name: directories are entered once,
  // but files are not deduplicated.
  EXPECT_EQ(listed_paths(*files), (std::vector<std::string>{"a.txt", "alias.txt"}));
}

TEST(SkillFiles, AnEmptyDirectoryListsNothingAndAMissingOneFails) {
  test::TempDir dir;
  fs::create_directories(dir / "empty");
  auto empty = collect_skill_files(dir / "empty");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The missing root already fails when it is resolved, before any listing.
  EXPECT_FALSE(collect_skill_files(dir / "missing"));
}

}  // namespace
}  // namespace zq::services::skills
