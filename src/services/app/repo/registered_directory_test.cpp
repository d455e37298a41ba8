/*
 * Checks path_in_registered_directory on a real directory tree with one registered repository, one
 * workspace and one folder that belongs to neither. The fixture builds the tree and the rows, and
 * a table of paths then states which count as inside.
 */
#include "services/app/repo/registered_directory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/migrated_db.h"

namespace zq::services::repo {
namespace {

namespace fs = std::filesystem;

class RegisteredDirectoryTest : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    // The temporary folder may itself lie behind a link; the canonical form lets results be
    // compared with paths built from root_.
    root_ = fs::canonical(files_.path());
    for (const char* d : {"repo/src", "workspace/repo/deep", "outside"}) fs::create_directories(root_ / d);
    for (const char* f : {"repo/src/a.rs", "workspace/repo/deep/b.rs", "outside/secret"}) touch(root_ / f);
    // The link sits inside the repository while its target lies outside, so only following it
    // gives the right answer.
    fs::create_symlink(root_ / "outside/secret", root_ / "repo/src/link");
    add("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'r', 'r')", (root_ / "repo").string());
    const auto task = add_task(add_project());
    add("INSERT INTO workspaces (id, task_id, container_ref, branch) VALUES (?, ?, ?, 'b')", task,
        (root_ / "workspace").string());
  }
  static void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  // A database error fails the test here, so an empty result means "outside" to the caller.
  std::optional<fs::path> check(const std::string& path) {
    auto r = path_in_registered_directory(pool(), path);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(std::nullopt);
  }

  test::TempDir files_;
  fs::path root_;
};

TEST_F(RegisteredDirectoryTest, OnlyPathsInsideARepositoryOrWorkspaceAreInside) {
  // The last entry passes an explicit length of 3, as the literal would otherwise end at its
  // leading NUL.
  struct Case {
    std::string path;
    bool inside;
  } cases[] = {
      {(root_ / "repo").string(), true},
      {(root_ / "repo/src/a.rs").string(), true},
      {(root_ / "repo/src/../src/a.rs").string(), true},
      {(root_ / "workspace/repo/deep/b.rs").string(), true},  // the workspace is two levels up
      {(root_ / "repo/src/link").string(), false},            // leads out of the repository
      {(root_ / "repo/../outside/secret").string(), false},
      {(root_ / "outside").string(), false},
      {(root_ / "repo/missing.rs").string(), false},
      {(root_ / "repo2").string(), false},
      {(root_ / "repo").string() + std::string("\0/x", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.path).has_value(), c.inside) << c.path;
  // The answer is the canonical path, not the spelling that was asked about.
  EXPECT_EQ(check((root_ / "repo/src/../src/a.rs").string()), root_ / "repo/src/a.rs");
}

}  // namespace
}  // namespace zq::services::repo
