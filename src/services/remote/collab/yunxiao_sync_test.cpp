/*
 * Exercises YunxiaoSyncService against a migrated database and a loopback HTTP server that plays
 * the open API. A typical test stores configurations and tasks, sets the replies, runs an
 * operation to its end with block_on, then checks the result, the stored rows, the recorded
 * requests and sometimes the log. Requests really travel over HTTP, so encoding, headers and the
 * time limit are covered as well. The replies are shared with the server's handler, hence the
 * mutex around them. Two tests skip the server: one races two imports, the other formats a
 * comment.
 */
#include "services/remote/collab/yunxiao_sync.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <mutex>
#include <thread>

#include "db/query.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::services::collab {
namespace {

using db::models::Task;
using db::models::TaskStatus;
using db::models::WritebackStatus;
using db::models::YunxiaoMonitorConfig;
using nlohmann::json;

// The two tokens differ so that the header of a request shows which configuration supplied it.
constexpr std::string_view kProjectToken = "tok-project-4c1e";
constexpr std::string_view kGlobalToken = "tok-global-9b2d";

// The description is derived from the id, "d-w1" for w1, so items can be told apart even when they
// share the default subject.
std::string yunxiao_item(const std::string& id, const std::string& subject = "subject") {
  return json{{"id", id}, {"subject", subject}, {"description", "d-" + id}, {"status", {{"name", "待处理"}}}}.dump();
}

// The open API played by a loopback server: the search answers with the
// page a test sets, every other request with the answer set for its path,
// else 200.
class YunxiaoSyncTest : public test::MigratedDbTest {
 protected:
  // The reply stays in force for later searches until another one is set.
  void search_answers(test::FakeResponse r) {
    std::lock_guard lock(mu_);
    search_ = std::move(r);
  }
  void page(const std::vector<std::string>& ids) {
    std::string items;
    for (const auto& id : ids) items += (items.empty() ? "" : ",") + yunxiao_item(id);
    // totalCount is put 100 above the number of items, so a test can tell the total of the reply
    // from a count of the page: two ids give 102.
    search_answers(test::FakeResponse{200, R"({"result":[)" + items + R"(],"totalCount":)" +
                                               std::to_string(ids.size() + 100) + "}"});
  }
  // The key is the request target exactly as sent, so an encoded id must be written in its encoded
  // form, "w%2F1" for "w/1".
  void answer(const std::string& target, test::FakeResponse r) {
    std::lock_guard lock(mu_);
    by_target_[target] = std::move(r);
  }
  // Passing no project makes the configuration a global one.
  YunxiaoMonitorConfig config(const std::optional<utils::Uuid>& project, std::string token, bool writeback = true,
                              std::string type = "yunxiao", std::string org = "org-1") {
    db::models::CreateYunxiaoMonitorConfig form;
    form.project_id = project;
    form.integration_type = std::move(type);
    form.organization_id = std::move(org);
    form.access_token = std::move(token);
    form.space_id = "space-1";
    form.writeback_enabled = writeback;
    auto created = YunxiaoMonitorConfig::create(pool(), form);
    EXPECT_TRUE(created);
    // EXPECT_TRUE does not leave the helper, so a failed insert falls back to a default
    // configuration and is not dereferenced.
    return created ? *created : YunxiaoMonitorConfig{};
  }
  // The default limit is far above what a loopback reply needs; the test of a slow reply passes a
  // short one.
  YunxiaoSyncService service(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return YunxiaoSyncService(pool(), YunxiaoEndpoint{yunxiao_.base_url(), limit});
  }
  template <class T>
  T run(boost::asio::awaitable<T> op) {
    return utils::block_on(std::move(op));
  }
  // Reads the row anew, so checks see what the service stored and not an earlier copy. The id must
  // belong to an existing task.
  Task task(const utils::Uuid& id) { return **Task::find_by_id(pool(), id); }
  // Writes the link with plain SQL and not through an import, so writeback_status is still unset
  // afterwards. Any status other than done is stored as "inreview".
  utils::Uuid linked_task(const utils::Uuid& project, const std::string& item, TaskStatus status,
                          std::optional<std::string> source = "yunxiao") {
    const utils::Uuid id = add_task(project, "Fix " + item);
    auto done = db::execute(pool(),
                            "UPDATE tasks SET external_item_id = ?, external_source = ?, status = ? WHERE id = ?",
                            item, source, std::string(status == TaskStatus::done ? "done" : "inreview"), id);
    EXPECT_TRUE(done);
    return id;
  }
  std::vector<test::FakeRequest> requests() const { return yunxiao_.requests(); }

  // Members are built in the order they are declared, so the directory exists before data_dir_
  // takes its path, and it is destroyed after the variable's guard.
  test::TempDir key_dir_;
  test::ScopedEnv data_dir_{"ZQ_DATA_DIR", key_dir_.path().c_str()};
  std::mutex mu_;
  test::FakeResponse search_ = test::FakeResponse{200, "[]"};  // guarded by mu_
  std::map<std::string, test::FakeResponse> by_target_;         // guarded by mu_
  // Declared last, so the server starts after the mutex and the replies its handler reads, and is
  // gone before they are destroyed.
  test::FakeHttpServer yunxiao_{[this](const test::FakeRequest& r) {
    std::lock_guard lock(mu_);
    // Matched by suffix, so a search for any organization gets the same reply.
    if (r.target.ends_with("/workitems:search")) return search_;
    auto it = by_target_.find(r.target);
    return it != by_target_.end() ? it->second : test::FakeResponse{200, "{}"};
  }};
};

TEST_F(YunxiaoSyncTest, TheSearchIsSentAsTheOpenApiExpectsWithTheGlobalTokenWhenTheProjectHasNone) {
  const utils::Uuid project = add_project();
  // The slash and the space in the organization show the encoding in the target: "org/1 x" becomes
  // "org%2F1%20x".
  config(project, "", true, "yunxiao", "org/1 x");
  // The global configuration has another organization, so the target checked below also proves
  // that only the token was taken from it.
  config(std::nullopt, std::string(kGlobalToken), true, "yunxiao", "global-org");
  page({"w1", "w2"});
  test::LogCapture logs;
  // The filter and the sprint are given real values to show that neither finds its way into the
  // request body below.
  auto listed = run(service().list_workitems(project, "filter", "sprint-9"));
  ASSERT_TRUE(listed) << listed.error().to_string();
  EXPECT_EQ(listed->total, 102);
  ASSERT_EQ(listed->items.size(), 2u);
  EXPECT_EQ(listed->items[0].id, "w1");
  EXPECT_EQ(listed->items[0].description, "d-w1");
  EXPECT_EQ(listed->items[0].status, "待处理");
  EXPECT_FALSE(listed->items[0].already_imported);

  const auto sent = requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].target, "/oapi/v1/projex/organizations/org%2F1%20x/workitems:search");
  EXPECT_EQ(sent[0].header("x-yunxiao-token"), kGlobalToken);
  EXPECT_EQ(sent[0].header("User-Agent"), "curl/8.7.1");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  // Compared as text and not as parsed JSON, so the order of the keys is pinned along with their
  // values.
  EXPECT_EQ(sent[0].body,
            R"({"spaceId":"space-1","category":"Req,Task,Bug","perPage":50,"page":1,"orderBy":"gmtModified","sort":"desc"})");

  answer("/oapi/v1/projex/organizations/org%2F1%20x/projects/space-1/sprints",
         test::FakeResponse{200, R"({"sprints":[{"id":"sp1","name":"Sprint 1","status":"DOING"}]})"});
  auto sprints = run(service().list_sprints(project));
  ASSERT_TRUE(sprints) << sprints.error().to_string();
  ASSERT_EQ(sprints->size(), 1u);
  EXPECT_EQ((*sprints)[0].id, "sp1");
  EXPECT_EQ((*sprints)[0].status, "DOING");
  EXPECT_EQ(requests().back().method, "GET");
  EXPECT_EQ(requests().back().header("x-yunxiao-token"), kGlobalToken);
  // The capture has been open since before the work-item listing, so this covers the logs of both
  // operations.
  EXPECT_EQ(logs.count(std::string(kGlobalToken)), 0);
}

TEST_F(YunxiaoSyncTest, MissingConfigurationsAndTokensEndBeforeAnyRequest) {
  const utils::Uuid none = add_project();
  const utils::Uuid empty = add_project();
  const utils::Uuid other_type = add_project();
  config(empty, "");
  // The error names the type as stored, capital letter included, which shows that it comes from
  // the configuration and is not a fixed word.
  config(other_type, "", true, "Yunxiao");
  const struct {
    utils::Uuid project;
    std::string error;
  } cases[] = {
      {none, "Configuration error: Yunxiao not configured for this project"},
      {empty, "Configuration error: No global config found for integration type: yunxiao"},
      {other_type, "Configuration error: No global config found for integration type: Yunxiao"},
  };
  for (const auto& c : cases) {
    auto listed = run(service().list_workitems(c.project, std::nullopt, std::nullopt));
    ASSERT_FALSE(listed);
    EXPECT_EQ(listed.error().to_string(), c.error);
  }
  // A global configuration now exists but holds an empty token, which has its own error, apart
  // from that for finding none.
  config(std::nullopt, "");
  auto tokenless = run(service().scan_project(empty));
  ASSERT_FALSE(tokenless);
  EXPECT_EQ(tokenless.error().to_string(), "Configuration error: Global config has no access token");
  // Covers all four operations above: each one ended while still looking for its configuration or
  // token.
  EXPECT_TRUE(requests().empty());
}

TEST_F(YunxiaoSyncTest, ImportMakesOneTaskPerWorkItemAcrossProjects) {
  const utils::Uuid first = add_project();
  const utils::Uuid second = add_project();
  config(first, std::string(kProjectToken));
  // Write-back is off here, so the two projects show both starting values of writeback_status:
  // pending and unset.
  config(second, std::string(kProjectToken), false);
  page({"w1", "w2", "w3"});
  // The list holds a repeated id and one that the page lacks; both have to disappear from the
  // counts without an error.
  auto imported = run(service().import_workitems(first, {"w2", "w9", "w1", "w2"}));
  ASSERT_TRUE(imported) << imported.error().to_string();
  EXPECT_EQ(imported->total_found, 2u) << "w9 is not on the first page; w2 counts once";
  EXPECT_EQ(imported->imported, 2u);
  EXPECT_EQ(imported->skipped, 0u);
  EXPECT_TRUE(imported->errors.empty());
  auto made = Task::find_by_external_item(pool(), "yunxiao", "w1");
  ASSERT_TRUE(made && *made);
  EXPECT_EQ((*made)->project_id, first);
  EXPECT_EQ((*made)->title, "subject");
  EXPECT_EQ((*made)->description, "d-w1");
  EXPECT_EQ((*made)->status, TaskStatus::todo);
  EXPECT_EQ((*made)->writeback_status, WritebackStatus::pending);

  // The second project sees the items as imported and scans only w3 in.
  test::LogCapture logs;
  auto scanned = run(service().scan_project(second));
  ASSERT_TRUE(scanned);
  EXPECT_EQ(scanned->total_found, 3u);
  EXPECT_EQ(scanned->imported, 1u);
  EXPECT_EQ(scanned->skipped, 2u);
  EXPECT_EQ(logs.count("Yunxiao scan complete for project " + second.to_string() + ": 1 imported, 2 skipped"), 1);
  auto w3 = Task::find_by_external_item(pool(), "yunxiao", "w3");
  EXPECT_EQ((*w3)->project_id, second);
  EXPECT_EQ((*w3)->writeback_status, std::nullopt) << "write-back is off for the second project";
  auto listed = run(service().list_workitems(second, std::nullopt, std::nullopt));
  ASSERT_TRUE(listed);
  // w1 and w2 belong to the first project, yet they show as imported here too, because the lookup
  // spans projects.
  for (const auto& item : listed->items) EXPECT_TRUE(item.already_imported) << item.id;

  // An empty page is a successful scan with all counts at zero.
  page({});
  // A fresh capture, because the earlier one already holds the line logged by the previous scan.
  test::LogCapture quiet;
  auto empty = run(service().scan_project(first));
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->total_found + empty->imported + empty->skipped, 0u);
  EXPECT_TRUE(empty->errors.empty());
  EXPECT_EQ(quiet.count("Yunxiao scan complete"), 0);
}

// Two threads import the same item into different projects. Either one call finds the finished
// task and returns false, or both find nothing and the unique constraint turns one insert into
// DuplicateEntry. Both courses leave exactly one call returning true. Twenty rounds with new ids
// give each of them a chance to occur.
TEST_F(YunxiaoSyncTest, TwoImportsOfOneWorkItemAtOnceMakeOneTask) {
  const utils::Uuid a = add_project();
  const utils::Uuid b = add_project();
  // One service object serves both threads, so its claim to be thread-safe is put to use as well.
  const YunxiaoSyncService s = service();
  for (int i = 0; i < 20; ++i) {
    const auto item = *parse_yunxiao_response("[" + yunxiao_item("race-" + std::to_string(i)) + "]");
    // Each thread writes its own element, so the array needs no lock.
    std::array<CollabResult<bool>, 2> outcomes{false, false};
    std::thread other([&] { outcomes[1] = s.import_single_workitem(b, item.items[0], true); });
    outcomes[0] = s.import_single_workitem(a, item.items[0], true);
    // Must come before the outcomes are read, as the other thread may still be writing its element
    // until then.
    other.join();
    int made = 0;
    for (const auto& o : outcomes) {
      if (o && *o) {
        ++made;
      } else if (!o) {
        EXPECT_EQ(o.error().kind, CollabError::Kind::DuplicateEntry) << o.error().to_string();
      }
    }
    EXPECT_EQ(made, 1);
  }
  // One task for each of the twenty rounds, counted in the database and not from the return
  // values.
  EXPECT_EQ(*db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM tasks WHERE external_source = 'yunxiao'"), 20);
}

TEST_F(YunxiaoSyncTest, FailedRepliesQuoteTheStatusAndAtMostFiveHundredBytesOfTheBody) {
  const utils::Uuid project = add_project();
  config(project, std::string(kProjectToken));
  // The opening is 23 bytes long in both bodies. Here 23 + 600 makes 623, of which 500 are quoted.
  // Below, 23 + 476 makes 499, so the last character takes up bytes 500 and 501 and is left out
  // entirely.
  const std::string long_body = "{\"result\":[{\"id\":\"w\"}]," + std::string(600, 'x');
  // "é" is two bytes; the cut at 500 would fall inside it.
  const std::string multibyte = "{\"result\":[{\"id\":\"w\"}]}" + std::string(476, 'y') + "é";
  // Taken from the parser itself, so a change in its wording does not break this test.
  const std::string long_body_error = parse_yunxiao_response(long_body).error();
  const struct {
    test::FakeResponse reply;
    std::string error;
  } cases[] = {
      {test::FakeResponse{500, "boom", "text/plain"}, "API error: API returned 500 Internal Server Error: boom"},
      {test::FakeResponse{200, long_body},
       "API error: Failed to parse response: " + long_body_error + ". Body: " + long_body.substr(0, 500)},
      {test::FakeResponse{200, multibyte}, ". Body: " + multibyte.substr(0, 499)},
  };
  for (const auto& c : cases) {
    search_answers(c.reply);
    auto listed = run(service().list_workitems(project, std::nullopt, std::nullopt));
    ASSERT_FALSE(listed);
    const std::string text = listed.error().to_string();
    // The multibyte case is checked by its ending alone, since the text before it is the parser's
    // message.
    if (c.error.starts_with(". Body: ")) {
      EXPECT_TRUE(text.ends_with(c.error)) << text;
      EXPECT_EQ(text.find("é"), std::string::npos);
    } else {
      EXPECT_EQ(text, c.error);
    }
  }
  search_answers(test::FakeResponse{200, "{}", "application/json", std::chrono::milliseconds(3000)});
  // The reply is held back for 3000 ms against a limit of 300 ms, so the request gives up first
  // and the failure is a network error, not an API error.
  auto slow = run(service(std::chrono::milliseconds(300)).list_workitems(project, std::nullopt, std::nullopt));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, CollabError::Kind::Network) << slow.error().to_string();
  EXPECT_EQ(slow.error().to_string().find(kProjectToken), std::string::npos);
}

TEST_F(YunxiaoSyncTest, AWriteBackSetsTheStatusThenCommentsAndRecordsTheOutcome) {
  const utils::Uuid project = add_project();
  config(project, std::string(kProjectToken));
  // The slash in the item id has to arrive encoded in both targets checked below.
  const utils::Uuid done = linked_task(project, "w/1", TaskStatus::done);
  test::LogCapture logs;
  auto written = run(service().writeback_task(done));
  ASSERT_TRUE(written) << written.error().to_string();
  EXPECT_TRUE(written->success);
  EXPECT_EQ(written->message, std::nullopt);
  EXPECT_EQ(task(done).writeback_status, WritebackStatus::success);
  const auto sent = requests();
  // The server lists requests in the order they came, so the indexes also prove that the status
  // was set before the comment.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[0].target, "/oapi/v1/projex/workitems/w%2F1/update");
  EXPECT_EQ(sent[0].body, R"({"fieldIdentifier":"status","value":"待验收"})");
  EXPECT_EQ(sent[0].header("x-yunxiao-token"), kProjectToken);
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].target, "/oapi/v1/projex/workitems/w%2F1/comment");
  const json comment = json::parse(sent[1].body);
  EXPECT_EQ(comment.begin().key(), "content");
  EXPECT_EQ(comment["format"], "markdown");
  // Only the start of the text is compared, because the completion time further on is that of the
  // run.
  EXPECT_TRUE(comment["content"].get<std::string>().starts_with("## AI 编码任务完成通知\n\n**任务标题**: Fix w/1\n"));
  EXPECT_EQ(logs.count("Successfully wrote back task " + done.to_string() + " to Yunxiao workitem w/1"), 1);
  EXPECT_EQ(logs.count(std::string(kProjectToken)), 0);

  // Refused status update: no comment, the task marked failed.
  answer("/oapi/v1/projex/workitems/w%2F2/update", test::FakeResponse{403, "no access", "text/plain"});
  const utils::Uuid refused = linked_task(project, "w/2", TaskStatus::done);
  auto failed = run(service().writeback_task(refused));
  // The operation itself returns a value: a refusal is told through success and message, not as an
  // outer error.
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->success);
  EXPECT_EQ(failed->message, "API error: Failed to update status: 403 Forbidden - no access");
  EXPECT_EQ(task(refused).writeback_status, WritebackStatus::failed);
  // Two requests from the first write-back and the refused status update make three.
  EXPECT_EQ(requests().size(), 3u) << "no comment after a refused status";

  answer("/oapi/v1/projex/workitems/w3/comment", test::FakeResponse{500, "later", "text/plain"});
  const utils::Uuid uncommented = linked_task(project, "w3", TaskStatus::done);
  // The status update gets the default 200 and only the comment is refused, but the task as a
  // whole is marked failed.
  auto half = run(service().writeback_task(uncommented));
  EXPECT_EQ(half->message, "API error: Failed to add comment: 500 Internal Server Error - later");
  EXPECT_EQ(task(uncommented).writeback_status, WritebackStatus::failed);

  auto missing = run(service().writeback_task(utils::Uuid::new_v4()));
  // With no such task there is no row to mark, so this is the outer error and not a result with
  // success false.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Not found: Task not found");
}

TEST_F(YunxiaoSyncTest, TasksOfOtherSourcesOrWithWriteBackOffAreLeftAlone) {
  const utils::Uuid on = add_project();
  const utils::Uuid off = add_project();
  config(on, std::string(kProjectToken));
  config(off, std::string(kProjectToken), false);
  const utils::Uuid by_hand = add_task(on, "by hand");
  const utils::Uuid other_source = linked_task(on, "gh-1", TaskStatus::done, "github");
  const utils::Uuid switched_off = linked_task(off, "w1", TaskStatus::done);
  // A task made by hand has no link, which counts as a failure and is recorded as one, unlike the
  // two skipped tasks below.
  auto no_item = run(service().writeback_task(by_hand));
  ASSERT_TRUE(no_item);
  EXPECT_FALSE(no_item->success);
  EXPECT_EQ(no_item->message, "Invalid data: Task has no external item ID");
  EXPECT_EQ(task(by_hand).writeback_status, WritebackStatus::failed);
  for (const auto& id : {other_source, switched_off}) {
    auto left = run(service().writeback_task(id));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->success);
    // The status is still unset, so a skip leaves no trace in the row although it reports success.
    EXPECT_EQ(task(id).writeback_status, std::nullopt);
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(YunxiaoSyncTest, TheRetryWritesBackTheFailedFinishedTasks) {
  const utils::Uuid project = add_project();
  config(project, std::string(kProjectToken));
  const utils::Uuid works = linked_task(project, "ok", TaskStatus::done);
  const utils::Uuid fails = linked_task(project, "bad", TaskStatus::done);
  const utils::Uuid in_review = linked_task(project, "review", TaskStatus::inreview);
  // linked_task leaves the status unset, and the retry picks up only tasks marked failed, so the
  // mark is set here for all three.
  for (const auto& id : {works, fails, in_review})
    ASSERT_TRUE(Task::update_writeback_status(pool(), id, WritebackStatus::failed));
  answer("/oapi/v1/projex/workitems/bad/update", test::FakeResponse{500, "down", "text/plain"});
  test::LogCapture logs;
  auto retried = run(service().retry_failed_writebacks());
  ASSERT_TRUE(retried) << retried.error().to_string();
  // The task in review is part of the total but of neither other count, so 1 and 1 stand against
  // 3.
  EXPECT_EQ(retried->total, 3u);
  EXPECT_EQ(retried->succeeded, 1u);
  EXPECT_EQ(retried->failed, 1u);
  EXPECT_EQ(task(works).writeback_status, WritebackStatus::success);
  EXPECT_EQ(task(fails).writeback_status, WritebackStatus::failed);
  // The retry passed this task over, so it keeps the mark it started with.
  EXPECT_EQ(task(in_review).writeback_status, WritebackStatus::failed);
  EXPECT_EQ(logs.count("Retrying 3 failed Yunxiao writebacks"), 1);
  EXPECT_EQ(logs.count("Retry failed for task " + task(fails).id.to_string() +
                       ": API error: Failed to update status: 500 Internal Server Error - down"),
            1)
      << logs.text();
}

TEST_F(YunxiaoSyncTest, TheCompletionCommentHasItsTenLines) {
  // The comment draws on nothing but the title and the time, so a default task with a title is
  // enough.
  Task t;
  t.title = "登录页崩溃";
  // The 999 milliseconds show that the time is cut to the second: it reads 08:15:30 and is not
  // rounded up to 31.
  const auto at = std::chrono::sys_days{std::chrono::year{2026} / 3 / 1} + std::chrono::hours(8) +
                  std::chrono::minutes(15) + std::chrono::seconds(30) + std::chrono::milliseconds(999);
  EXPECT_EQ(YunxiaoSyncService::build_completion_comment(t, utils::Timestamp(at)),
            "## AI 编码任务完成通知\n\n**任务标题**: 登录页崩溃\n\n**完成时间**: 2026-03-01 08:15:30 UTC\n\n"
            "**状态**: 已完成\n\n---\n_此评论由 Zelqo AI 编码系统自动生成_");
}

}  // namespace
}  // namespace zq::services::collab
