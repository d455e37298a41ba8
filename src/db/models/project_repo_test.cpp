/*
 * Checks linking, listing and unlinking of repositories on a migrated database, and the JSON forms
 * without one. The tests go through linking by path as well as the plain insert, because the first
 * reports a repeated pair as its own kind of error and the second passes on the constraint
 * failure. Projects must exist before they are linked, and some cases leave that out on purpose.
 */
#include "db/models/project_repo.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using utils::Uuid;
using utils::json::from_json;
using utils::json::to_json;

class ProjectRepoTest : public test::MigratedDbTest {
 protected:
  // A failed link is reported and an empty repository returned, so the test continues.
  Repo link(const Uuid& project, const std::string& path, const std::string& name) {
    auto r = ProjectRepo::link_repo_by_path(pool(), project, path, name);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(Repo{});
  }
};

TEST_F(ProjectRepoTest, ProjectRepositoriesAreListedByDisplayName) {
  const Uuid project = add_project();
  EXPECT_TRUE(ProjectRepo::find_repos_for_project(pool(), project)->empty());
  // Zeta is linked before alpha, so the expected order can only come from the name. Beta belongs
  // to another project and would raise the count to 3 if the filter were lost.
  link(project, "/z", "zeta");
  const Repo alpha = link(project, "/a", "alpha");
  link(add_project("other"), "/b", "beta");
  auto repos = ProjectRepo::find_repos_for_project(pool(), project);
  ASSERT_TRUE(repos);
  ASSERT_EQ(repos->size(), 2u);
  EXPECT_EQ(repos->at(0).display_name, "alpha");
  EXPECT_EQ(repos->at(1).display_name, "zeta");

  auto found = ProjectRepo::find_by_project_and_repo(pool(), project, alpha.id);
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->repo_id, alpha.id);
  EXPECT_EQ((*found)->project_id, project);
  EXPECT_EQ(*ProjectRepo::find_by_project_and_repo(pool(), Uuid::new_v4(), alpha.id), std::nullopt);
}

TEST_F(ProjectRepoTest, LinkingByPathSharesTheRepositoryAndRefusesASecondLink) {
  const Uuid first = add_project("first");
  const Uuid second = add_project("second");
  const Repo shared = link(first, "/shared", "Shared");
  // The same path from a second project finds the registered repository, so the id is shared and
  // the new name ignored.
  const Repo again = link(second, "/shared", "Renamed");
  EXPECT_EQ(again.id, shared.id);
  EXPECT_EQ(again.display_name, "Shared");
  EXPECT_EQ(ProjectRepo::find_by_repo_id(pool(), shared.id)->size(), 2u);

  auto twice = ProjectRepo::link_repo_by_path(pool(), first, "/shared", "Shared");
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind(), ProjectRepoError::Kind::AlreadyLinked);
  EXPECT_EQ(twice.error().message(), "A repository with this path already exists in the project");
  // Still the two links from before: the refusal added no row.
  EXPECT_EQ(ProjectRepo::find_by_repo_id(pool(), shared.id)->size(), 2u);

  // The plain insert leaves the check to the database.
  auto duplicate = ProjectRepo::create(pool(), first, shared.id);
  ASSERT_FALSE(duplicate);
  EXPECT_TRUE(duplicate.error().is_unique_violation());
  // The repository exists, so the unknown project alone breaks the foreign key.
  auto unknown = ProjectRepo::create(pool(), Uuid::new_v4(), shared.id);
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().is_foreign_key_violation());

  // A failed link keeps what it registered.
  auto no_project = ProjectRepo::link_repo_by_path(pool(), Uuid::new_v4(), "/fresh", "Fresh");
  ASSERT_FALSE(no_project);
  // The lookup finds no link for the unknown project, so the failure comes from the insert and is
  // a Database error, not AlreadyLinked.
  EXPECT_EQ(no_project.error().kind(), ProjectRepoError::Kind::Database);
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM repos WHERE path = '/fresh'"), 1);
}

TEST_F(ProjectRepoTest, CreateDrawsTheLinkIdAndUnlinkNeedsALink) {
  const Uuid project = add_project();
  const Repo r = *Repo::find_or_create(pool(), "/r", "r");
  auto created = ProjectRepo::create(pool(), project, r.id);
  ASSERT_TRUE(created) << created.error().message();
  EXPECT_FALSE(created->id.is_nil());
  EXPECT_EQ(created->project_id, project);

  ASSERT_TRUE(ProjectRepo::unlink_repo(pool(), project, r.id));
  // The first call removed the link, so this one deletes 0 rows and must say so.
  auto again = ProjectRepo::unlink_repo(pool(), project, r.id);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), ProjectRepoError::Kind::NotFound);
  EXPECT_EQ(again.error().message(), "Repository not found");
  // The star opens the query result; the optional left over tells whether the row is still there.
  EXPECT_TRUE(*Repo::find_by_id(pool(), r.id)) << "unlinking keeps the repository";
}

TEST(ProjectRepoJson, FormsAndBodies) {
  // The ids differ in their first group, so two swapped fields would show in the text.
  const ProjectRepo link{*Uuid::parse("11111111-2222-4333-8444-555555555555"),
                         *Uuid::parse("22222222-2222-4333-8444-555555555555"),
                         *Uuid::parse("33333333-2222-4333-8444-555555555555")};
  EXPECT_EQ(to_json(link),
            R"({"id":"11111111-2222-4333-8444-555555555555","project_id":"22222222-2222-4333-8444-555555555555",)"
            R"("repo_id":"33333333-2222-4333-8444-555555555555"})");
  EXPECT_EQ(from_json<CreateProjectRepo>(R"({"display_name":"r"})").error().message,
            "missing field `git_repo_path`");
  // Keys may come in any order, and the unknown `x` is skipped together with its array.
  auto body = from_json<CreateProjectRepo>(R"({"git_repo_path":"/r","display_name":"r","x":[1]})");
  ASSERT_TRUE(body);
  EXPECT_EQ(body->git_repo_path, "/r");
}

}  // namespace
}  // namespace zq::db::models
