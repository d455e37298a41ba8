/*
 * Sends requests to the pull-request routes and checks the reply together with what it left
 * behind: database rows, branches on the origin, commands run, analytics and remote updates.
 * `PrRoutes` supplies hosted repositories, scripted tools and recorders, and `FromPr` adds a
 * project and a pull request's branch. A test usually installs the tools, scripts the answers of
 * gh, makes a repository, starts an attempt and then posts. `tools()` must run before anything
 * reads `fake_`, which is empty until then. Some effects may come after the reply, so those are
 * polled with `eventually` instead of being checked at once.
 */
#include "server/routes/task_attempts/git_actions_fixture.h"

#include "db/models/execution_process.h"
#include "db/models/session.h"
#include "server/router.h"
#include "server/routes/analytics_collector.h"
#include "server/routes/task_attempts/pr_description.h"
#include "tests/support/fake_cli/fake_cli.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_services.h"

#include <gtest/gtest.h>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Ordered = nlohmann::ordered_json;
using Argv = std::vector<std::string>;
using task_attempts::DEFAULT_PR_DESCRIPTION_PROMPT;
using task_attempts::pr_description_prompt;

// The scripted answer to `gh repo view`. Its owner and name reappear in the commands the tests
// expect: github.com/acme/widgets for `pr create`, acme/widgets for `pr checkout`.
constexpr std::string_view kRepoView =
    R"({"owner":{"login":"acme"},"name":"widgets","url":"https://github.com/acme/widgets"})";
// The scripted `pr create` output carries no separate number, so the 42 expected in the merges row
// has to be read from the end of this address.
const std::string kPrUrl = "https://github.com/acme/widgets/pull/42";

// The pull-request routes against repositories whose bare origin lies under a
// path that names the host, so that git pushes to disk while the providers
// see a GitHub or Azure DevOps address; gh, az and the browser are fakes.
class PrRoutes : public GitActionsTest {
 protected:
  // The recorders are put into the state before the router is built from it. They already exist at
  // this point, because member initializers run before the constructor's body.
  PrRoutes() {
    state_->remote_client = remote_;
    state_->recurrence = recurrence_;
    server_.emplace(router(*state_));
  }

  // A repository "widgets" whose origin is `<tmp>/<origin>`.
  Source hosted(const std::string& origin) {
    test::GitRepo git(tmp_.path() / "src" / "widgets");
    git.write("README.md", "# widgets\n");
    git.commit_all("first");
    // The origin's path has parents such as github.com/acme that do not exist in the temporary
    // directory yet, so they are made before the origin is added.
    fs::create_directories((tmp_.path() / origin).parent_path());
    git.add_origin(tmp_.path() / origin);
    auto id = utils::Uuid::new_v4();
    sql("INSERT INTO repos (id, path, name, display_name) VALUES (?, ?, 'widgets', 'widgets')", id,
        git.path().string());
    // The repository is moved out last, after its path has been bound into the repos row above.
    return {std::move(git), id};
  }
  Source github() { return hosted("github.com/acme/widgets.git"); }

  // The fake tools, installed anew: `tools` are on PATH, the rest missing.
  test::FakeCli& tools(std::vector<std::string> names = {"gh", "az", "xdg-open"}) {
    fake_.reset();
    fake_.emplace(std::move(names));
    // The create route opens the new pull request with xdg-open, so an empty reply is scripted for
    // it whatever tools a test asks for.
    fake_->on("xdg-open", {}, {{}});
    return *fake_;
  }
  // Keeps the order of `fake_->runs()`, which the tests rely on when they take `back()` as the
  // latest command.
  std::vector<test::FakeCliRun> runs_of(const std::string& tool) {
    std::vector<test::FakeCliRun> out;
    for (auto& r : fake_->runs())
      if (r.tool == tool) out.push_back(std::move(r));
    return out;
  }
  // Waits (generously) for `n` runs of `tool`.
  std::vector<test::FakeCliRun> await_runs(const std::string& tool, std::size_t n) {
    // The lambda only tells whether enough runs are there, so the list is read once more for the
    // caller after the wait.
    EXPECT_TRUE(eventually([&] { return runs_of(tool).size() >= n; }, std::chrono::seconds(20))) << tool;
    return runs_of(tool);
  }

  // `extra` is merged last and replaces keys of the same name. The plain body names no target
  // branch, which leaves the choice to the workspace's target, main in these tests.
  static Json pr_body(const Source& s, Json extra = Json::object()) {
    Json body{{"title", "Add widgets"}, {"body", "Adds them."}, {"repo_id", s.id.to_string()}};
    body.update(extra);
    return body;
  }
  bool on_origin(const Source& s, const std::string& branch) {
    // `ls-remote` asks the origin itself, not the local tracking refs, and prints nothing when no
    // ref matches. Empty output therefore means the branch was never pushed there. The full
    // `refs/heads/` name keeps a longer branch name with the same ending from matching.
    return !s.git.git({"ls-remote", "--heads", "origin", "refs/heads/" + branch}).empty();
  }
  std::string task_status(const utils::Uuid& id) {
    auto s = db::fetch_one<std::string>(state_->db.pool(), "SELECT status FROM tasks WHERE id = ?", id);
    // A missing row reads as an empty string, which equals none of the statuses the tests compare
    // with.
    return s ? *s : "";
  }

  // Empty until a test calls `tools()`; `runs_of` and `await_runs` need it filled.
  std::optional<test::FakeCli> fake_;
  std::shared_ptr<test::RecordingRemoteClient> remote_ = std::make_shared<test::RecordingRemoteClient>();
  std::shared_ptr<test::RecordingRecurrence> recurrence_ = std::make_shared<test::RecordingRecurrence>();
  AnalyticsCollector analytics_{*state_};
};

TEST_F(PrRoutes, CreatePushesOpensRecordsAndReportsTheNewPullRequest) {
  auto& gh = tools();
  gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
  // The address is wrapped in a line of progress text and a trailing newline, so the route has to
  // pick it out of the output instead of taking the output whole.
  gh.on("gh", {"pr", "create"}, {{"Creating pull request\n" + std::string(kPrUrl) + "\n"}});
  auto repo = github();
  auto a = started_with_work(repo);

  EXPECT_EQ(data(post(a, "/pr", pr_body(repo))), kPrUrl);

  EXPECT_TRUE(on_origin(repo, a.branch));
  const auto args = runs_of("gh").back().args;
  // Stops the test before the iterator arithmetic below could run past the end. The first ten
  // arguments are compared exactly, the ones after them only counted.
  ASSERT_GE(args.size(), 12u);
  EXPECT_EQ(Argv(args.begin(), args.begin() + 10),
            (Argv{"pr", "create", "--repo", "github.com/acme/widgets", "--head", a.branch, "--base", "main", "--title",
                  "Add widgets"}));
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE workspace_id = ? AND repo_id = ? AND merge_type = 'pr' AND "
                  "pr_number = 42 AND pr_url = ? AND pr_status = 'open' AND target_branch_name = 'main'",
                  a.id, repo.id, std::string(kPrUrl)),
            1);

  // The browser may be started after the reply has gone out, so its run is awaited and not read at
  // once.
  EXPECT_EQ(await_runs("xdg-open", 1)[0].args, Argv{std::string(kPrUrl)});
  // Comparing dumped text from an ordered object checks the order of the properties as well as
  // their values.
  EXPECT_EQ(analytics_.only("pr_created").dump(),
            Ordered({{"workspace_id", a.id.to_string()}, {"provider", "GitHub"}}).dump());
  // The remote update can also arrive after the reply. The assertion ends the test on a timeout,
  // which keeps the `[0]` below from reading an empty list.
  ASSERT_TRUE(eventually([&] { return !remote_->upserts_sent().empty(); }));
  // The exact text also shows that an open pull request's missing merge time and merge commit are
  // left out of the update, not sent as null.
  EXPECT_EQ(utils::json::to_json(remote_->upserts_sent()[0]),
            R"({"url":")" + std::string(kPrUrl) + R"(","number":42,"status":"open","target_branch_name":"main",)"
                R"("local_workspace_id":")" + a.id.to_string() + R"("})");
}

TEST_F(PrRoutes, ARemoteTargetIsCheckedAndStoredWithoutItsRemote) {
  auto& gh = tools();
  gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
  gh.on("gh", {"pr", "create"}, {{std::string(kPrUrl)}});
  auto repo = github();
  auto a = started_with_work(repo);

  // The origin without main: refused, nothing pushed, no host asked.
  const auto bare = tmp_.path() / "github.com/acme/widgets.git";
  // Renaming the bare repository's branch makes the target vanish from the origin, and renaming it
  // back restores it with the same history for the second half.
  test::run_git(bare, {"branch", "-m", "main", "trunk"});
  auto refused = error_data(post(a, "/pr", pr_body(repo, {{"target_branch", "origin/main"}})));
  // The refusal repeats the branch as the request wrote it, with its remote prefix.
  EXPECT_EQ(refused, Json({{"type", "target_branch_not_found"}, {"branch", "origin/main"}}));
  EXPECT_FALSE(on_origin(repo, a.branch));
  EXPECT_TRUE(runs_of("gh").empty());

  test::run_git(bare, {"branch", "-m", "trunk", "main"});
  // The same target is now accepted. "origin/main" in the request becomes "main" both in the
  // `--base` argument and in the stored row.
  EXPECT_EQ(data(post(a, "/pr", pr_body(repo, {{"target_branch", "origin/main"}, {"draft", true}}))), kPrUrl);
  auto args = runs_of("gh").back().args;
  ASSERT_GE(args.size(), 12u);
  // Positions 6 and 7 follow pr, create, `--repo` with its value and `--head` with its value.
  EXPECT_EQ(Argv(args.begin() + 6, args.begin() + 8), (Argv{"--base", "main"}));
  EXPECT_EQ(args.back(), "--draft");
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE workspace_id = ? AND target_branch_name = 'main'", a.id), 1);
}

TEST_F(PrRoutes, BranchNamesFromTheBodyThatGitWouldReadAsOptionsAreRefused) {
  tools();
  auto repo = github();
  auto a = started_with_work(repo);
  // git reads `--upload-pack=<program>` as a program to start and not as a branch. The request is
  // answered with a plain 400 and not a typed refusal, before any push or tool run.
  auto r = post(a, "/pr", pr_body(repo, {{"target_branch", "--upload-pack=touch pwned"}}));
  EXPECT_EQ(r.status, 400u) << r.body;
  EXPECT_FALSE(on_origin(repo, a.branch));
  EXPECT_TRUE(fake_->runs().empty());
}

TEST_F(PrRoutes, AnUnknownHostIsRefusedAfterThePush) {
  tools();
  auto repo = hosted("git.example.org/acme/widgets.git");
  auto a = started_with_work(repo);
  EXPECT_EQ(error_data(post(a, "/pr", pr_body(repo))), Json({{"type", "unsupported_provider"}}));
  // The push needs only git, while opening the pull request needs a known provider. The refused
  // request therefore leaves its branch on the origin, but no merges row and no tool run.
  EXPECT_TRUE(on_origin(repo, a.branch));
  EXPECT_EQ(count("SELECT count(*) FROM merges"), 0);
  EXPECT_TRUE(fake_->runs().empty());
}

TEST_F(PrRoutes, ProviderFailuresAnswerTypedOrAsInternalErrors) {
  auto repo = github();
  auto a = started_with_work(repo);
  struct Case {
    const char* name;
    std::vector<std::string> tools;
    // The reply's fields are the standard output, the standard error and the exit code, in that
    // order; the checkout script further down also uses a fourth, a shell command.
    test::FakeCliReply create;
    unsigned status;
    // Compared only when the expected status is 200, so the "forbidden" case leaves it null.
    Json error_data;
  };
  const std::vector<Case> cases{
      {"signed out", {"gh", "xdg-open"}, {"", "To get started with GitHub CLI, please run:  gh auth login", 4}, 200,
       Json{{"type", "cli_not_logged_in"}, {"provider", "git_hub"}}},
      {"gh missing", {"xdg-open"}, {}, 200, Json{{"type", "cli_not_installed"}, {"provider", "git_hub"}}},
      {"forbidden", {"gh", "xdg-open"}, {"", "HTTP 403: Resource not accessible (forbidden)", 1}, 500, Json()},
  };
  // One attempt serves all the cases, so the later rounds push a branch that is already on the
  // origin.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& gh = tools(c.tools);
    gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
    gh.on("gh", {"pr", "create"}, {c.create});
    test::LogCapture log;
    auto r = post(a, "/pr", pr_body(repo));
    // Typed refusals travel with status 200 and their data in the body, while a failure that has
    // no tag, such as the 403, becomes a 500.
    if (c.status == 200) {
      EXPECT_EQ(error_data(r), c.error_data);
    } else {
      EXPECT_EQ(r.status, c.status) << r.body;
    }
    // The capture is made anew in each round, so exactly one line must come from this request. The
    // log names the provider "GitHub", while the typed refusal spells it "git_hub".
    EXPECT_EQ(log.count("Failed to create PR for attempt " + a.id.to_string() + " using GitHub: "), 1) << log.text();
  }
  EXPECT_EQ(count("SELECT count(*) FROM merges"), 0);
}

TEST_F(PrRoutes, TheDescriptionFollowUpRunsOnlyAfterAnAgentRunWithItsProfile) {
  auto& gh = tools();
  gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
  gh.on("gh", {"pr", "create"}, {{std::string(kPrUrl)}});
  auto repo = github();
  auto a = started_with_work(repo);
  // No agent ever ran in the workspace: a session is opened, nothing started.
  sql("DELETE FROM sessions WHERE workspace_id = ?", a.id);
  {
    test::LogCapture log;
    // Having no agent run to follow does not fail the request: the pull request is still created
    // and its address returned, and only the log tells that the follow-up was skipped.
    EXPECT_EQ(data(post(a, "/pr", pr_body(repo, {{"auto_generate_description", true}}))), kPrUrl);
    EXPECT_EQ(log.count("skipping PR description follow-up"), 1) << log.text();
  }
  EXPECT_EQ(count("SELECT count(*) FROM execution_processes e JOIN sessions s ON s.id = e.session_id "
                  "WHERE s.workspace_id = ?",
                  a.id),
            0);

  // The latest agent run was a review: its profile runs the follow-up, with the user's template filled.
  auto config = state_->config->snapshot();
  // Uses the address twice, to show that each occurrence is filled and not just the first.
  config.pr_auto_description_prompt = "Edit #{pr_number}: {pr_url} ({pr_url})";
  state_->config->replace(config);
  auto session = db::models::Session::create(state_->db.pool(), std::nullopt, utils::Uuid::new_v4(), a.id);
  ASSERT_TRUE(session);
  // The variant name "MISSING" comes from this record alone, so finding it in the started action
  // below proves that the profile was taken from the review run.
  executors::ExecutorProfileId reviewer{executors::BaseCodingAgent::CLAUDE_CODE, "MISSING", std::nullopt,
                                        std::nullopt};
  ASSERT_TRUE(db::models::ExecutionProcess::create(
      state_->db.pool(), utils::Uuid::new_v4(), session->id, db::models::ExecutionProcessRunReason::codingagent,
      executors::ExecutorAction(executors::ReviewRequest{reviewer, std::nullopt, "review it", std::nullopt, std::nullopt}),
      {}));
  EXPECT_EQ(data(post(a, "/pr", pr_body(repo, {{"auto_generate_description", true}}))), kPrUrl);

  // The review inserted above is a codingagent run too, so the newest must be picked to get the
  // follow-up. The rowid decides when both were created at the same timestamp.
  auto started = db::fetch_one<std::string>(
      state_->db.pool(),
      "SELECT e.executor_action FROM execution_processes e JOIN sessions s ON s.id = e.session_id "
      "WHERE s.workspace_id = ? AND e.run_reason = 'codingagent' ORDER BY e.created_at DESC, e.rowid DESC LIMIT 1",
      a.id);
  ASSERT_TRUE(started);
  auto action = Json::parse(*started);
  // The review run recorded no conversation to go on with, so the follow-up starts as an initial
  // request.
  EXPECT_EQ(action["typ"]["type"], "CodingAgentInitialRequest") << *started;
  EXPECT_EQ(action["typ"]["prompt"], "Edit #42: " + std::string(kPrUrl) + " (" + std::string(kPrUrl) + ")");
  // The profile's two unset fields do not appear in the stored JSON at all.
  EXPECT_EQ(action["typ"]["executor_profile_id"], Json({{"executor", "CLAUDE_CODE"}, {"variant", "MISSING"}}));
}

TEST(PrDescription, PlaceholdersAreFilledWhereverTheyStand) {
  // The number is filled before the address, so a "{pr_number}" that arrives inside the address is
  // left as it stands. A negative number keeps its sign: "#{pr_number}" with -3 gives "#-3".
  EXPECT_EQ(pr_description_prompt("#{pr_number} {pr_url} {pr_url}", -3, "u{pr_number}"), "#-3 u{pr_number} u{pr_number}");
  EXPECT_EQ(pr_description_prompt("as written", 1, "u"), "as written");
  const std::string prompt = pr_description_prompt(DEFAULT_PR_DESCRIPTION_PROMPT, 42, "https://x/42");
  EXPECT_TRUE(prompt.starts_with("Update the PR that was just created with a better title and description.\n"
                                 "The PR number is #42 and the URL is https://x/42.\n\n"));
  // Only the two ends and two phrases in between are pinned, so the rest of the built-in wording
  // can change without breaking this test.
  EXPECT_NE(prompt.find("postfixed with \"(Zelqo)\"\n"), std::string::npos);
  EXPECT_NE(prompt.find("\n   - At the end, include a note: \"This PR was written using [Zelqo](http"), std::string::npos);
  EXPECT_TRUE(prompt.ends_with("(gh pr edit for GitHub, az repos pr update for Azure DevOps)."));
}

// ---- attach and comments ----------------------------------------------------------

std::string pr_list(const std::string& state, const std::string& merge_commit = "null") {
  // `merge_commit` is pasted in as raw JSON, so a caller passes either null or a whole object such
  // as {"oid":"abc123"}. `mergedAt` is null whatever the state.
  return R"([{"number":7,"url":"https://github.com/acme/widgets/pull/7","state":")" + state +
         R"(","mergedAt":null,"mergeCommit":)" + merge_commit + "}]";
}

TEST_F(PrRoutes, AttachRecordsTheBranchsPullRequestAndCompletesAMergedOne) {
  auto& gh = tools();
  gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
  // The replies are used in order: the first attach finds no pull request, the second finds a
  // merged one.
  gh.on("gh", {"pr", "list"}, {{"[]"}, {pr_list("MERGED", R"({"oid":"abc123"})")}});
  auto repo = github();
  auto t = task(project(), "t", "inreview");
  auto a = started(t, {&repo});

  EXPECT_EQ(data(post(a, "/pr/attach", repo_body(repo))),
            Json({{"pr_attached", false}, {"pr_url", nullptr}, {"pr_number", nullptr}, {"pr_status", nullptr}}));
  EXPECT_EQ(count("SELECT count(*) FROM merges"), 0);

  EXPECT_EQ(data(post(a, "/pr/attach", repo_body(repo))),
            Json({{"pr_attached", true},
                  {"pr_url", "https://github.com/acme/widgets/pull/7"},
                  {"pr_number", 7},
                  {"pr_status", "merged"}}));
  // The scripted answer had no merge time, yet the row must have one, so it is filled in when the
  // merge is recorded.
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE workspace_id = ? AND pr_number = 7 AND pr_status = 'merged' "
                  "AND pr_merge_commit_sha = 'abc123' AND pr_merged_at IS NOT NULL AND target_branch_name = 'main'",
                  a.id),
            1);
  EXPECT_EQ(task_status(t), "done");
  EXPECT_TRUE(workspace_row(a.id)->archived);
  auto calls = recurrence_->calls();
  // Exactly one call is expected, carrying the status the task had before it became done.
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].from, db::models::TaskStatus::inreview);
  ASSERT_TRUE(eventually([&] { return !remote_->upserts_sent().empty(); }));
  auto sent = remote_->upserts_sent()[0];
  EXPECT_EQ(sent.status, remote_records::PullRequestStatus::merged);
  EXPECT_FALSE(sent.merged_at) << "the attach route sends no merge time";
  EXPECT_EQ(sent.merge_commit_sha, "abc123");

  // Recorded now: answered from the record, the host not asked again.
  const auto asked = fake_->runs().size();
  EXPECT_EQ(data(post(a, "/pr/attach", repo_body(repo)))["pr_status"], "merged");
  EXPECT_EQ(fake_->runs().size(), asked);
}

TEST_F(PrRoutes, AttachingAClosedPullRequestLeavesTheTaskAndTheWorkspaceAlone) {
  auto& gh = tools();
  gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
  gh.on("gh", {"pr", "list"}, {{pr_list("CLOSED")}});
  auto repo = github();
  auto t = task(project(), "t", "inprogress");
  auto a = started(t, {&repo});
  // The attempt's start, its agent missing, has already moved the task on (to review).
  const std::string before = task_status(t);
  EXPECT_EQ(data(post(a, "/pr/attach", repo_body(repo)))["pr_status"], "closed");
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE pr_status = 'closed' AND pr_merged_at IS NULL"), 1);
  EXPECT_EQ(task_status(t), before);
  EXPECT_FALSE(workspace_row(a.id)->archived);
  EXPECT_TRUE(recurrence_->calls().empty());
}

TEST_F(PrRoutes, CommentsComeFromTheRecordedPullRequestOnly) {
  auto& gh = tools();
  gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
  // The first source, the pull request's conversation, holds the later comment, and the second,
  // `gh api`, holds the earlier one on a line of a file. Getting "early" first below shows that
  // the two lists are merged by time and not simply joined.
  gh.on("gh", {"pr", "view", "7"},
        {{R"({"comments":[{"id":"c1","author":{"login":"ann"},"authorAssociation":"MEMBER","body":"late",)"
          R"("createdAt":"2026-01-02T00:00:00Z","url":"u1"}]})"}});
  gh.on("gh", {"api"},
        {{R"([{"id":5,"user":{"login":"bob"},"body":"early","created_at":"2026-01-01T00:00:00Z",)"
          R"("html_url":"u2","path":"a.txt","line":3,"side":"RIGHT","diff_hunk":"@@","author_association":"NONE"}])"}});
  auto repo = github();
  auto a = started_with_work(repo);
  const std::string query = "/api/task-attempts/" + a.id.to_string() + "/pr/comments?repo_id=" + repo.id.to_string();

  EXPECT_EQ(error_data(get(query)), Json({{"type", "no_pr_attached"}}));
  // The creation time is fixed so that the direct merge inserted later, dated a month after it, is
  // certain to be the newer row.
  sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, pr_number, pr_url, pr_status, target_branch_name, "
      "created_at) VALUES (?, ?, ?, 'pr', 7, 'https://github.com/acme/widgets/pull/7', 'open', 'main', "
      "'2026-01-01 00:00:00.000')",
      utils::Uuid::new_v4(), a.id, repo.id);
  auto comments = data(get(query))["comments"];
  ASSERT_EQ(comments.size(), 2u) << comments;
  EXPECT_EQ(comments[0]["body"], "early");
  EXPECT_EQ(comments[1]["body"], "late");

  // A direct merge after it is the newest: no pull request attached.
  sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, merge_commit, target_branch_name, created_at) "
      "VALUES (?, ?, ?, 'direct', 'abc', 'main', '2026-02-01 00:00:00.000')",
      utils::Uuid::new_v4(), a.id, repo.id);
  EXPECT_EQ(error_data(get(query)), Json({{"type", "no_pr_attached"}}));
}

TEST_F(PrRoutes, AnUnknownHostIsTypedForAttachButInternalForComments) {
  tools();
  auto repo = hosted("git.example.org/acme/widgets.git");
  auto a = started_with_work(repo);
  EXPECT_EQ(error_data(post(a, "/pr/attach", repo_body(repo))), Json({{"type", "unsupported_provider"}}));
  // Without a recorded pull request the route would answer no_pr_attached and never get as far as
  // the provider.
  sql("INSERT INTO merges (id, workspace_id, repo_id, merge_type, pr_number, pr_url, pr_status, target_branch_name) "
      "VALUES (?, ?, ?, 'pr', 7, 'https://git.example.org/acme/widgets/pull/7', 'open', 'main')",
      utils::Uuid::new_v4(), a.id, repo.id);
  auto r = get("/api/task-attempts/" + a.id.to_string() + "/pr/comments?repo_id=" + repo.id.to_string());
  EXPECT_EQ(r.status, 500u) << r.body;
}

// ---- workspace from a pull request -----------------------------------------------------

class FromPr : public PrRoutes {
 protected:
  // `repo` in a project of its own, with a pull request's branch "feature" on its origin.
  utils::Uuid in_project(const Source& repo) {
    auto p = project();
    sql("INSERT INTO project_repos (id, project_id, repo_id) VALUES (?, ?, ?)", utils::Uuid::new_v4(), p, repo.id);
    // The branch is pushed and then deleted locally, so the route can get it only from the origin.
    // main is checked out first because git will not delete the current branch, and `-D` is needed
    // because the work was never merged into main.
    repo.git.git({"checkout", "-q", "-b", "feature"});
    repo.git.write("feature.txt", "f\n");
    repo.git.commit_all("feature work");
    repo.git.git({"push", "-q", "origin", "feature"});
    repo.git.git({"checkout", "-q", "main"});
    repo.git.git({"branch", "-q", "-D", "feature"});
    return p;
  }
  // gh's checkout: the head branch fetched from the origin and checked out.
  void checkout_works(test::FakeCli& gh) {
    gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
    // The fourth field is a shell command the fake runs, giving the scripted checkout a real
    // effect. `feature:feature` creates the local branch from the origin's, which is why it later
    // shows up among the repository's branches.
    gh.on("gh", {"pr", "checkout"},
          {{"", "", 0, "git fetch -q origin feature:feature && git checkout -q feature"}});
  }
  static Json from_pr_body(const Source& s, Json extra = Json::object()) {
    // A valid request for pull request 9 without setup. `extra` replaces single keys, so a test
    // can spoil or change just one of them.
    Json body{{"repo_id", s.id.to_string()},  {"pr_number", 9},          {"pr_title", "Feature"},
              {"pr_url", "https://github.com/acme/widgets/pull/9"}, {"head_branch", "feature"},
              {"base_branch", "main"},        {"run_setup", false}};
    body.update(extra);
    return body;
  }
  test::HttpReply from_pr(const Json& body) { return call("POST", "/api/task-attempts/from-pr", body); }
  std::int64_t tasks() { return count("SELECT count(*) FROM tasks"); }
  static std::string local_branches(const Source& repo) {
    // for-each-ref sorts by ref name and ends each with a newline, so the expected texts can be
    // compared whole: "feature\nmain\n".
    return repo.git.git({"for-each-ref", "--format=%(refname:short)", "refs/heads/"});
  }
  // The user's `origin/main` still names the remote-tracking ref.
  static void origin_main_unshadowed(const Source& repo) {
    // git looks for a short name in refs/heads before refs/remotes, so a local branch called
    // "origin/main" left behind by the route would change this answer.
    EXPECT_EQ(repo.git.git({"rev-parse", "--symbolic-full-name", "origin/main"}), "refs/remotes/origin/main\n");
  }
};

TEST_F(FromPr, MakesATaskAndAWorkspaceOnThePullRequestsBranch) {
  checkout_works(tools());
  auto repo = github();
  auto p = in_project(repo);

  auto reply = data(from_pr(from_pr_body(repo)));
  EXPECT_EQ(reply["task"]["title"], "Feature");
  EXPECT_EQ(reply["task"]["status"], "inprogress");
  EXPECT_EQ(reply["task"]["description"], "Created from PR #9: https://github.com/acme/widgets/pull/9");
  EXPECT_EQ(reply["workspace"]["branch"], "feature");
  const auto id = *utils::Uuid::parse(reply["workspace"]["id"].get<std::string>());
  // The workspace's directory holds one worktree per repository, named after it, so the pull
  // request's file is looked for under "widgets".
  const fs::path dir = reply["workspace"]["container_ref"].get<std::string>();
  EXPECT_EQ(test::GitRepo::at(dir / "widgets").read("feature.txt"), "f\n");
  // The request said "main" but the row holds "origin/main": this route stores the target with its
  // remote, unlike the create route.
  EXPECT_EQ(count("SELECT count(*) FROM merges WHERE workspace_id = ? AND pr_number = 9 AND pr_status = 'open' AND "
                  "target_branch_name = 'origin/main'",
                  id),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM workspace_repos WHERE workspace_id = ? AND target_branch = 'origin/main'", id),
            1);
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE workspace_id = ?", id), 0) << "no setup asked";
  EXPECT_EQ(analytics_.only("workspace_created_from_pr").dump(),
            Ordered({{"task_id", reply["task"]["id"].get<std::string>()},
                  {"workspace_id", id.to_string()},
                  {"project_id", p.to_string()},
                  {"pr_number", 9},
                  {"run_setup", false}})
                .dump());
  auto checkout = runs_of("gh").back();
  EXPECT_EQ(checkout.args, (Argv{"pr", "checkout", "9", "--repo", "acme/widgets", "--force"}));
  // The checkout has to run in the workspace's worktree, because in the repository's own directory
  // it would switch the user's branch.
  EXPECT_EQ(fs::path(checkout.cwd), dir / "widgets");
  origin_main_unshadowed(repo);
  EXPECT_EQ(local_branches(repo), "feature\nmain\n") << "only the head branch is new";
}

TEST_F(FromPr, RunsTheSetupScriptWhenAskedAndTheRepositoryHasOne) {
  checkout_works(tools());
  auto repo = github();
  in_project(repo);
  // `true` is the shell command that does nothing and succeeds, so the script ends at once.
  sql("UPDATE repos SET setup_script = 'true' WHERE id = ?", repo.id);
  auto reply = data(from_pr(from_pr_body(repo, {{"run_setup", true}})));
  const auto id = *utils::Uuid::parse(reply["workspace"]["id"].get<std::string>());
  // The session made for the script has no executor, since no agent runs in it.
  EXPECT_EQ(count("SELECT count(*) FROM sessions s JOIN execution_processes e ON e.session_id = s.id "
                  "WHERE s.workspace_id = ? AND s.executor IS NULL AND e.run_reason = 'setupscript'",
                  id),
            1);
  // The script's end is handled on this test's server: it must come before the server goes.
  auto script = db::fetch_one<utils::Uuid>(
      state_->db.pool(), "SELECT e.id FROM execution_processes e JOIN sessions s ON s.id = e.session_id "
                         "WHERE s.workspace_id = ? AND e.run_reason = 'setupscript'", id);
  ASSERT_TRUE(script);
  EXPECT_TRUE(eventually([&] { return !state_->containers->get_msg_store_by_id(*script); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // its log writer's last batch
}

TEST_F(FromPr, AFailedCheckoutTakesBackWhatItMade) {
  auto repo = github();
  in_project(repo);
  // The two cases fail at different steps: without gh the repository lookup already fails, while
  // with gh the checkout itself does and the error text of gh ends up in the message.
  struct Case {
    const char* name;
    std::vector<std::string> tools;
    std::string message;
  };
  const std::vector<Case> cases{
      {"gh missing", {}, "Failed to get repository info: GitHub CLI (`gh`) executable not found or not runnable"},
      {"no such pull request", {"gh"}, "GitHub CLI command failed: no pull requests found for 9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto& gh = tools(c.tools);
    gh.on("gh", {"repo", "view"}, {{std::string(kRepoView)}});
    gh.on("gh", {"pr", "checkout"}, {{"", "no pull requests found for 9", 1}});
    EXPECT_EQ(error_data(from_pr(from_pr_body(repo))), Json({{"type", "branch_fetch_failed"}, {"message", c.message}}));
    EXPECT_EQ(tasks(), 0);
    EXPECT_EQ(count("SELECT count(*) FROM workspaces"), 0);
    // The worktree goes in the background: only the repository's own checkout
    // stays. A listing that meets the removal halfway fails: asked again.
    EXPECT_TRUE(eventually([&] {
      try {
        // The listing starts with "worktree " for the repository's own checkout, with no newline
        // before it. A match for the word after a newline therefore means that at least one more
        // worktree is still registered.
        return repo.git.git({"worktree", "list", "--porcelain"}).find("\nworktree ") == std::string::npos;
      } catch (const std::exception&) {
        return false;
      }
    })) << repo.git.git({"worktree", "list"});
    // The next round uses the same repository, so the branch made for the workspace must be gone
    // as well before it starts.
    EXPECT_TRUE(eventually([&] { return local_branches(repo) == "main\n"; })) << local_branches(repo);
    origin_main_unshadowed(repo);
  }
}

TEST_F(FromPr, RefusalsComeBeforeAnythingIsMade) {
  tools();
  auto repo = github();
  // In no project.
  EXPECT_EQ(error_data(from_pr(from_pr_body(repo))), Json({{"type", "repo_not_in_project"}}));
  // From here on the project check passes, so the refusals below have other causes.
  in_project(repo);
  // Names and addresses that would reach git or gh as options or local paths.
  for (const Json& bad : {Json{{"head_branch", "-f"}}, Json{{"base_branch", "--upload-pack=x"}},
                          Json{{"pr_url", "file:///etc/passwd"}}, Json{{"pr_url", "--repo=x"}}}) {
    // Each case replaces one key of an otherwise valid body, so the 400 can only be due to that
    // key.
    auto r = from_pr(from_pr_body(repo, bad));
    EXPECT_EQ(r.status, 400u) << bad << r.body;
  }
  // No remote.
  repo.git.git({"remote", "remove", "origin"});
  auto r = from_pr(from_pr_body(repo));
  // Only the message is pinned here; the status is printed on failure but not checked.
  EXPECT_NE(r.body.find("No remotes configured"), std::string::npos) << r.status << r.body;
  // Checked once at the end for all the requests above: none of them made a task or started a
  // tool.
  EXPECT_EQ(tasks(), 0);
  EXPECT_TRUE(fake_->runs().empty());
}

}  // namespace
}  // namespace zq::server::routes::testing
