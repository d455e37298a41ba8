/*
 * Drives the two creation endpoints over HTTP, one that starts an existing task and one that
 * creates a task and starts it, and checks the replies together with the rows and worktrees they
 * leave. The start runs in the background, so the tests call start_failure with the attempt's id
 * before they look at what it left behind. The refusal tests share one shape: a table of cases
 * runs against the same database, and counts at the end show that nothing was written.
 */
#include "server/routes/task_attempts/attempt_routes_fixture.h"

#include "server/error/api_error.h"
#include "utils/values/time.h"

#include <gtest/gtest.h>

#include <regex>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using AttemptCreation = AttemptRoutesTest;

TEST_F(AttemptCreation, MakesOneWorktreePerRepositoryAndStartsInTheBackground) {
  auto t = task(project(), "Fix the login bug");
  auto api = source("api"), web = source("web");
  // Sent with web first, while the listing below is expected to begin with api: the order of the
  // request is not the order of the listing.
  auto created = data(create_attempt(t, Json::array({repo_input(web.id), repo_input(api.id)})));
  // The row as inserted: the directory is recorded after the reply's row was read.
  EXPECT_TRUE(created["container_ref"].is_null());
  EXPECT_TRUE(created["agent_working_dir"].is_null());
  const std::string branch = created["branch"];
  // The title's part of the name is cut at 16 characters: "fix-the-login-bug" has 17 and loses its
  // "g". Four hex digits stand before it, and since the search is not anchored at the front,
  // something may precede them.
  EXPECT_TRUE(std::regex_search(branch, std::regex("[0-9a-f]{4}-fix-the-login-bu$"))) << branch;
  const auto id = *utils::Uuid::parse(created["id"].get<std::string>());

  // Has to come before the row is read again: container_ref was null in the reply and must be a
  // string below.
  EXPECT_NE(start_failure(id), "");  // the profile's agent program does not exist
  auto row = data(get("/api/task-attempts/" + id.to_string()));
  ASSERT_TRUE(row["container_ref"].is_string());
  const fs::path dir = row["container_ref"].get<std::string>();
  for (const auto* name : {"api", "web"}) {
    // In a linked worktree .git is a file that points to the main repository, where an ordinary
    // clone has a directory. The check therefore tells a worktree from a clone.
    EXPECT_TRUE(fs::is_regular_file(dir / name / ".git")) << name;
    // Both worktrees are on the one branch the attempt was given. Git ends the printed name with a
    // newline, hence the one added here.
    EXPECT_EQ(test::GitRepo::at(dir / name).git({"branch", "--show-current"}), branch + "\n");
  }
  auto repos = data(get("/api/task-attempts/" + id.to_string() + "/repos"));
  ASSERT_EQ(repos.size(), 2u);
  EXPECT_EQ(repos[0]["name"], "api");
  EXPECT_EQ(repos[1]["name"], "web");
  for (const auto& r : repos) {
    EXPECT_EQ(r["target_branch"], "main");
    EXPECT_EQ(r["worktree_status"], "active");
  }
}

TEST_F(AttemptCreation, StartingARecurringTaskCreatesItsNextOccurrence) {
  auto t = task(project(), "water the plants");
  auto api = source("api");
  // The rule and the date are written straight into the row. A weekly rule moves 2099-01-01 on by
  // seven days, which gives the 2099-01-08 looked for below.
  sql(R"(UPDATE tasks SET recurrence_rule = '{"type":"weekly"}', planned_date = '2099-01-01' WHERE id = ?)", t);
  auto created = data(create_attempt(t, Json::array({repo_input(api.id)})));
  start_failure(*utils::Uuid::parse(created["id"].get<std::string>()));
  EXPECT_EQ(count("SELECT count(*) FROM tasks WHERE recurrence_source_task_id = ? AND planned_date = '2099-01-08'"
                  " AND status = 'todo'",
                  t.to_string()),
            1);
}

TEST_F(AttemptCreation, OneRepositoryGivesTheAgentItsWorkingDirectory) {
  auto t = task(project());
  auto plain = source("api"), nested = source("app", "services/web");
  // The expected directory is the repository's name followed by its own sub-directory, if it has
  // one: "app" with "services/web" gives "app/services/web". The pairs hold pointers, so the
  // repositories are not copied.
  for (const auto& [repo, expected] : {std::pair{&plain, "api"}, std::pair{&nested, "app/services/web"}}) {
    auto created = data(create_attempt(t, Json::array({repo_input(repo->id)})));
    EXPECT_EQ(created["agent_working_dir"], expected);
    const auto id = *utils::Uuid::parse(created["id"].get<std::string>());
    // The directory is taken from the row after this call, since the reply is made before it is
    // recorded.
    start_failure(id);
    // The task server finds its attempt from the directory the agent runs in.
    const std::string agent_dir = *workspace_row(id)->container_ref + "/" + expected;
    auto context = data(get("/api/containers/attempt-context?ref=" + agent_dir));
    EXPECT_EQ(context["workspace"]["id"], id.to_string()) << agent_dir;
  }
}

TEST_F(AttemptCreation, GeneralProjectsGetAPlaceholderBranchAndNoRepositories) {
  auto t = task(project_of_type("general"));
  auto api = source("api");
  // The second list names one repository twice, which an ordinary project refuses. A general
  // project accepts it, as it links no repositories to the attempt.
  for (const auto& repos : {Json::array(), Json::array({repo_input(api.id), repo_input(api.id)})}) {
    auto created = data(create_attempt(t, repos));
    EXPECT_TRUE(std::regex_match(created["branch"].get<std::string>(), std::regex("no-branch-[0-9a-f]{4}")))
        << created["branch"];
    EXPECT_TRUE(created["agent_working_dir"].is_null());
    const std::string id = created["id"];
    EXPECT_EQ(data(get("/api/task-attempts/" + id + "/repos")), Json::array());
    start_failure(*utils::Uuid::parse(id));
  }
  // Covers both rounds of the loop: neither the empty list nor the doubled one may have left a
  // link.
  EXPECT_EQ(count("SELECT count(*) FROM workspace_repos"), 0);
}

TEST_F(AttemptCreation, RefusalsLeaveNoWorkspaceBehind) {
  const auto p = project();
  auto t = task(p);
  auto api = source("api"), web = source("web");
  // The project's own: deleting another project's tasks clears repositories no project holds.
  for (const auto* repo : {&api, &web})
    sql("INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)", utils::Uuid::new_v4(), p, repo->id);
  const auto ghost = utils::Uuid::new_v4();
  const auto gone = project();
  // Made before its project is deleted, so this id did belong to a task once. Its case below
  // expects the same answer as an id that never existed.
  auto orphan = task(gone);
  ASSERT_EQ(call("DELETE", "/api/projects/" + gone.to_string()).status, 200u);
  struct Case {
    utils::Uuid task;
    Json repos;
    unsigned status;
    std::string message;  // the start of it
    // Cases that leave this out use the fixture's usual profile; only the last one names another
    // variant.
    Json executor_profile = AttemptRoutesTest::profile();
  };
  // In the lists that mix a good repository with a bad one the good one comes first, so a check
  // that looked only at the first entry would let them through. The first case uses a branch name
  // with leading dashes, which git could take for an option.
  for (const auto& c : std::vector<Case>{
           {t, Json::array({repo_input(api.id, "--upload-pack=touch x")}), 400, "refusing invalid branch name"},
           {t, Json::array(), 400, "At least one repository is required"},
           {ghost, Json::array({repo_input(api.id)}), 404, "Task not found."},
           {orphan, Json::array({repo_input(api.id)}), 404, "Task not found."},
           {t, Json::array({repo_input(ghost)}), 404, "Repository not found."},
           {t, Json::array({repo_input(web.id), repo_input(ghost)}), 404, "Repository not found."},
           {t, Json::array({repo_input(api.id), repo_input(api.id)}), 400,
            "Repository " + api.id.to_string() + " is listed more than once"},
           {t, Json::array({repo_input(web.id), repo_input(api.id, "no-such-branch")}), 422, "Branch not found"},
           {t, Json::array({repo_input(api.id)}), 400, "Unknown executor type: CLAUDE_CODE:NOPE",
            AttemptRoutesTest::profile("NOPE")},
       }) {
    auto reply = create_attempt(c.task, c.repos, c.executor_profile);
    EXPECT_EQ(reply.status, c.status) << c.repos.dump() << " " << reply.body;
    const std::string message = parsed(reply).value("message", "");
    EXPECT_TRUE(message.starts_with(c.message)) << message;
    // Only the missing branch answers 422. Its message has to name the branch and then, after a
    // blank line, give the hints for git failures.
    if (c.status == 422) {
      EXPECT_NE(message.find("no-such-branch"), std::string::npos) << message;
      // The hints follow the error, in the settings' language like the rest ("BROWSER", none detected: English).
      EXPECT_NE(message.find("\n\nGit operation failed. Suggestion: "), std::string::npos) << message;
    }
  }
  // One count after all the cases is enough, as a row left by an earlier one would still be there.
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM workspace_repos"), 0);
}

TEST_F(AttemptCreation, BodiesReadAsObjectsOrPositionalArrays) {
  auto t = task(project_of_type("general"));
  // In the positional form the outer array holds the task, the profile and the repositories in
  // that order, and the inner one a repository and its branch. The repository's id is random,
  // which does no harm because the project is a general one.
  auto as_array = call("POST", "/api/task-attempts",
                       Json::array({t.to_string(), profile(), Json::array({Json::array({utils::Uuid::new_v4().to_string(), "main"})})}));
  start_failure(*utils::Uuid::parse(data(as_array)["id"].get<std::string>()));
  // A field the endpoint does not know is ignored and not refused.
  auto extra = call("POST", "/api/task-attempts",
                    Json{{"task_id", t.to_string()}, {"executor_profile_id", profile()}, {"repos", Json::array()},
                         {"unknown", 1}});
  start_failure(*utils::Uuid::parse(data(extra)["id"].get<std::string>()));

  struct Case {
    std::string body;
    unsigned status;
    std::string text;
  };
  const std::string id = t.to_string();
  // These bodies are raw text because a Json object cannot hold the same key twice, nor broken
  // JSON. JSON that parses but does not fit the request gives 422, while text that does not parse
  // gives 400.
  for (const auto& c : std::vector<Case>{
           {R"({"task_id":")" + id + R"(","task_id":")" + id + R"(","executor_profile_id":{"executor":"CLAUDE_CODE"},"repos":[]})",
            422, "duplicate field `task_id`"},
           {R"({"executor_profile_id":{"executor":"CLAUDE_CODE"}})", 422, "missing field `task_id`"},
           {R"({"task_id":")" + id + R"(","executor_profile_id":{"executor":"CLAUDE_CODE"}})", 422, "missing field `repos`"},
           {"{", 400, "Failed to parse the request body as JSON"},
       }) {
    auto reply = test::HttpClient(server_->port())
                     .request("POST", "/api/task-attempts", {{"Content-Type", "application/json"}}, c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    EXPECT_NE(reply.body.find(c.text), std::string::npos) << reply.body;
  }
  // The content type is judged before the content: "{}" lacks task_id and would give 422, but
  // without the header the answer is 415.
  EXPECT_EQ(test::HttpClient(server_->port()).request("POST", "/api/task-attempts", {}, "{}").status, 415u);
}

// ---- POST /api/tasks/create-and-start ----

class CreateAndStart : public AttemptRoutesTest {
 protected:
  // Posts a task and its start in one request, with the fixture's profile. Fields in extra are
  // merged over the task's own, so they can add to or replace them. Its default is a null value
  // and not an empty object, and update() accepts only objects, hence the test.
  test::HttpReply start(const utils::Uuid& project_id, const std::string& title, Json repos, Json extra = {}) {
    Json task{{"project_id", project_id.to_string()}, {"title", title}};
    if (extra.is_object()) task.update(extra);
    return call("POST", "/api/tasks/create-and-start",
                Json{{"task", task}, {"executor_profile_id", profile()}, {"repos", std::move(repos)}});
  }
  Json task_row(const std::string& id) { return data(get("/api/tasks/" + id)); }
};

TEST_F(CreateAndStart, APlannedTaskIsOnlyStoredWithWhatItsStartNeeds) {
  auto p = project();
  auto api = source("api");
  // An hour ahead keeps the planned time in the future for as long as the test runs, and that is
  // what makes the task wait.
  const auto later = utils::format_rfc3339(utils::now_utc() + std::chrono::hours(1));
  auto reply = data(start(p, "later", Json::array({repo_input(api.id)}), {{"planned_time", later}}));
  EXPECT_EQ(reply["executor"], "CLAUDE_CODE");
  EXPECT_EQ(reply["has_in_progress_attempt"], false);
  EXPECT_EQ(reply["last_attempt_failed"], false);
  auto row = task_row(reply["id"]);
  EXPECT_EQ(row["schedule_status"], "pending");
  // The row holds the profile as JSON text inside a string, so it has to be parsed a second time.
  EXPECT_EQ(Json::parse(row["schedule_executor_profile"].get<std::string>())["variant"], "MISSING");
  // Compared as text, so the order of the keys and the lack of spaces count as well.
  EXPECT_EQ(row["schedule_repos_json"],
            R"([{"repo_id":")" + api.id.to_string() + R"(","target_branch":"main"}])");
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
}

TEST_F(CreateAndStart, RecurringAndPastPlannedTasksStartAtOnce) {
  auto p = project();
  auto api = source("api");
  const auto earlier = utils::format_rfc3339(utils::now_utc() - std::chrono::hours(1));
  struct Case {
    Json extra;
    Json schedule_status;
  };
  // Both tasks start at once but end with a different schedule status: "idle" for the one with a
  // recurrence rule, null for the one whose planned time is an hour past.
  for (const auto& c : {Case{{{"recurrence_rule", "FREQ=DAILY"}}, "idle"}, Case{{{"planned_time", earlier}}, nullptr}}) {
    auto reply = data(start(p, "now", Json::array({repo_input(api.id)}), c.extra));
    EXPECT_EQ(reply["executor"], "CLAUDE_CODE");
    EXPECT_EQ(task_row(reply["id"])["schedule_status"], c.schedule_status);
    // The reply describes the task and not the attempt, so the attempt is looked up through the
    // task's id.
    auto attempts = workspaces_of(*utils::Uuid::parse(reply["id"].get<std::string>()));
    ASSERT_EQ(attempts.size(), 1u);
    EXPECT_EQ(attempts[0].agent_working_dir, "api");
    start_failure(attempts[0].id);
  }
}

TEST_F(CreateAndStart, AGeneralProjectStartsWithoutRepositories) {
  auto reply = data(start(project_of_type("general"), "notes", Json::array()));
  auto attempts = workspaces_of(*utils::Uuid::parse(reply["id"].get<std::string>()));
  // An ASSERT and not an EXPECT, because the next line takes the first element and must not run on
  // an empty list.
  ASSERT_EQ(attempts.size(), 1u);
  EXPECT_TRUE(attempts[0].branch.starts_with("no-branch-")) << attempts[0].branch;
  start_failure(attempts[0].id);
}

TEST_F(CreateAndStart, RefusalsWriteNothing) {
  auto p = project();
  auto api = source("api"), web = source("web");
  const auto ghost = utils::Uuid::new_v4();
  struct Case {
    std::string title;
    Json repos;
    unsigned status;
    std::string message;  // the start of it
    Json executor_profile = AttemptRoutesTest::profile();
    // Set only by the case with an unknown project. The others fall back to the shared project
    // through value_or.
    std::optional<utils::Uuid> project = std::nullopt;
  };
  // An unknown repository gives 400 here, where the endpoint for existing tasks answers 404. An
  // unknown project gives 400 as well.
  for (const auto& c : std::vector<Case>{
           {"unsafe", Json::array({repo_input(api.id, "-b")}), 400, "refusing invalid branch name"},
           {"none", Json::array(), 400, "At least one repository is required"},
           {"ghost", Json::array({repo_input(ghost)}), 400, "Repository not found"},
           {"ghosts", Json::array({repo_input(api.id), repo_input(ghost)}), 400, "Repository not found"},
           {"twice", Json::array({repo_input(api.id), repo_input(api.id)}), 400, "Repository " + api.id.to_string()},
           {"branch", Json::array({repo_input(web.id), repo_input(api.id, "no-such-branch")}), 422,
            "Branch not found: no-such-branch"},
           {"variant", Json::array({repo_input(api.id)}), 400, "Unknown executor type: CLAUDE_CODE:NOPE",
            AttemptRoutesTest::profile("NOPE")},
           {"project", Json::array({repo_input(api.id)}), 400, "Project not found", AttemptRoutesTest::profile(), ghost},
       }) {
    Json task{{"project_id", c.project.value_or(p).to_string()}, {"title", c.title}};
    // Posted directly and not through start(), which fixes the profile that the "variant" case has
    // to change.
    auto reply = call("POST", "/api/tasks/create-and-start",
                      Json{{"task", task}, {"executor_profile_id", c.executor_profile}, {"repos", c.repos}});
    EXPECT_EQ(reply.status, c.status) << c.title << " " << reply.body;
    const std::string message = parsed(reply).value("message", "");
    EXPECT_TRUE(message.starts_with(c.message)) << c.title << ": " << message;
  }
  EXPECT_EQ(count("SELECT count(*) FROM tasks"), 0) << "a retried request must not make duplicates";
  EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
}

}  // namespace
}  // namespace zq::server::routes::testing
