/*
 * Exercises the Project record against a migrated database, then its JSON forms and error texts
 * without one. The database tests make rows through Project::create or through the fixture's raw
 * insert helpers, change columns with plain SQL where a known value is needed, and read the
 * outcome back through the model's own queries or a row count. Results come wrapped: the outer
 * layer tells whether the query worked, and for lookups an inner optional tells whether a row was
 * found.
 */
#include "db/models/project.h"

#include <gtest/gtest.h>

#include "db/models/image.h"
#include "db/query.h"
#include "db/transaction.h"
#include "tests/support/json_body.h"
#include "tests/support/migrated_db.h"
#include "utils/json/record.h"

namespace zq::db::models {
namespace {

using test::json_body;
using utils::Uuid;
using utils::json::from_json;
using utils::json::to_json;

class ProjectTest : public test::MigratedDbTest {
 protected:
  // For bodies that must be accepted: a failed EXPECT does not stop the test, and the result is
  // dereferenced right after it. Tests that expect a refusal call Project::create themselves and
  // look at the error.
  Project create(const std::string& json) {
    auto p = Project::create(pool(), json_body<CreateProject>(json), Uuid::new_v4());
    EXPECT_TRUE(p) << p.error().message();
    return *p;
  }
  // Takes a query that yields one integer, such as a count(*); a failing query has no value to
  // dereference.
  std::int64_t count(const std::string& sql) { return *fetch_one<std::int64_t>(pool(), sql); }
};

TEST_F(ProjectTest, CreateFillsDefaultsAndRefusesUnknownKinds) {
  const Project coding = create(R"({"name":"a","repositories":[]})");
  EXPECT_EQ(coding.project_type, "coding");
  EXPECT_EQ(coding.default_agent_working_dir, std::nullopt);
  EXPECT_FALSE(coding.hidden);
  // A fresh row carries one and the same time in both columns.
  EXPECT_EQ(coding.created_at, coding.updated_at);
  EXPECT_EQ(create(R"({"name":"b","project_type":"general","repositories":[],"default_agent_working_dir":"pkg"})")
                .default_agent_working_dir,
            "pkg");

  // The body itself reads without trouble, since project_type is plain text there; it is the
  // table's CHECK constraint that refuses "other".
  auto other = Project::create(pool(), json_body<CreateProject>(R"({"name":"c","project_type":"other","repositories":[]})"), Uuid::new_v4());
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().is_check_violation()) << other.error().message();
  // Only "a" and "b" are stored, so the refused insert left no row behind.
  EXPECT_EQ(*Project::count(pool()), 2);
}

TEST_F(ProjectTest, ListsNewestFirstAndHidesHiddenOnlyFromTheVisibleList) {
  EXPECT_EQ(*Project::count(pool()), 0);
  EXPECT_TRUE(Project::find_all(pool())->empty());
  EXPECT_TRUE(Project::find_visible(pool())->empty());

  const Project old = create(R"({"name":"old","repositories":[]})");
  const Project hidden = create(R"({"name":"hidden","repositories":[]})");
  const Project recent = create(R"({"name":"new","repositories":[]})");
  // Rows created back to back could share a timestamp, which would leave their order open. Fixed
  // dates one day apart settle it, with the hidden project in the middle so that leaving it out
  // must not disturb its neighbours.
  ASSERT_TRUE(execute(pool(), "UPDATE projects SET created_at = '2026-01-01 00:00:00.000' WHERE id = ?", old.id));
  ASSERT_TRUE(execute(pool(), "UPDATE projects SET created_at = '2026-01-02 00:00:00.000' WHERE id = ?", hidden.id));
  ASSERT_TRUE(execute(pool(), "UPDATE projects SET created_at = '2026-01-03 00:00:00.000' WHERE id = ?", recent.id));
  ASSERT_TRUE(Project::update(pool(), hidden.id, json_body<UpdateProject>(R"({"hidden":true})")));

  auto names = [](const std::vector<Project>& ps) {
    std::vector<std::string> out;
    for (const auto& p : ps) out.push_back(p.name);
    return out;
  };
  EXPECT_EQ(names(*Project::find_all(pool())), (std::vector<std::string>{"new", "hidden", "old"}));
  EXPECT_EQ(names(*Project::find_visible(pool())), (std::vector<std::string>{"new", "old"}));
  // Hiding affects the visible list only; a lookup by id still finds the project.
  EXPECT_TRUE((*Project::find_by_id(pool(), hidden.id))->hidden);
  // An unknown id is a successful query with an empty optional, not an error.
  EXPECT_EQ(*Project::find_by_id(pool(), Uuid::new_v4()), std::nullopt);

  // SQLite's rowid is the table's internal integer key, separate from the UUID in id, so it has to
  // be fetched with SQL first.
  const auto rowid = *fetch_one<std::int64_t>(pool(), "SELECT rowid FROM projects WHERE id = ?", recent.id);
  EXPECT_EQ((*Project::find_by_rowid(pool(), rowid))->id, recent.id);
  // Only three projects exist in this database, so a rowid 100 higher belongs to none of them.
  EXPECT_EQ(*Project::find_by_rowid(pool(), rowid + 100), std::nullopt);
}

TEST_F(ProjectTest, UpdateMergesGivenFieldsAndLeavesUpdatedAt) {
  const Project p = create(R"({"name":"a","repositories":[],"default_agent_working_dir":"src"})");
  // Backdated so that a write of the current time by the next update would show.
  ASSERT_TRUE(execute(pool(), "UPDATE projects SET updated_at = '2026-01-01 00:00:00.000' WHERE id = ?", p.id));

  // Null for hidden counts as not given, so this form changes nothing, yet the call still succeeds
  // and returns the stored row.
  auto same = Project::update(pool(), p.id, json_body<UpdateProject>(R"({"hidden":null})"));
  ASSERT_TRUE(same) << same.error().message();
  EXPECT_EQ(same->name, "a");
  EXPECT_FALSE(same->hidden);
  EXPECT_EQ(same->default_agent_working_dir, "src");
  // The stored text has a space and milliseconds; the JSON form has T and Z and drops a fraction
  // of zero.
  EXPECT_EQ(to_json(same->updated_at), "\"2026-01-01T00:00:00Z\"");

  auto changed = Project::update(pool(), p.id,
                                 json_body<UpdateProject>(R"({"name":"b","project_type":"general","default_agent_working_dir":""})"));
  ASSERT_TRUE(changed);
  EXPECT_EQ(changed->name, "b");
  EXPECT_EQ(changed->project_type, "general");
  EXPECT_EQ(changed->default_agent_working_dir, "");

  // The CHECK constraint on project_type holds for updates as well as inserts.
  EXPECT_TRUE(Project::update(pool(), p.id, json_body<UpdateProject>(R"({"project_type":"other"})")).error().is_check_violation());
  // Unlike a lookup, an update of an unknown id is an error, because it has no row to return.
  auto missing = Project::update(pool(), Uuid::new_v4(), json_body<UpdateProject>(R"({"name":"x"})"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), DbErrorKind::RowNotFound);
}

TEST_F(ProjectTest, RemoteProjectLinksAtMostOneLocalProject) {
  const Project a = create(R"({"name":"a","repositories":[]})");
  const Project b = create(R"({"name":"b","repositories":[]})");
  const Uuid remote = Uuid::new_v4();
  ASSERT_TRUE(Project::set_remote_project_id(pool(), a.id, remote));
  EXPECT_EQ((*Project::find_by_id(pool(), a.id))->remote_project_id, remote);
  // The link is unique across projects: while a holds this remote id, b cannot take it.
  auto twice = Project::set_remote_project_id(pool(), b.id, remote);
  ASSERT_FALSE(twice);
  EXPECT_TRUE(twice.error().is_unique_violation());
  // Clearing the link on a frees the id, so the same call for b now succeeds.
  ASSERT_TRUE(Project::set_remote_project_id(pool(), a.id, std::nullopt));
  EXPECT_TRUE(Project::set_remote_project_id(pool(), b.id, remote));
}

TEST_F(ProjectTest, DeleteCascadesToLinksTasksAndAttemptsButKeepsRepositoriesAndImages) {
  // Builds one row at each level below the project: repository link, task, workspace, session,
  // process and image link. Each of the tables counted below therefore had something to lose.
  const Uuid project = add_project();
  const Uuid repo = add("INSERT INTO repos (id, path, name, display_name) VALUES (?, '/r', 'r', 'r')");
  add("INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)", project, repo);
  const Uuid task = add_task(project);
  const Uuid session = add_session(add_workspace(task), "CLAUDE_CODE", "2026-01-01 00:00:00.000");
  add_process(session, "codingagent", "completed", "2026-01-01 00:00:00.000");
  auto image = Image::create(pool(), CreateImage{"a.png", "a.png", "image/png", 3, "h"}, Uuid::new_v4());
  ASSERT_TRUE(Image::associate_with_task(pool(), task, {image->id}));
  // A second project with one task shows that the delete reaches only its own project's rows.
  const Uuid other = add_project("other");
  add_task(other);

  // Inside a caller's transaction, as the record layer allows.
  auto tx = Transaction::begin(pool());
  ASSERT_TRUE(tx);
  // The result counts project rows only; the child rows removed by the cascade are not included,
  // so it is 1.
  EXPECT_EQ(*Project::delete_(*tx, project), 1);
  // Commit comes before the counts, because they read through the pool and another connection
  // would not see uncommitted changes.
  ASSERT_TRUE(tx->commit());

  EXPECT_EQ(count("SELECT count(*) FROM project_repos"), 0);
  // Two tasks existed; the one left belongs to the other project.
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM sessions"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM execution_processes"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM task_images"), 0);
  // Repositories and images are only linked to a project or task, so the links go and the rows
  // themselves stay.
  EXPECT_EQ(count("SELECT count(*) FROM repos"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM images"), 1);
  // Deleting again matches no row and reports 0 rather than an error.
  EXPECT_EQ(*Project::delete_(pool(), project), 0);
}

TEST_F(ProjectTest, AnUndecodableRowFailsTheWholeList) {
  create(R"({"name":"good","repositories":[]})");
  const Uuid bad = add_project("bad");
  // A UUID takes 16 bytes and this blob has two, so the column cannot be decoded.
  ASSERT_TRUE(execute(pool(), "UPDATE projects SET remote_project_id = x'0102' WHERE id = ?", bad));
  // The good row does not rescue the list: the call returns an error instead of skipping the bad
  // row, and the message names the column.
  auto all = Project::find_all(pool());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().kind(), DbErrorKind::ColumnDecode);
  EXPECT_NE(all.error().message().find("remote_project_id"), std::string::npos) << all.error().message();
}

TEST_F(ProjectTest, DeleteIsRefusedWhileAnotherProjectsTaskNamesOneOfItsWorkspaces) {
  const Uuid project = add_project();
  const Uuid workspace = add_workspace(add_task(project));
  const Uuid child = add_task(add_project("other"));
  // The child task sits in the other project but points at a workspace of this one. The cascade
  // would remove that workspace while the child still refers to it, so the foreign key refuses the
  // whole delete.
  ASSERT_TRUE(execute(pool(), "UPDATE tasks SET parent_workspace_id = ? WHERE id = ?", workspace, child));
  auto refused = Project::delete_(pool(), project);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_foreign_key_violation()) << refused.error().message();
  // The refused statement is undone as a whole, so the project is still there.
  EXPECT_TRUE(*Project::find_by_id(pool(), project));
}

TEST(ProjectJson, WritesEveryKeyInFieldOrder) {
  Project p{.id = *Uuid::parse("11111111-2222-4333-8444-555555555555"),
            .name = "Zelqo \"app\"",
            .project_type = "coding",
            .default_agent_working_dir = std::nullopt,
            .remote_project_id = std::nullopt,
            .hidden = true,
            .created_at = *utils::parse_timestamp("2026-02-21 10:00:00.123"),
            .updated_at = *utils::parse_timestamp("2026-02-21 10:00:01.000")};
  // Compared as one string, so key order counts too. The quotes in the name are escaped, null
  // optionals are written out, and .123 is kept while .000 disappears.
  constexpr const char* kJson =
      R"({"id":"11111111-2222-4333-8444-555555555555","name":"Zelqo \"app\"","project_type":"coding",)"
      R"("default_agent_working_dir":null,"remote_project_id":null,"hidden":true,)"
      R"("created_at":"2026-02-21T10:00:00.123Z","updated_at":"2026-02-21T10:00:01Z"})";
  EXPECT_EQ(to_json(p), kJson);
  auto back = from_json<Project>(kJson);
  ASSERT_TRUE(back) << back.error().to_string();
  // Comparing the text again checks the round trip of every field at once.
  EXPECT_EQ(to_json(*back), kJson);

  p.default_agent_working_dir = "";
  p.remote_project_id = *Uuid::parse("aaaaaaaa-2222-4333-8444-555555555555");
  EXPECT_NE(to_json(p).find(R"("default_agent_working_dir":"","remote_project_id":"aaaaaaaa-)"), std::string::npos);

  // The enum is written by its name, not as a number.
  EXPECT_EQ(to_json(SearchResult{"src", false, SearchMatchType::DirectoryName, 42}),
            R"({"path":"src","is_file":false,"match_type":"DirectoryName","score":42})");
}

TEST(ProjectJson, ReadersNameTheFaultyKey) {
  // The rows cover missing and duplicate keys and an error inside a list, whose text starts with
  // the path to the element, here repositories[0]. The last two are accepted: an unknown key is
  // skipped, a null project_type counts as absent, and an array may stand for an object with its
  // values in field order.
  struct Case {
    const char* json;
    const char* error;  // empty: accepted
  } cases[] = {
      {R"({"repositories":[]})", "missing field `name`"},
      {R"({"name":"a"})", "missing field `repositories`"},
      {R"({"name":"a","name":"b","repositories":[]})", "duplicate field `name`"},
      {R"({"name":"a","repositories":[{"display_name":"r"}]})", "repositories[0]: missing field `git_repo_path`"},
      {R"({"name":"a","repositories":[],"extra":{"x":1},"project_type":null})", ""},
      {R"(["a",null,[["r","/r"]],null])", ""},
  };
  for (const auto& c : cases) {
    auto body = from_json<CreateProject>(c.json);
    if (*c.error == '\0') {
      EXPECT_TRUE(body) << c.json << ": " << body.error().to_string();
    } else {
      ASSERT_FALSE(body) << c.json;
      EXPECT_EQ(body.error().to_string(), c.error);
    }
  }
  // Checks where positional values land: in the inner array "r" comes first and "/r" second, which
  // fills git_repo_path.
  auto positional = from_json<CreateProject>(R"(["a",null,[["r","/r"]],null])");
  EXPECT_EQ(positional->repositories.at(0).git_repo_path, "/r");
  // Several fields are missing here; the error names the first one after id in field order.
  EXPECT_EQ(from_json<Project>(R"({"id":"11111111-2222-4333-8444-555555555555"})").error().message,
            "missing field `name`");
  // A repeated key is refused rather than letting the last value win.
  EXPECT_EQ(from_json<UpdateProject>(R"({"hidden":true,"hidden":false})").error().message,
            "duplicate field `hidden`");
}

TEST(ProjectError, Messages) {
  // The first two texts are built by ProjectError, the second with the cause appended; a database
  // error passes its own message through unchanged.
  EXPECT_EQ(ProjectError::not_found().message(), "Project not found");
  EXPECT_EQ(ProjectError::create_failed("disk full").message(), "Failed to create project: disk full");
  EXPECT_EQ(ProjectError::database(DbError(DbErrorKind::Database, "database is locked")).message(),
            "database is locked");
}

}  // namespace
}  // namespace zq::db::models
