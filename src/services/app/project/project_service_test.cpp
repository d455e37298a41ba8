/*
 * Runs ProjectService against a migrated database and git repositories made under a temporary home
 * directory. HOME points there, so "~/a" in a payload and the absolute path of repository a name
 * one folder. The tests call the service, then check the returned value or error kind and often
 * the row counts, which show what a refused or finished call left behind.
 */
#include "services/app/project/project_service.h"

#include <gtest/gtest.h>

#include "db/models/project_repo.h"
#include "tests/support/git_repo.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"

namespace zq::services::project {
namespace {

namespace fs = std::filesystem;
using db::models::CreateProject;
using db::models::CreateProjectRepo;
using db::models::ProjectRepo;
using db::models::Repo;
using Kind = ProjectServiceError::Kind;

class ProjectServiceTest : public test::MigratedDbTest {
 protected:
  // Only the path outlives the call: the GitRepo object is gone before a test uses the folder.
  fs::path repo(const std::string& name) {
    test::GitRepo r(home_.path() / name);
    return r.path();
  }
  // The table name becomes part of the SQL text, since a placeholder can stand for a value but not
  // for a table.
  std::int64_t count(const std::string& table) {
    return *db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM " + table);
  }

  test::TempDir home_;
  // Must stay below home_: members are initialised in declaration order, and this one reads the
  // path of home_.
  test::ScopedEnv env_{"HOME", home_.path().c_str()};
  ProjectService service_;
  repo::RepoService repos_;
};

TEST_F(ProjectServiceTest, CreateRefusesDuplicatesBeforeWritingAnything) {
  const auto a = repo("a");
  const auto b = repo("b");
  struct Case {
    std::vector<CreateProjectRepo> repos;
    Kind kind;
  };
  // The first case is a duplicate only once "~/a" is expanded. In the missing-path case a valid
  // entry comes first, so a service that wrote as it went would leave a row. The last case is an
  // existing directory without a repository in it.
  const std::vector<Case> cases = {
      {{{"one", "~/a"}, {"two", a.string()}}, Kind::DuplicateGitRepoPath},
      {{{"same", a.string()}, {"same", b.string()}}, Kind::DuplicateRepositoryName},
      // For one entry the name is tested before the path.
      {{{"same", a.string()}, {"same", a.string()}}, Kind::DuplicateRepositoryName},
      {{{"one", a.string()}, {"two", (home_.path() / "missing").string()}}, Kind::PathNotFound},
      {{{"one", home_.path().string()}}, Kind::NotGitRepository},
  };
  for (const auto& c : cases) {
    auto made = service_.create_project(pool(), repos_, CreateProject{"p", std::nullopt, c.repos, std::nullopt});
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), c.kind) << made.error().to_string();
  }
  // Counted once after all the cases, so a row left by any of them shows up here.
  EXPECT_EQ(count("projects"), 0);
  EXPECT_EQ(count("repos"), 0);
}

TEST_F(ProjectServiceTest, CreateLinksRepositoriesAndSharesRowsBetweenProjects) {
  const auto a = repo("a");
  auto first = service_.create_project(pool(), repos_, CreateProject{"p1", std::nullopt, {{"A", "~/a"}}, std::nullopt});
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_EQ(first->project_type, "coding");
  // The same folder again, spelled differently and under another display name.
  auto second = service_.create_project(pool(), repos_, CreateProject{"p2", "coding", {{"Other", a.string()}}, {}});
  ASSERT_TRUE(second) << second.error().to_string();

  auto r1 = service_.get_repositories(pool(), first->id);
  auto r2 = service_.get_repositories(pool(), second->id);
  ASSERT_EQ(r1->size(), 1u);
  ASSERT_EQ(r2->size(), 1u);
  // Equal ids mean both projects link to one repos row, found by its path.
  EXPECT_EQ(r1->front().id, r2->front().id);
  EXPECT_EQ(r2->front().display_name, "A");  // the stored name wins
  EXPECT_EQ(r1->front().path, a.string());
}

TEST_F(ProjectServiceTest, GeneralProjectGetsAWorkingDirectoryAndNoRepositories) {
  const auto a = repo("a");
  // The payload's repository is accepted for a general project but ignored: no link is stored.
  auto plain = service_.create_project(pool(), repos_, CreateProject{"Notes", "general", {{"A", a.string()}}, {}});
  ASSERT_TRUE(plain) << plain.error().to_string();
  const auto documents = home_.path() / "Documents" / "Notes";
  // Without a given directory, the project's name becomes a folder under Documents in the home
  // directory.
  EXPECT_EQ(plain->default_agent_working_dir, documents.string());
  EXPECT_TRUE(fs::is_directory(documents));
  EXPECT_EQ(count("project_repos"), 0);

  // The outer spaces and the tab are trimmed before the tilde is expanded, and the missing parent
  // "work" is created as well.
  auto tilde = service_.create_project(pool(), repos_, CreateProject{"W", "general", {}, "  ~/work/x \t"});
  ASSERT_TRUE(tilde);
  EXPECT_EQ(tilde->default_agent_working_dir, (home_.path() / "work/x").string());
  EXPECT_TRUE(fs::is_directory(home_.path() / "work/x"));
}

TEST_F(ProjectServiceTest, UnknownProjectTypesAreRefused) {
  // "General" fails on case alone, and an empty string counts as a given type, unlike nullopt,
  // which becomes "coding".
  for (const char* type : {"General", "", "other"}) {
    auto made = service_.create_project(pool(), repos_, CreateProject{"p", type, {}, {}});
    ASSERT_FALSE(made) << type;
    EXPECT_EQ(made.error().kind(), Kind::InvalidProjectType);
  }
  EXPECT_EQ(count("projects"), 0);
}

TEST_F(ProjectServiceTest, AddRepositoryRules) {
  const auto a = repo("a");
  auto p = service_.create_project(pool(), repos_, CreateProject{"p", std::nullopt, {}, {}});
  ASSERT_TRUE(p);
  auto added = service_.add_repository(pool(), repos_, *p, {"A", "~/a"});
  ASSERT_TRUE(added) << added.error().to_string();
  EXPECT_EQ(added->path, a.string());

  // The display name differs this time, so the path alone makes the duplicate.
  auto again = service_.add_repository(pool(), repos_, *p, {"B", a.string()});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), Kind::DuplicateGitRepoPath);

  auto general = service_.create_project(pool(), repos_, CreateProject{"g", "general", {}, "~/g"});
  auto refused = service_.add_repository(pool(), repos_, *general, {"A", a.string()});
  ASSERT_FALSE(refused);
  // Comparing the whole text pins the wording as well as the refusal.
  EXPECT_EQ(refused.error().to_string(), "Git operation failed: Cannot add repositories to a general project");
}

TEST_F(ProjectServiceTest, UnlinkingTheLastLinkRemovesTheRepository) {
  repo("a");
  auto p = service_.create_project(pool(), repos_, CreateProject{"p", std::nullopt, {{"A", "~/a"}}, {}});
  ASSERT_TRUE(p);
  const auto repo_id = service_.get_repositories(pool(), p->id)->front().id;

  // A fresh id matches no link; the refused call must leave the existing row alone.
  auto missing = service_.delete_repository(pool(), p->id, utils::Uuid::new_v4());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), Kind::RepositoryNotFound);
  EXPECT_EQ(count("repos"), 1);

  ASSERT_TRUE(service_.delete_repository(pool(), p->id, repo_id));
  EXPECT_EQ(count("repos"), 0);
}

TEST_F(ProjectServiceTest, DeleteProjectCountsRowsAndClearsOrphans) {
  repo("a");
  auto p = service_.create_project(pool(), repos_, CreateProject{"p", std::nullopt, {{"A", "~/a"}}, {}});
  ASSERT_TRUE(p);
  EXPECT_EQ(service_.delete_project(pool(), p->id), 1);
  // An expected equals a number only when it holds a value, so deleting a missing project has to
  // succeed with 0 instead of failing.
  EXPECT_EQ(service_.delete_project(pool(), p->id), 0);
  EXPECT_EQ(count("repos"), 0);
}

TEST_F(ProjectServiceTest, ExpandTilde) {
  const std::string home = home_.path().string();
  EXPECT_EQ(ProjectService::expand_tilde("~"), home);
  EXPECT_EQ(ProjectService::expand_tilde("~/x/y"), home + "/x/y");
  // A tilde followed by a user name, or one that is not at the start, is left as it is.
  EXPECT_EQ(ProjectService::expand_tilde("~alice/x"), "~alice/x");
  EXPECT_EQ(ProjectService::expand_tilde("/abs/~"), "/abs/~");
}

}  // namespace
}  // namespace zq::services::project
