/*
 * Exercises RepoService against a migrated database and real folders under a temporary home. The
 * fixture points HOME at that folder, so paths starting with "~" resolve inside it and expected
 * messages can be built from home_. The cases cover registering an existing repository, creating a
 * new one and looking one up by id, and check either the exact error text or the error kind.
 */
#include "services/app/repo/repo_service.h"

#include <gtest/gtest.h>

#include <fstream>

#include "git/service/git_service.h"
#include "tests/support/git_repo.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"

namespace zq::services::repo {
namespace {

namespace fs = std::filesystem;
using Kind = RepoError::Kind;

class RepoServiceTest : public test::MigratedDbTest {
 protected:
  // Must stay declared before env_: members are built in declaration order, and env_ reads
  // home_.path() while it is being built.
  test::TempDir home_;
  test::ScopedEnv env_{"HOME", home_.path().c_str()};
  RepoService service_;
  git::GitService git_;
};

TEST_F(RepoServiceTest, RegisterChecksThePathAndKeepsTheFirstRow) {
  test::GitRepo repo(home_.path() / "proj");
  std::ofstream(home_.path() / "file.txt") << "x";

  struct Case {
    std::string path;
    std::string message;
  };
  const std::string h = home_.path().string();
  // The messages carry the expanded path, so "~/missing" is reported as the home folder followed
  // by "/missing".
  for (const Case& c : std::vector<Case>{
           {"~/missing", "Path does not exist: " + h + "/missing"},
           {"~/file.txt", "Path is not a directory: " + h + "/file.txt"},
           {"~", "Path is not a git repository: " + h},
       }) {
    auto r = service_.register_repo(pool(), {c.path, std::nullopt});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), c.message);
  }
  // Empty and relative paths are refused as InvalidPath, a different kind from a path that is
  // merely absent.
  for (const char* unusable : {"", "proj", "../proj"}) {
    auto r = service_.register_repo(pool(), {unusable, std::nullopt});
    ASSERT_FALSE(r) << unusable;
    EXPECT_EQ(r.error().kind(), Kind::InvalidPath) << unusable;
  }

  auto first = service_.register_repo(pool(), {"~/proj", std::nullopt});
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->path, repo.path().string());
  EXPECT_EQ(first->display_name, "proj");
  // The same repository given by its full path finds the row made through "~/proj"; the name
  // "Other" is ignored and does not rename it.
  auto second = service_.register_repo(pool(), {repo.path().string(), "Other"});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, first->id);
  EXPECT_EQ(second->display_name, "proj");
}

TEST_F(RepoServiceTest, InitRefusesBadFolderNamesBeforeTouchingTheDisk) {
  for (const char* name : {"", ".", "..", "a/b", "a\\b"}) {
    // The parent does not exist either, so getting the folder-name error shows that the name is
    // checked first.
    auto r = service_.init_repo(pool(), git_, {"/does/not/exist", name});
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error().to_string(), std::string("Invalid folder name: ") + name);
  }
}

TEST_F(RepoServiceTest, InitCreatesRegistersOrRefuses) {
  auto made = service_.init_repo(pool(), git_, {"~", "fresh"});
  ASSERT_TRUE(made) << made.error().to_string();
  const auto fresh = home_.path() / "fresh";
  EXPECT_EQ(made->path, fresh.string());
  // The new repository has a branch called main that holds exactly one commit.
  EXPECT_EQ(test::run_git(fresh, {"log", "--format=%s", "main"}), "Initial commit\n");

  // Picking the folder itself registers it as it is.
  auto again = service_.init_repo(pool(), git_, {fresh.string(), "fresh"});
  ASSERT_TRUE(again);
  EXPECT_EQ(again->id, made->id);

  // An existing folder that is no repository is refused, not turned into one.
  fs::create_directories(home_.path() / "plain");
  auto exists = service_.init_repo(pool(), git_, {"~", "plain"});
  ASSERT_FALSE(exists);
  EXPECT_EQ(exists.error().to_string(), "Directory already exists: " + (home_.path() / "plain").string());

  auto missing = service_.init_repo(pool(), git_, {"~/nope", "x"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Kind::PathNotFound);
}

TEST_F(RepoServiceTest, GetByIdTellsMissingRows) {
  auto r = service_.get_by_id(pool(), utils::Uuid::new_v4());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "Repository not found");
}

}  // namespace
}  // namespace zq::services::repo
