/*
 * Checks the repository queries on a migrated test database, and the path naming and JSON forms
 * without one. Most database tests register rows through the repo helper and then use raw SQL to
 * set what registration cannot, such as old timestamps, scripts, or links to projects and
 * workspaces. Several of those raw updates have no WHERE clause, so they depend on which rows
 * exist at that moment, and moving a registration across them changes what the test proves.
 */
#include "db/models/repo.h"

#include <gtest/gtest.h>

#include "db/query.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"

namespace zq::db::models {
namespace {

using test::json_body;
using utils::Uuid;
using utils::json::from_json;
using utils::json::to_json;

class RepoTest : public test::MigratedDbTest {
 protected:
  // Registers a path through find_or_create, so calling it twice with one path is itself a test of
  // the conflict branch. On failure it records the error and returns an empty Repo.
  Repo repo(const std::string& path, const std::string& display_name) {
    auto r = Repo::find_or_create(pool(), path, display_name);
    EXPECT_TRUE(r) << r.error().message();
    return r.value_or(Repo{});
  }
  // Reduces a result to its display names, so that one comparison checks both which rows came back
  // and in which order.
  std::vector<std::string> names(const std::expected<std::vector<Repo>, DbError>& repos) {
    EXPECT_TRUE(repos);
    std::vector<std::string> out;
    for (const auto& r : *repos) out.push_back(r.display_name);
    return out;
  }
};

TEST_F(RepoTest, OnePathIsOneRepositoryWhoseFirstRegistrationWins) {
  const Repo first = repo("/home/u/app", "App");
  EXPECT_EQ(first.name, "app");
  // Gives the row a script and an old stamp that registration would not produce. If the second
  // registration rewrote any of it, the checks on setup_script and updated_at would show it.
  ASSERT_TRUE(execute(pool(), "UPDATE repos SET updated_at = '2026-01-01 00:00:00.000', setup_script = 'make'"));
  const Repo again = repo("/home/u/app", "Other name");
  EXPECT_EQ(again.id, first.id);
  EXPECT_EQ(again.display_name, "App");
  EXPECT_EQ(again.setup_script, "make");
  // The stored .000 is left out of the JSON form.
  EXPECT_EQ(to_json(again.updated_at), "\"2026-01-01T00:00:00Z\"");

  // The path text is the key and is stored with its slash, so this makes a second row. Only the
  // derived name ignores the slash, which is why both are called app.
  const Repo slashed = repo("/home/u/app/", "App");
  EXPECT_NE(slashed.id, first.id);
  EXPECT_EQ(slashed.name, "app");
  EXPECT_EQ(*fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM repos"), 2);
}

// Needs no fixture, since the name is worked out from the path and id alone.
TEST(RepoName, LastComponentOrTheIdText) {
  const Uuid id = *Uuid::parse("11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(Repo::name_for_path("/a/b", id), "b");
  EXPECT_EQ(Repo::name_for_path("/a/b//", id), "b");
  EXPECT_EQ(Repo::name_for_path("rel", id), "rel");
  EXPECT_EQ(Repo::name_for_path("/", id), id.to_string());
  EXPECT_EQ(Repo::name_for_path("/a/..", id), id.to_string());
  // The byte 0xFF cannot occur in UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
  EXPECT_EQ(Repo::name_for_path("/a/b\xff", id), "b\xEF\xBF\xBD");
}

TEST_F(RepoTest, UpdateTellsAbsentNullAndValueApart) {
  // Every case starts from Shown|make|1, so a part of expect that differs from this was changed by
  // the body. The empty body must change none of the three.
  struct Case {
    const char* body;
    const char* expect;  // display_name|setup_script|parallel
  } cases[] = {
      {R"({})", "Shown|make|1"},
      {R"({"setup_script":null})", "Shown||1"},
      {R"({"display_name":null})", "|make|1"},
      {R"({"parallel_setup_script":null})", "Shown|make|0"},
      {R"({"setup_script":"npm i","display_name":"New","parallel_setup_script":false})", "New|npm i|0"},
  };
  for (const auto& c : cases) {
    // Each update alters the row, so each case starts with a new one. Emptying the table also lets
    // the statements below without a WHERE clause reach just this row.
    ASSERT_TRUE(execute(pool(), "DELETE FROM repos"));
    const Repo r = repo("/r", "Shown");
    ASSERT_TRUE(execute(pool(),
                        "UPDATE repos SET setup_script = 'make', parallel_setup_script = 1, cleanup_script = 'c',"
                        " updated_at = '2026-01-01 00:00:00.000'"));
    auto updated = Repo::update(pool(), r.id, json_body<UpdateRepo>(c.body));
    ASSERT_TRUE(updated) << c.body << ": " << updated.error().message();
    // value_or makes NULL and an empty script look alike here; the query at the end of the loop
    // asks the database which of the two was stored.
    const std::string got = updated->display_name + "|" + updated->setup_script.value_or("") + "|" +
                            (updated->parallel_setup_script ? "1" : "0");
    EXPECT_EQ(got, c.expect) << c.body;
    // No body names cleanup_script, so it has to survive each case, including those that clear
    // other columns.
    EXPECT_EQ(updated->cleanup_script, "c") << c.body;
    EXPECT_EQ(updated->path, "/r");
    EXPECT_GT(updated->updated_at, *utils::parse_timestamp("2026-01-01 00:00:00")) << "every update moves it";
    EXPECT_EQ(*fetch_one<bool>(pool(), "SELECT setup_script IS NULL FROM repos"), !updated->setup_script);
  }
  // An empty update is still refused for an unknown id, because the row is looked up before
  // anything is merged.
  auto missing = Repo::update(pool(), Uuid::new_v4(), UpdateRepo{});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), RepoError::Kind::NotFound);
  EXPECT_EQ(missing.error().message(), "Repository not found");
}

TEST_F(RepoTest, ListsAndBatchLookups) {
  // Registered out of alphabetical order, so the sorted list cannot come from insertion order.
  const Repo b = repo("/b", "beta");
  const Repo a = repo("/a", "alpha");
  const Repo c = repo("/c", "gamma");
  EXPECT_EQ(names(Repo::list_all(pool())), (std::vector<std::string>{"alpha", "beta", "gamma"}));
  // The unknown id in the middle is skipped without an error, and the rest keep the order asked
  // for, not the order of the names.
  EXPECT_EQ(names(Repo::find_by_ids(pool(), {c.id, Uuid::new_v4(), a.id})),
            (std::vector<std::string>{"gamma", "alpha"}));

  // beta used a week ago and yesterday (the latest use counts), gamma last week, alpha never.
  const Uuid task = add_task(add_project());
  const Uuid w1 = add_workspace(task);
  const Uuid w2 = add_workspace(task);
  // beta's latest use, 7 January, beats gamma's on 2 January. Judged by its first use on 1
  // January, beta would come second, so the case tells the latest use from the earliest.
  for (auto [ws, repo_id, at] : {std::tuple{w1, b.id, "2026-01-01 00:00:00.000"},
                                 std::tuple{w2, b.id, "2026-01-07 00:00:00.000"},
                                 std::tuple{w1, c.id, "2026-01-02 00:00:00.000"}}) {
    // The statement has four placeholders and three values are passed; add supplies the row's id
    // as the first.
    add("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch, updated_at) VALUES (?, ?, ?, 'main', ?)",
        ws, repo_id, std::string(at));
  }
  EXPECT_EQ(names(Repo::list_by_recent_workspace_usage(pool())), (std::vector<std::string>{"beta", "gamma", "alpha"}));
}

TEST_F(RepoTest, OrphansGoOnceNoProjectAndNoWorkspaceLinksThem) {
  // Three repositories cover the cases: one linked by a project only, one by a workspace only and
  // one by neither.
  const Repo linked = repo("/linked", "l");
  const Repo used = repo("/used", "u");
  repo("/orphan", "o");
  const Uuid project = add_project();
  add("INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)", project, linked.id);
  const Uuid task = add_task(project);
  const Uuid workspace = add_workspace(task);
  add("INSERT INTO workspace_repos (id, workspace_id, repo_id, target_branch) VALUES (?, ?, ?, 'main')", workspace,
      used.id);

  EXPECT_EQ(*Repo::delete_orphaned(pool()), 1);
  EXPECT_EQ(names(Repo::list_all(pool())), (std::vector<std::string>{"l", "u"}));
  // The workspace_repos row is not deleted here, so the next count of 1 holds only if that row
  // goes together with its workspace.
  ASSERT_TRUE(execute(pool(), "DELETE FROM workspaces WHERE id = ?", workspace));
  EXPECT_EQ(*Repo::delete_orphaned(pool()), 1);
  EXPECT_EQ(names(Repo::list_all(pool())), (std::vector<std::string>{"l"}));
}

TEST_F(RepoTest, PlaceholderNamesAreListedAndRepaired) {
  const Repo r = repo("/src/tool", "tool");
  // Has to run before /other is registered: without a WHERE clause it marks every row, and the
  // list below should hold just one.
  ASSERT_TRUE(execute(pool(), "UPDATE repos SET name = '__NEEDS_BACKFILL__', display_name = '__NEEDS_BACKFILL__'"));
  repo("/other", "other");
  auto broken = Repo::list_needing_name_fix(pool());
  ASSERT_EQ(broken->size(), 1u);
  EXPECT_EQ(broken->at(0).id, r.id);
  // Changing the name also takes the row off the list, since the list is selected by that column.
  ASSERT_TRUE(Repo::update_name(pool(), r.id, "tool", "tool"));
  EXPECT_TRUE(Repo::list_needing_name_fix(pool())->empty());
  EXPECT_EQ((*Repo::find_by_id(pool(), r.id))->display_name, "tool");
}

TEST(RepoJson, WritesEveryKeyAndReadsTheUpdateBody) {
  // The two times differ by half a second to cover both forms: .5 is written as .500Z, while a
  // whole second gets no fraction.
  Repo r{.id = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
         .path = "/home/u/app",
         .name = "app",
         .display_name = "App",
         .setup_script = "npm install",
         .cleanup_script = std::nullopt,
         .archive_script = std::nullopt,
         .copy_files = std::nullopt,
         .parallel_setup_script = true,
         .dev_server_script = "npm run dev",
         .default_target_branch = "main",
         .default_working_dir = std::nullopt,
         .created_at = *utils::parse_timestamp("2026-02-21 10:00:00.5"),
         .updated_at = *utils::parse_timestamp("2026-02-21 10:00:00")};
  EXPECT_EQ(to_json(r),
            R"({"id":"11111111-2222-4333-8444-555555555555","path":"/home/u/app","name":"app","display_name":"App",)"
            R"("setup_script":"npm install","cleanup_script":null,"archive_script":null,"copy_files":null,)"
            R"("parallel_setup_script":true,"dev_server_script":"npm run dev","default_target_branch":"main",)"
            R"("default_working_dir":null,"created_at":"2026-02-21T10:00:00.500Z",)"
            R"("updated_at":"2026-02-21T10:00:00Z"})");

  // A repeated key is an error; the later null does not silently win over the first value.
  EXPECT_EQ(from_json<UpdateRepo>(R"({"copy_files":"a","copy_files":null})").error().message,
            "duplicate field `copy_files`");
  // The full error text starts with the key at fault, followed by the type found and the type
  // expected.
  EXPECT_EQ(from_json<UpdateRepo>(R"({"parallel_setup_script":"yes"})").error().to_string(),
            "parallel_setup_script: invalid type: string \"yes\", expected a boolean");
  // An array is read by position in field order, and its nine entries match the nine fields of
  // UpdateRepo. The second entry is setup_script and the sixth is parallel_setup_script, so
  // swapping fields in the struct would change what such a body means.
  auto positional = from_json<UpdateRepo>(R"(["n",null,null,null,null,true,null,null,null])");
  ASSERT_TRUE(positional) << positional.error().to_string();
  EXPECT_TRUE(positional->setup_script.is_null());
  EXPECT_TRUE(positional->parallel_setup_script.value());
  // Unknown keys are ignored, so a body with extra fields still parses.
  EXPECT_TRUE(from_json<UpdateRepo>(R"({"unknown":1})"));
}

}  // namespace
}  // namespace zq::db::models
