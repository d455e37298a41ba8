/*
 * Drives the execution-process routes over HTTP and WebSocket against a real database and
 * container service. Finished processes are seeded with stored messages and read back, while
 * running scripts are followed live through their message store. Some tests write rows directly
 * with SQL to fix times or states the routes cannot set. The raw and the conversation sockets are
 * fed from the same messages, and several tests mix both kinds to show that each socket picks out
 * its own.
 */
#include "server/routes/process_routes_fixture.h"

#include "executors/actions/executor_action.h"
#include "executors/logs/patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;
using executors::logs::ConversationPatch;
using utils::LogMsg;
using utils::MsgStore;

using ExecutionProcessRoutes = ProcessRoutesTest;

// A conversation patch, not raw output. The normalized routes serve these and the raw socket skips
// them; `LogMsg::stdout_text` is the reverse.
LogMsg stdout_entry(std::uint64_t index, const std::string& text) {
  return LogMsg{ConversationPatch::add_stdout(index, text)};
}

TEST_F(ExecutionProcessRoutes, ListsReadsAndLoadsProcesses) {
  const auto session = new_session();
  const auto kept = finished_process({}, "codingagent", session);
  const auto dropped = finished_process({}, "setupscript", session);
  // Fixed creation times one second apart make the order of the full list certain: `kept` first,
  // then `dropped`.
  sql("UPDATE execution_processes SET created_at = '2026-01-01 00:00:01.000' WHERE id = ?", kept);
  sql("UPDATE execution_processes SET created_at = '2026-01-01 00:00:02.000', dropped = 1 WHERE id = ?", dropped);
  const auto ids = [](const Json& list) {
    std::vector<std::string> out;
    for (const auto& p : list) out.push_back(p["id"]);
    return out;
  };
  const std::string base = "/api/execution-processes?session_id=" + session.to_string();
  EXPECT_EQ(ids(data(get(base))), std::vector{kept.to_string()});
  EXPECT_EQ(ids(data(get(base + "&show_soft_deleted=false"))), std::vector{kept.to_string()});
  EXPECT_EQ(ids(data(get(base + "&show_soft_deleted=true"))), (std::vector{kept.to_string(), dropped.to_string()}));
  // A well-formed but unknown session gives an empty list, whereas a missing or unparsable id
  // below is a 400.
  EXPECT_EQ(data(get("/api/execution-processes?session_id=" + utils::Uuid::new_v4().to_string())), Json::array());
  for (const char* bad : {"/api/execution-processes", "/api/execution-processes?session_id=nope",
                          "/api/execution-processes?session_id=x&session_id=y"})
    EXPECT_EQ(get(bad).status, 400u) << bad;

  auto one = data(get("/api/execution-processes/" + kept.to_string()));
  EXPECT_EQ(one["id"], kept.to_string());
  EXPECT_EQ(one["run_reason"], "codingagent");
  // The empty body shows that the loader answered; a 404 from a handler would carry a message.
  auto missing = get("/api/execution-processes/" + utils::Uuid::new_v4().to_string());
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, "");
  EXPECT_EQ(get("/api/execution-processes/not-a-uuid").status, 400u);

  EXPECT_EQ(data(get("/api/execution-processes/" + kept.to_string() + "/repo-states")), Json::array());
  const auto repo = source("api").id;
  // Leaves out the commit after the run, which must then appear as null in the answer and not be
  // dropped from it.
  sql("INSERT INTO execution_process_repo_states (id, execution_process_id, repo_id, before_head_commit) "
      "VALUES (?, ?, ?, 'abc')",
      utils::Uuid::new_v4(), kept, repo);
  auto states = data(get("/api/execution-processes/" + kept.to_string() + "/repo-states"));
  ASSERT_EQ(states.size(), 1u);
  EXPECT_EQ(states[0]["repo_id"], repo.to_string());
  EXPECT_EQ(states[0]["before_head_commit"], "abc");
  EXPECT_TRUE(states[0]["after_head_commit"].is_null());
}

TEST_F(ExecutionProcessRoutes, NormalizedEntriesArePagedFromTheOffsetOrTheEnd) {
  std::vector<LogMsg> ten;
  for (int i = 0; i < 10; ++i) ten.push_back(stdout_entry(i, "e" + std::to_string(i)));
  const auto id = finished_process(ten);
  // `first` and `count` describe the entries expected, `offset` the one the page reports. With a
  // limit, `tail` overrides the offset: ten entries less three gives 7, even with `offset=2`.
  // Without a limit, `tail` changes nothing, so `offset=4` leaves six entries. A limit of 0 at the
  // tail reports 10, and an offset past the end is echoed as 25 with no entries.
  struct Case {
    std::string query;
    int first, count;
    std::size_t offset;
  } cases[] = {
      {"", 0, 10, 0},
      {"?limit=3&tail=true", 7, 3, 7},
      {"?limit=3&offset=2", 2, 3, 2},
      {"?limit=3&offset=2&tail=true", 7, 3, 7},
      {"?tail=true", 0, 10, 0},
      {"?offset=4&tail=true", 4, 6, 4},
      {"?limit=0", 0, 0, 0},
      {"?limit=0&tail=true", 0, 0, 10},
      {"?offset=25", 0, 0, 25},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto page = data(get("/api/execution-processes/" + id.to_string() + "/normalized-entries" + c.query));
    EXPECT_EQ(page["total"], 10);
    EXPECT_EQ(page["offset"], c.offset);
    ASSERT_EQ(page["entries"].size(), static_cast<std::size_t>(c.count));
    for (int i = 0; i < c.count; ++i) {
      EXPECT_EQ(page["entries"][i]["type"], "STDOUT");
      // Ties content to position: for `?limit=3&tail=true` the entries must read e7, e8, e9.
      EXPECT_EQ(page["entries"][i]["content"], "e" + std::to_string(c.first + i));
    }
  }
  EXPECT_EQ(get("/api/execution-processes/" + id.to_string() + "/normalized-entries?limit=-1").status, 400u);

  // A script's output has no conversation to rebuild.
  const auto script = finished_process({LogMsg::stdout_text("built\n")}, "setupscript");
  // Replaces the action the fixture stored with a script request, so the process has raw output
  // but nothing that could be turned into a conversation.
  const auto action = utils::json::to_json(executors::ExecutorAction(executors::ScriptRequest{"make", executors::ScriptRequestLanguage::Bash, executors::ScriptContext::SetupScript, std::nullopt}));
  sql("UPDATE execution_processes SET executor_action = ? WHERE id = ?", action, script);
  const std::string base = "/api/execution-processes/" + script.to_string();
  auto page = get(base + "/normalized-entries");
  EXPECT_EQ(page.status, 404u);
  EXPECT_EQ(json(page)["message"], "Execution process not found.");
  // The socket route must refuse before upgrading, otherwise the client would see a closed
  // connection in place of the status and message.
  auto socket = refused_upgrade(base + "/normalized-logs/ws");
  EXPECT_EQ(socket.status, 404u);
  EXPECT_EQ(json(socket)["message"], "Execution process not found.");
}

TEST_F(ExecutionProcessRoutes, StoredRawOutputIsNumberedFromZeroForEveryClient) {
  // The patch sits between B and C to show that it takes no number: C must be entry 2, not 3.
  const auto id = finished_process({LogMsg::stdout_text("A"), LogMsg::stderr_text("B"), stdout_entry(0, "not raw"),
                                    LogMsg::stdout_text("C")});
  const std::vector<std::string> expected = {
      R"({"JsonPatch":[{"op":"add","path":"/entries/0","value":{"type":"STDOUT","content":"A"}}]})",
      R"({"JsonPatch":[{"op":"add","path":"/entries/1","value":{"type":"STDERR","content":"B"}}]})",
      R"({"JsonPatch":[{"op":"add","path":"/entries/2","value":{"type":"STDOUT","content":"C"}}]})",
      R"({"finished":true})"};
  // The second client must get the same numbers as the first, which fails if the counter is shared
  // between connections.
  for (int client = 0; client < 2; ++client) {
    auto ws = connect("/api/execution-processes/" + id.to_string() + "/raw-logs/ws");
    ASSERT_TRUE(ws) << ws.error().status;
    EXPECT_EQ(texts_until_end(*ws), expected) << "client " << client;
  }

  // A stored patch is enough for the socket to open, although it yields no output frame. Only the
  // end is sent.
  const auto silent = finished_process({stdout_entry(0, "a patch, no output")});
  auto ws = connect("/api/execution-processes/" + silent.to_string() + "/raw-logs/ws");
  ASSERT_TRUE(ws);
  EXPECT_EQ(texts_until_end(*ws), std::vector<std::string>{R"({"finished":true})"});

  // With no stored messages at all the upgrade is refused, in contrast to the patch-only process
  // above.
  const auto empty = finished_process({});
  auto refused = refused_upgrade("/api/execution-processes/" + empty.to_string() + "/raw-logs/ws");
  EXPECT_EQ(refused.status, 404u);
  EXPECT_EQ(json(refused)["message"], "Execution process not found.");
  auto unknown = refused_upgrade("/api/execution-processes/" + utils::Uuid::new_v4().to_string() + "/raw-logs/ws");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, "") << "the loader answers before the route";
}

TEST_F(ExecutionProcessRoutes, StoredRawOutputOfManyPagesArrivesWholeAndInOrder) {
  std::vector<LogMsg> stored;
  std::vector<std::string> expected;
  for (int i = 0; i < 12; ++i) {
    const std::string text = "line " + std::to_string(i);
    const bool err = i % 3 == 1;
    stored.push_back(err ? LogMsg::stderr_text(text) : LogMsg::stdout_text(text));
    if (i % 4 == 2) stored.push_back(stdout_entry(0, "not raw"));
    // Numbered by `i` alone, as the patches in between must leave no gap.
    expected.push_back(R"({"JsonPatch":[{"op":"add","path":"/entries/)" + std::to_string(i) +
                       R"(","value":{"type":")" + (err ? "STDERR" : "STDOUT") + R"(","content":")" + text +
                       R"("}}]})");
  }
  expected.push_back(R"({"finished":true})");
  const auto id = finished_process(stored);
  // Pages of one row, pages that end inside the run, pages of only a patch
  // and a last page that is full (15 rows).
  for (std::size_t rows : {1u, 2u, 5u, 15u}) {
    // Set before connecting, so that the whole replay uses this page size. With pages of one row,
    // the 4th, 9th and 14th hold only a patch; such a page gives no frame and must not be taken
    // for the end of the log.
    deployment_->local_container()->set_stored_log_page_rows(rows);
    auto ws = connect("/api/execution-processes/" + id.to_string() + "/raw-logs/ws");
    ASSERT_TRUE(ws) << ws.error().status;
    EXPECT_EQ(texts_until_end(*ws), expected) << "pages of " << rows;
  }
}

TEST_F(ExecutionProcessRoutes, RunningScriptStreamsItsOutputUntilStopped) {
  // The sleep keeps the process running after its output, so the finish seen later can only come
  // from the stop.
  auto run = running_script("echo one; echo two >&2; echo three; sleep 60");
  auto ws = connect("/api/execution-processes/" + run.process_id.to_string() + "/raw-logs/ws");
  ASSERT_TRUE(ws);
  std::map<std::string, std::string> output;  // type -> contents in order
  // Collects by type until both texts are complete, because neither the interleaving of the two
  // streams nor the way output is cut into messages is fixed. Only the order within each type is
  // checked.
  for (std::size_t index = 0; output["STDOUT"] != "one\nthree\n" || output["STDERR"] != "two\n"; ++index) {
    auto op = frame_json(next_text(*ws))["JsonPatch"][0];
    // Whatever the interleaving, the numbers must run on without gaps across both types.
    ASSERT_EQ(op["path"], "/entries/" + std::to_string(index)) << op;
    output[op["value"]["type"]] += op["value"]["content"].get<std::string>();
    // Bounds the loop, so that output which never matches fails the test and does not leave it
    // reading until something else gives up.
    ASSERT_LT(index, 10u) << output["STDOUT"] << output["STDERR"];
  }

  auto stopped = send("POST", "/api/execution-processes/" + run.process_id.to_string() + "/stop");
  EXPECT_TRUE(data(stopped).is_null());
  // Stopping the process also ends the open log socket's stream in the regular way, with the
  // finish message.
  EXPECT_EQ(next_text(*ws), R"({"finished":true})");
  EXPECT_EQ(data(get("/api/execution-processes/" + run.process_id.to_string()))["status"], "killed");
}

TEST_F(ExecutionProcessRoutes, StoppingAFinishedProcessLeavesItsEndAsItWas) {
  const auto id = finished_process({});
  // Gives the row an exit code and a completion time far from the present, so a stop that rewrote
  // either would show.
  sql("UPDATE execution_processes SET exit_code = 0, completed_at = '2026-01-02 03:04:05.678' WHERE id = ?", id);
  // Read through the API, so both sides of the comparison below have the same time format.
  const auto before = data(get("/api/execution-processes/" + id.to_string()));

  auto stopped = send("POST", "/api/execution-processes/" + id.to_string() + "/stop");
  EXPECT_TRUE(data(stopped).is_null());
  const auto after = data(get("/api/execution-processes/" + id.to_string()));
  EXPECT_EQ(after["status"], "completed");
  EXPECT_EQ(after["exit_code"], 0);
  EXPECT_EQ(after["completed_at"], before["completed_at"]);
}

TEST_F(ExecutionProcessRoutes, NormalizedLogsFollowTheLiveStoreAndStopAtTheLimit) {
  auto run = running_script("sleep 60");
  // Pushed straight into the live store, since the script itself prints nothing.
  for (int i = 0; i < 5; ++i) run.store->push(stdout_entry(i, "e" + std::to_string(i)));
  run.store->push(LogMsg::stdout_text("raw output is not part of the conversation"));
  const std::string base = "/api/execution-processes/" + run.process_id.to_string() + "/normalized-logs/ws";

  // Two patches and then the finish message, although the process is still running: the limit ends
  // the stream, not the run.
  auto limited = connect(base + "?limit=2");
  ASSERT_TRUE(limited);
  auto frames = texts_until_end(*limited);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frame_json(frames[0])["JsonPatch"][0]["value"]["content"], "e0");
  EXPECT_EQ(frame_json(frames[1])["JsonPatch"][0]["value"]["content"], "e1");
  EXPECT_EQ(frames[2], R"({"finished":true})");

  // Without a limit the five earlier entries are replayed first, then a later push must arrive on
  // the same connection.
  auto live = connect(base);
  ASSERT_TRUE(live);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(frame_json(next_text(*live))["JsonPatch"][0]["value"]["content"], "e" + std::to_string(i));
  run.store->push(stdout_entry(5, "new"));
  EXPECT_EQ(frame_json(next_text(*live))["JsonPatch"][0]["value"]["content"], "new");

  EXPECT_EQ(refused_upgrade(base + "?limit=two").status, 400u);
}

TEST_F(ExecutionProcessRoutes, AStalledLogSocketIsCutOffWhileAReadingOneGetsEveryMessage) {
  auto run = running_script("sleep 60");
  const std::string base = "/api/execution-processes/" + run.process_id.to_string();
  auto stalled_raw = connect(base + "/raw-logs/ws");
  auto stalled_normalized = connect(base + "/normalized-logs/ws");
  auto raw = connect(base + "/raw-logs/ws");
  auto normalized = connect(base + "/normalized-logs/ws");
  // All four sockets must be open before the first push, so that each of them follows the run
  // live.
  ASSERT_TRUE(stalled_raw && stalled_normalized && raw && normalized);

  // Rounds of output and patches, each read whole by the reading clients
  // before the next, until the stalled ones lag by far more than their bound
  // and what the kernel buffers for them.
  constexpr std::size_t kPerRound = 128, kText = 4000;
  // A round pushes 128 × 2 × 4000 = 1,024,000 bytes of filler. The division rounds down and the
  // added round makes up for it, so the total exceeds four times the client bound.
  const std::size_t rounds = 4 * MsgStore::kClientBehindBytes / (kPerRound * 2 * kText) + 1;
  std::size_t sent = 0;
  for (std::size_t round = 0; round < rounds; ++round) {
    for (std::size_t i = sent; i < sent + kPerRound; ++i) {
      // The index in front makes every message distinct, so a lost, repeated or reordered one is
      // noticed. The letters o and p tell output from patches.
      run.store->push(LogMsg::stdout_text(std::to_string(i) + std::string(kText, 'o')));
      run.store->push(stdout_entry(i, std::to_string(i) + std::string(kText, 'p')));
    }
    // Reading the full round before the next push keeps these two clients at most one round
    // behind; pushing everything first would make them lag like the stalled ones.
    for (std::size_t i = sent; i < sent + kPerRound; ++i) {
      auto out = frame_json(next_text(*raw))["JsonPatch"][0];
      // The path follows `i` although a patch was pushed after every output, because the raw
      // socket does not count patches.
      ASSERT_EQ(out["path"], "/entries/" + std::to_string(i));
      ASSERT_EQ(out["value"]["content"], std::to_string(i) + std::string(kText, 'o'));
      auto patch = frame_json(next_text(*normalized))["JsonPatch"][0];
      ASSERT_EQ(patch["value"]["content"], std::to_string(i) + std::string(kText, 'p'));
    }
    sent += kPerRound;
  }

  // The stalled clients find what the kernel held for them, then the end, with no Finished.
  for (auto* stalled : {&*stalled_raw, &*stalled_normalized}) {
    // Fewer frames than were sent proves the cut, and the absent finish message lets a client know
    // that it should reconnect and not treat the run as over.
    auto frames = texts_until_end(*stalled);
    EXPECT_LT(frames.size(), sent);
    EXPECT_TRUE(std::ranges::find(frames, R"({"finished":true})") == frames.end());
  }
  // A client that reconnects gets the history again.
  auto again = connect(base + "/normalized-logs/ws");
  ASSERT_TRUE(again);
  EXPECT_EQ(frame_json(next_text(*again))["JsonPatch"][0]["value"]["content"], "0" + std::string(kText, 'p'));
  // The readers that kept up still follow the run.
  run.store->push(LogMsg::stdout_text("last"));
  EXPECT_EQ(frame_json(next_text(*raw))["JsonPatch"][0]["value"]["content"], "last");
}

TEST_F(ExecutionProcessRoutes, SessionSocketSendsTheListThenItsChanges) {
  // A session without processes still gets a snapshot, an empty object, followed by the ready
  // message that closes the initial state.
  auto empty = connect("/api/execution-processes/stream/session/ws?session_id=" + utils::Uuid::new_v4().to_string());
  ASSERT_TRUE(empty);
  EXPECT_EQ(next_text(*empty), R"({"JsonPatch":[{"op":"replace","path":"/execution_processes","value":{}}]})");
  EXPECT_EQ(next_text(*empty), R"({"Ready":true})");
  EXPECT_EQ(refused_upgrade("/api/execution-processes/stream/session/ws").status, 400u);

  auto run = running_script("sleep 60");
  auto ws = connect("/api/execution-processes/stream/session/ws?session_id=" + run.session_id.to_string());
  ASSERT_TRUE(ws);
  auto snapshot = frame_json(next_text(*ws))["JsonPatch"][0];
  EXPECT_EQ(snapshot["path"], "/execution_processes");
  // The snapshot is an object keyed by process id, not an array like the list route, so later
  // patches can address one process by its path.
  EXPECT_EQ(snapshot["value"][run.process_id.to_string()]["status"], "running");
  EXPECT_EQ(next_text(*ws), R"({"Ready":true})");

  // Written directly to the database, with no route involved. As this socket did not ask for
  // soft-deleted processes, the change must reach it as a removal.
  sql("UPDATE execution_processes SET dropped = 1 WHERE id = ?", run.process_id);
  Json op;
  // Other changes to the process may arrive before the removal and are passed over. The failure
  // check ends the loop if reading a frame has already failed the test.
  do {
    op = frame_json(next_text(*ws))["JsonPatch"][0];
  } while (op["op"] != "remove" && !::testing::Test::HasFailure());
  EXPECT_EQ(op["path"], "/execution_processes/" + run.process_id.to_string());
}

}  // namespace
}  // namespace zq::server::routes::testing
