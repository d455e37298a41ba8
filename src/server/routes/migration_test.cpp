/*
 * Posts migrations to the route against a fake shared service and checks three places: the report
 * in the reply, the requests the fake received and the state rows in the local database. Several
 * tests run the same selection twice, because the second run shows what the first one left:
 * migrated rows are skipped, pending and skipped ones are tried again. Scripted replies play the
 * short, failing and slow answers. A request answered by a script is counted by requests_to but
 * does not appear in migration_batches, so the tests choose between the two.
 */
#include "server/routes/migration.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "db/models/merge.h"
#include "db/models/migration_state.h"
#include "db/models/project.h"
#include "server/routes/shared_service_fixture.h"

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
using db::models::EntityType;
using db::models::MigrationState;
using db::models::MigrationStatus;

class MigrationRoutes : public SharedServiceApiTest {
 protected:
  // The fixture is built anew for each test, so org_ names an organization the fake already knows
  // before the test body starts.
  MigrationRoutes() { org_ = fake_.add_organization("Acme", "acme"); }

  test::HttpReply start(const std::vector<utils::Uuid>& projects) {
    // Starting from an array keeps an empty selection as [] in the body; a default Json would be
    // sent as null.
    Json ids = Json::array();
    for (const auto& p : projects) ids.push_back(p.to_string());
    return call("POST", "/api/migration/start", Json{{"organization_id", org_}, {"project_ids", ids}});
  }
  static Json report(const test::HttpReply& r) { return json(r)["data"]["report"]; }
  static std::string message(const test::HttpReply& r) { return json(r)["message"]; }
  // Counts the calls under /v1/migration/ alone, so other traffic to the fake does not disturb a
  // before and after comparison.
  std::size_t migration_requests() const {
    std::size_t n = 0;
    for (const auto& r : fake_.requests())
      if (r.target.starts_with("/v1/migration/")) ++n;
    return n;
  }
  // Empty when nothing was recorded for the entity. A failed lookup also gives empty, but marks
  // the test as failed first.
  std::optional<MigrationState> row(EntityType type, const utils::Uuid& id) {
    auto found = MigrationState::find(state_->db.pool(), type, id);
    EXPECT_TRUE(found);
    return found ? *found : std::nullopt;
  }
  utils::Uuid pr(const utils::Uuid& workspace_id, std::int64_t number, db::models::MergeStatus status) {
    auto created = db::models::Merge::create_pr(state_->db.pool(), workspace_id, utils::Uuid::new_v4(), "main",
                                                number, "https://example.com/pr/" + std::to_string(number));
    EXPECT_TRUE(created);
    // create_pr takes no status, so a merged or closed one needs this second call.
    if (status != db::models::MergeStatus::open) {
      auto updated = db::models::Merge::update_status(state_->db.pool(), created->id, status, std::nullopt,
                                                      std::nullopt);
      EXPECT_TRUE(updated);
    }
    return created->id;
  }
  // Rows made within one millisecond would tie in the queries' order.
  void stamp(const char* table, const utils::Uuid& id, int second) {
    // The table name is joined into the text because SQL placeholders cannot stand for names.
    // Seconds are padded to two digits, 5 giving "05", so that text order is time order; second
    // must stay below 60.
    sql(std::string("UPDATE ") + table + " SET created_at = ? WHERE id = ?",
        "2030-01-01 00:00:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ".000", id);
  }
  // Also demands that nothing failed and no error was listed, so each use of it asserts a clean
  // run for that kind.
  static void expect_counts(const Json& entity, std::uint64_t total, std::uint64_t migrated, std::uint64_t skipped) {
    EXPECT_EQ(entity["total"], total);
    EXPECT_EQ(entity["migrated"], migrated);
    EXPECT_EQ(entity["skipped"], skipped);
    EXPECT_EQ(entity["failed"], 0);
    EXPECT_EQ(entity["errors"], Json::array());
  }

  std::string org_;
};

// Covers an empty selection and an id that no project has. Nobody is signed in, so a request to
// the service would be refused and show up. The local project and its task are there to catch a
// run that ignores the selection.
TEST_F(MigrationRoutes, NothingSelectedSucceedsWithoutARequestEvenSignedOut) {
  const auto local = project();
  task(local);
  const std::vector<std::vector<utils::Uuid>> selections{{}, {utils::Uuid::new_v4()}};
  for (const auto& selection : selections) {
    auto reply = start(selection);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    const auto r = report(reply);
    for (const char* kind : {"projects", "tasks", "pr_merges", "workspaces"}) expect_counts(r[kind], 0, 0, 0);
    EXPECT_EQ(r["warnings"], Json::array());
  }
  EXPECT_EQ(migration_requests(), 0u);
  // No state row either: a project outside the selection leaves no trace in the bookkeeping.
  EXPECT_FALSE(row(EntityType::project, local));
}

// The first run moves a mix of statuses, title lengths and pull requests; the second repeats the
// selection and must find nothing left to send.
TEST_F(MigrationRoutes, MovesEveryKindOnceAndARepeatedRunSendsNothing) {
  sign_in();
  const auto local = project();
  const auto other = project();  // not selected: nothing of it moves
  task(other);
  const std::string long_title(300, 'x');
  // Exactly at the limit of 255 characters, so it must arrive uncut.
  const std::string exact_title(255, 'y');
  // 300 characters but 600 bytes, to show that the limit counts characters. A cut at 255 bytes
  // would fall inside a character.
  std::string wide_title;
  for (int i = 0; i < 300; ++i) wide_title += "\xC3\xA9";  // é, two bytes
  // Each local status with the name the service is expected to receive for it.
  const std::vector<std::pair<std::string, std::string>> statuses{
      {"todo", "To do"}, {"inprogress", "In progress"}, {"inreview", "In review"}, {"done", "Done"},
      {"cancelled", "Cancelled"}};
  std::vector<utils::Uuid> tasks;
  for (const auto& [status, _] : statuses) tasks.push_back(task(local, "t-" + status, status));
  const auto long_task = task(local, long_title);
  const auto exact_task = task(local, exact_title);
  const auto wide_task = task(local, wide_title);
  // Stamped in the order of statuses. Tasks are sent oldest first, so issues[i] below can be
  // compared with statuses[i]; the three long titles take places 5 to 7.
  for (int i = 0; i < 5; ++i) stamp("tasks", tasks[static_cast<std::size_t>(i)], i);
  stamp("tasks", long_task, 5);
  stamp("tasks", exact_task, 6);
  stamp("tasks", wide_task, 7);
  const auto ws = workspace(tasks[0], "/tmp/ws-a");
  const auto open_pr = pr(ws, 1, db::models::MergeStatus::open);
  const auto merged_pr = pr(ws, 2, db::models::MergeStatus::merged);
  const auto closed_pr = pr(ws, 3, db::models::MergeStatus::closed);
  // 1 << 33 is 8589934592, which the local 64-bit column holds but a 32-bit number cannot.
  const auto huge_pr = pr(ws, std::int64_t{1} << 33, db::models::MergeStatus::open);
  stamp("merges", open_pr, 1);
  stamp("merges", merged_pr, 2);
  stamp("merges", closed_pr, 3);
  // A merge whose workspace is gone is not counted at all.
  const auto gone_ws = workspace(tasks[1], "/tmp/ws-b");
  pr(gone_ws, 4, db::models::MergeStatus::open);
  {
    // SQLite keeps foreign_keys per connection, so all three statements must use this one. With
    // the keys off, the delete leaves the merge behind as an orphan. They go back on before the
    // connection is used by others.
    auto conn = state_->db.pool().acquire();
    ASSERT_TRUE(conn);
    ASSERT_TRUE(db::execute(*conn, "PRAGMA foreign_keys = OFF"));
    ASSERT_TRUE(db::execute(*conn, "DELETE FROM workspaces WHERE id = ?", gone_ws));
    ASSERT_TRUE(db::execute(*conn, "PRAGMA foreign_keys = ON"));
  }

  // The two-element array form, with the project named twice.
  auto reply = call("POST", "/api/migration/start",
                    Json::array({org_, Json::array({local.to_string(), local.to_string()})}));
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto r = report(reply);
  // One project although it was named twice. The eight tasks are five statuses and three titles,
  // and the task of the other project is not among them. The fourth merge is the one with the huge
  // number.
  expect_counts(r["projects"], 1, 1, 0);
  expect_counts(r["tasks"], 8, 8, 0);
  expect_counts(r["pr_merges"], 4, 3, 1);
  expect_counts(r["workspaces"], 1, 1, 0);
  const std::string huge_reason = "PR number 8589934592 out of range";
  EXPECT_EQ(r["warnings"], Json::array({"Skipped PR " + huge_pr.to_string() + ": " + huge_reason}));
  EXPECT_EQ(row(EntityType::prmerge, huge_pr)->status, MigrationStatus::skipped);
  EXPECT_EQ(row(EntityType::prmerge, huge_pr)->error_message, huge_reason);

  const auto project_batches = fake_.migration_batches("projects");
  ASSERT_EQ(project_batches.size(), 1u);
  ASSERT_EQ(project_batches[0]["items"].size(), 1u);
  EXPECT_EQ(project_batches[0]["items"][0]["organization_id"], org_);
  EXPECT_EQ(project_batches[0]["items"][0]["color"], "217 70% 50%");
  // The remote id is kept twice, in the state row and on the project itself, and both must agree.
  const auto remote_project = row(EntityType::project, local)->remote_id;
  ASSERT_TRUE(remote_project);
  auto stored = db::models::Project::find_by_id(state_->db.pool(), local);
  ASSERT_TRUE(stored && *stored);
  EXPECT_EQ((*stored)->remote_project_id, remote_project);

  const auto issue_batches = fake_.migration_batches("issues");
  ASSERT_EQ(issue_batches.size(), 1u);
  const auto& issues = issue_batches[0]["items"];
  ASSERT_EQ(issues.size(), 8u);
  for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(issues[i]["status_name"], statuses[i].second);
  EXPECT_EQ(issues[5]["title"], std::string(255, 'x'));
  EXPECT_EQ(issues[6]["title"], exact_title);
  // 255 characters of two bytes each make 510 bytes.
  EXPECT_EQ(issues[7]["title"].get<std::string>(), wide_title.substr(0, 510));
  // What is sent refers to the service's ids, not the local ones, so projects have to be moved
  // before their tasks.
  EXPECT_EQ(issues[0]["project_id"], remote_project->to_string());
  EXPECT_EQ(row(EntityType::task, long_task)->status, MigrationStatus::migrated);
  EXPECT_EQ(row(EntityType::task, exact_task)->status, MigrationStatus::migrated);
  EXPECT_EQ(row(EntityType::task, wide_task)->status, MigrationStatus::migrated);

  const auto pr_batches = fake_.migration_batches("pull_requests");
  ASSERT_EQ(pr_batches.size(), 1u);
  const auto& prs = pr_batches[0]["items"];
  ASSERT_EQ(prs.size(), 3u);
  EXPECT_EQ(prs[0]["status"], "open");
  EXPECT_EQ(prs[1]["status"], "merged");
  EXPECT_EQ(prs[2]["status"], "closed");
  // A pull request finds its issue through its workspace's task, here tasks[0].
  EXPECT_EQ(prs[0]["issue_id"], row(EntityType::task, tasks[0])->remote_id->to_string());
  EXPECT_EQ(row(EntityType::prmerge, open_pr)->status, MigrationStatus::migrated);

  const auto ws_batches = fake_.migration_batches("workspaces");
  ASSERT_EQ(ws_batches.size(), 1u);
  EXPECT_EQ(ws_batches[0]["items"][0]["local_workspace_id"], ws.to_string());
  EXPECT_EQ(ws_batches[0]["items"][0]["project_id"], remote_project->to_string());

  // Taken before the second run, so that any further migration request changes the count.
  const auto sent = migration_requests();
  reply = start({local});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  r = report(reply);
  expect_counts(r["projects"], 1, 0, 1);
  expect_counts(r["tasks"], 8, 0, 8);
  expect_counts(r["pr_merges"], 4, 0, 4);  // the out-of-range one is left out again
  expect_counts(r["workspaces"], 1, 0, 1);
  EXPECT_EQ(migration_requests(), sent) << "every batch was empty";
  // Skipping what is already migrated gives no warning; only the out-of-range number is reported
  // again.
  EXPECT_EQ(r["warnings"].size(), 1u);
  EXPECT_EQ(db::models::Project::find_by_id(state_->db.pool(), local).value()->remote_project_id, remote_project);
}

// 101 projects are the fewest that need a second batch.
TEST_F(MigrationRoutes, ProjectsGoInBatchesOfAHundredEachColouredFromTheStart) {
  sign_in();
  std::vector<utils::Uuid> projects;
  for (int i = 0; i < 101; ++i) projects.push_back(project());
  auto reply = start(projects);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  expect_counts(report(reply)["projects"], 101, 101, 0);
  const auto batches = fake_.migration_batches("projects");
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[0]["items"].size(), 100u);
  ASSERT_EQ(batches[1]["items"].size(), 1u);
  // The values fit a cycle of eight hues in which each full round adds one to saturation and
  // lightness. Item 7 is the last of the first round and item 8 starts the next with 71% and 51%.
  // Item 99 is in round 12, as 99 = 12 * 8 + 3, which gives 82% and 62%. The second batch counts
  // from zero again.
  EXPECT_EQ(batches[0]["items"][0]["color"], "217 70% 50%");
  EXPECT_EQ(batches[0]["items"][7]["color"], "60 70% 50%");
  EXPECT_EQ(batches[0]["items"][8]["color"], "217 71% 51%");
  EXPECT_EQ(batches[0]["items"][99]["color"], "258 82% 62%");
  EXPECT_EQ(batches[1]["items"][0]["color"], "217 70% 50%");
}

// A reply with fewer ids than items leaves the rest pending; what depends on
// them is skipped with its reason, and the next run sends them again.
TEST_F(MigrationRoutes, AShortReplyLeavesTheRestForTheNextRun) {
  sign_in();
  const auto first = project();
  const auto second = project();
  const auto stranded = task(second);
  const auto ws = workspace(stranded, "/tmp/ws-s");
  const auto merge = pr(ws, 7, db::models::MergeStatus::open);
  // One id for the two projects that will be sent.
  fake_.script("POST", "/v1/migration/projects",
               {test::FakeResponse{200, Json{{"ids", {utils::Uuid::new_v4().to_string()}}}.dump()}});

  stamp("projects", first, 2);  // newest: read first, so the one id is its
  stamp("projects", second, 1);

  auto reply = start({first, second});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto r = report(reply);
  // The second project is counted in the total but is neither migrated, skipped nor failed, so the
  // three need not add up to it.
  expect_counts(r["projects"], 2, 1, 0);
  expect_counts(r["tasks"], 1, 0, 1);
  expect_counts(r["pr_merges"], 1, 0, 1);
  expect_counts(r["workspaces"], 1, 0, 1);
  EXPECT_EQ(row(EntityType::project, first)->status, MigrationStatus::migrated);
  EXPECT_EQ(row(EntityType::project, second)->status, MigrationStatus::pending);
  EXPECT_FALSE(row(EntityType::project, second)->remote_id);
  // The task and the workspace give the same reason, the project that did not move. The merge
  // fails one step later, because its task has no issue to point to.
  const std::string task_reason = "Project " + second.to_string() + " not migrated";
  const std::string merge_reason =
      "Cannot resolve issue for PR merge " + merge.to_string() + " (workspace: " + ws.to_string() + ")";
  EXPECT_EQ(r["warnings"], Json::array({"Skipped task " + stranded.to_string() + ": " + task_reason,
                                        "Skipped PR " + merge.to_string() + ": " + merge_reason,
                                        "Skipped workspace " + ws.to_string() + ": " + task_reason}));
  // Skipped is not final: the second run below migrates this same task.
  EXPECT_EQ(row(EntityType::task, stranded)->status, MigrationStatus::skipped);
  EXPECT_EQ(row(EntityType::task, stranded)->error_message, task_reason);
  EXPECT_EQ(row(EntityType::prmerge, merge)->error_message, merge_reason);

  reply = start({first, second});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  r = report(reply);
  expect_counts(r["projects"], 2, 1, 1);
  const auto batches = fake_.migration_batches("projects");
  ASSERT_EQ(batches.size(), 1u);  // the first run's reply was scripted
  // Only the second project is sent again; the first already has its id.
  ASSERT_EQ(batches[0]["items"].size(), 1u);
  EXPECT_EQ(row(EntityType::project, second)->status, MigrationStatus::migrated);
  expect_counts(r["tasks"], 1, 1, 0);
  expect_counts(r["pr_merges"], 1, 1, 0);
  expect_counts(r["workspaces"], 1, 1, 0);
  EXPECT_EQ(r["warnings"], Json::array());
}

// Each phase keeps its results as it goes, so an error in a later one does not undo the projects.
TEST_F(MigrationRoutes, AFailureInTheTaskPhaseKeepsTheProjectsForTheNextRun) {
  sign_in();
  const auto local = project();
  const auto t = task(local);
  fake_.script("POST", "/v1/migration/issues", {test::FakeResponse{422, "organization is read-only", "text/plain"}});

  auto reply = start({local});
  // The service's status and plain text body come through to the caller unchanged.
  EXPECT_EQ(reply.status, 422u) << reply.body;
  EXPECT_EQ(message(reply), "organization is read-only");
  ASSERT_EQ(row(EntityType::project, local)->status, MigrationStatus::migrated);
  const auto remote = row(EntityType::project, local)->remote_id;
  EXPECT_EQ(db::models::Project::find_by_id(state_->db.pool(), local).value()->remote_project_id, remote);
  // The row was written before the request was answered, and pending makes the next run send the
  // task.
  EXPECT_EQ(row(EntityType::task, t)->status, MigrationStatus::pending);

  reply = start({local});
  ASSERT_EQ(reply.status, 200u) << reply.body;
  expect_counts(report(reply)["projects"], 1, 0, 1);
  expect_counts(report(reply)["tasks"], 1, 1, 0);
  // Nothing was scripted for projects, so one batch over both runs means the second run sent none.
  EXPECT_EQ(fake_.migration_batches("projects").size(), 1u);
}

// The counterpart of the empty selection: as soon as there is something to send, a session is
// needed. The project stays pending for a later run.
TEST_F(MigrationRoutes, SignedOutTheFirstBatchIsRefused) {
  const auto local = project();
  auto reply = start({local});
  EXPECT_EQ(reply.status, 401u) << reply.body;
  EXPECT_EQ(message(reply), "Unauthorized. Please sign in again.");
  EXPECT_EQ(row(EntityType::project, local)->status, MigrationStatus::pending);
}

TEST_F(MigrationRoutes, WithoutAClientTheRouteSaysSo) {
  state_->remote_client = nullptr;
  // The server is built again from the changed state, so that its routes see the missing client.
  server_.emplace(router(*state_));
  auto reply = start({project()});
  EXPECT_EQ(reply.status, 400u);
  EXPECT_EQ(message(reply), "Remote client not configured");
}

TEST_F(MigrationRoutes, ABodyThatIsNoRequestIsRefused) {
  // In turn: project_ids missing, an organization id that is no UUID, and an array of one element
  // where two are needed. Any 4xx status will do.
  for (const auto& body : {Json{{"organization_id", org_}}, Json{{"organization_id", "x"}, {"project_ids", {}}},
                           Json::array({org_})}) {
    auto reply = call("POST", "/api/migration/start", body);
    EXPECT_GE(reply.status, 400u) << body.dump();
    EXPECT_LT(reply.status, 500u) << body.dump();
  }
  EXPECT_EQ(migration_requests(), 0u);
}

// Waits until the fake has seen `count` project batches.
void await_project_batch(const test::FakeSharedService& fake, std::size_t count) {
  // Looks every 10 ms, up to 500 times, so it gives up after about five seconds. A failed ASSERT
  // here leaves this helper but not the test that called it.
  for (int i = 0; i < 500 && fake.requests_to("POST", "/v1/migration/projects").size() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(fake.requests_to("POST", "/v1/migration/projects").size(), count);
}

TEST_F(MigrationRoutes, OneRunAtATime) {
  sign_in();
  const auto local = project();
  // The 800 ms delay keeps the first run, and with it the slot, busy while the second request is
  // made.
  fake_.script("POST", "/v1/migration/projects",
               {test::FakeResponse{200, Json{{"ids", {utils::Uuid::new_v4().to_string()}}}.dump(), "application/json",
                                   std::chrono::milliseconds(800)}});
  test::HttpReply first;
  // start blocks until the reply, so the first call needs its own thread. first is written there
  // and must not be read before the join.
  std::thread runner([&] { first = start({local}); });
  // Once the batch has reached the fake, the first run is known to hold the slot.
  await_project_batch(fake_, 1);
  auto second = start({local});
  // Joined before the first ASSERT in this body, since returning with a joinable std::thread ends
  // the whole program.
  runner.join();
  EXPECT_EQ(second.status, 409u);
  EXPECT_EQ(message(second), "Migration already in progress.");
  ASSERT_EQ(first.status, 200u) << first.body;
  // The slot is free again after a run, and this one finds the project already moved.
  auto later = start({local});
  ASSERT_EQ(later.status, 200u) << later.body;
  expect_counts(report(later)["projects"], 1, 0, 1);
}

TEST_F(MigrationRoutes, ACallerThatLeavesDoesNotCutTheRunShort) {
  sign_in();
  const auto local = project();
  // The delay leaves time to close the connection before the service has answered.
  fake_.script("POST", "/v1/migration/projects",
               {test::FakeResponse{200, Json{{"ids", {utils::Uuid::new_v4().to_string()}}}.dump(), "application/json",
                                   std::chrono::milliseconds(500)}});
  {
    // A bare socket, because the start helper waits for the reply and this caller has to leave
    // without one.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(server_->port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string body = Json{{"organization_id", org_}, {"project_ids", {local.to_string()}}}.dump();
    // The authorization line must bring its own line break, as the next header follows it
    // directly. Content-Length has to match the body for the server to read the request whole.
    const std::string request = "POST /api/migration/start HTTP/1.1\r\nHost: 127.0.0.1:" +
                                std::to_string(server_->port()) +
                                "\r\n" + test::authorization_line(server_->port()) +
                                "Content-Type: application/json\r\nContent-Length: " +
                                std::to_string(body.size()) + "\r\n\r\n" + body;
    ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    // Closing any earlier could end the connection before the run has begun, and the test would
    // then show nothing.
    await_project_batch(fake_, 1);
    ::close(fd);
  }
  // The run still marks the project and then frees the slot.
  for (int i = 0; i < 500; ++i) {
    auto reply = start({local});
    // 409 means the abandoned run still holds the slot, so the loop waits and asks again.
    if (reply.status == 409u) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // Skipped, not migrated: the abandoned run stored the project's id. The single project request
    // confirms that this run did not send it again.
    expect_counts(report(reply)["projects"], 1, 0, 1);
    EXPECT_EQ(fake_.requests_to("POST", "/v1/migration/projects").size(), 1u);
    return;
  }
  FAIL() << "the slot was never freed";
}

}  // namespace
}  // namespace zq::server::routes::testing
