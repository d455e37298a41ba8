// Attempts started over HTTP whose agent really runs: the fake agent's Claude
// Code mode as the CLAUDE_CODE profiles, its conversation followed on the
// normalized-logs socket to the end, and its tool approval answered over HTTP.
#include "server/routes/sessions/session_routes_fixture.h"
#include "tests/support/git_repo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zq::server::routes::testing {
namespace {

using Json = nlohmann::json;

// Compared as exact text with whole frames, so another spacing or a further key would not count as
// the end.
constexpr const char* kFinished = R"({"finished":true})";

// Fixture for runs that pass through the real start path. A test scripts the fake agent, starts an
// attempt, finds its run with agent_run(), reads the socket's frames and folds them with
// conversation() into the entries a client would show. The database, the worktree and the agent's
// captured input are then checked against that.
class AgentRunOverHttp : public SessionRoutesTest {
 protected:
  // The attempt's agent run, once its output has a live store: until the
  // child is spawned its row alone has no stream, and its socket answers 404.
  utils::Uuid agent_run(const utils::Uuid& workspace_id) {
    utils::Uuid id;
    EXPECT_TRUE(eventually([&] {
      auto found = db::fetch_optional<utils::Uuid>(
          state_->db.pool(),
          "SELECT ep.id FROM execution_processes ep JOIN sessions s ON s.id = ep.session_id "
          "WHERE s.workspace_id = ? AND ep.run_reason = 'codingagent'",
          workspace_id);
      // A failed read and a missing row both mean "not yet", so the poll goes on.
      if (!found || !*found) return false;
      id = **found;
      return deployment_->local_container()->get_msg_store_by_id(id) != nullptr;
    })) << "the agent never started";
    // Still reached when the wait ran out, as the expectation above does not stop the helper; the
    // id may then be unset.
    return id;
  }
  utils::Uuid session_of(const utils::Uuid& run) {
    return *db::fetch_one<utils::Uuid>(state_->db.pool(), "SELECT session_id FROM execution_processes WHERE id = ?",
                                       run);
  }
  std::string task_status(const utils::Uuid& task_id) {
    return *db::fetch_one<std::string>(state_->db.pool(), "SELECT status FROM tasks WHERE id = ?", task_id);
  }

  std::optional<test::WsClient> conversation_socket(const utils::Uuid& run) {
    auto ws = connect("/api/execution-processes/" + run.to_string() + "/normalized-logs/ws");
    if (!ws) {
      // Records the failure with the server's answer and returns empty, because a fatal assertion
      // cannot be used in a function that returns a value. Callers assert on the result.
      ADD_FAILURE() << "the socket did not open: " << ws.error().status << " " << ws.error().body;
      return std::nullopt;
    }
    return std::move(*ws);
  }

  // The conversation the frames build: each entry's last content, in the
  // order its path first appeared; removed entries left out.
  static std::vector<Json> conversation(const std::vector<std::string>& frames) {
    // A slot per path, in order of first appearance, with position giving its index. Adding
    // /entries/0 as A, adding /entries/1 as B, replacing /entries/0 with C and removing /entries/1
    // leaves C alone.
    std::vector<std::optional<Json>> slots;
    std::map<std::string, std::size_t> position;
    for (const auto& frame : frames) {
      // Parsed without exceptions: bad JSON gives a discarded value, which is no object and is
      // skipped. The finished frame is skipped too, as it has no JsonPatch.
      const auto message = Json::parse(frame, nullptr, false);
      if (!message.is_object() || !message.contains("JsonPatch")) continue;
      for (const auto& op : message["JsonPatch"]) {
        const std::string path = op.value("path", "");
        if (!path.starts_with("/entries/")) continue;
        const auto known = position.find(path);
        if (op.value("op", "") == "remove") {
          // Empties the slot but keeps it, since erasing it would shift the indexes held in
          // position. A path added again later takes its old place.
          if (known != position.end()) slots[known->second].reset();
          continue;
        }
        const auto& value = op.value("value", Json());
        // Patches may carry other kinds of values under the same paths; these neither fill nor
        // change a slot.
        if (!value.is_object() || value.value("type", "") != "NORMALIZED_ENTRY") continue;
        if (known != position.end()) {
          slots[known->second] = value["content"];
        } else {
          position.emplace(path, slots.size());
          slots.emplace_back(value["content"]);
        }
      }
    }
    std::vector<Json> entries;
    for (auto& slot : slots)
      if (slot) entries.push_back(std::move(*slot));
    return entries;
  }
  static std::string type_of(const Json& entry) { return entry["entry_type"].value("type", ""); }
  // The tool-use entry's status object; empty for any other entry.
  static Json tool_status(const Json& entry) {
    return type_of(entry) == "tool_use" ? entry["entry_type"].value("status", Json::object()) : Json::object();
  }
  // What the happy scenario's turn shows: both replies and the Bash call ended successful with its output.
  static void expect_happy_conversation(const std::vector<Json>& entries) {
    // Counts instead of searching, so an entry shown twice fails as surely as a missing one.
    const auto count = [&](auto fits) { return std::ranges::count_if(entries, fits); };
    EXPECT_EQ(count([](const Json& e) { return e.value("content", "") == "Looking at the code."; }), 1);
    EXPECT_EQ(count([](const Json& e) { return e.value("content", "") == "Added notes.txt with a greeting."; }), 1);
    EXPECT_EQ(count([](const Json& e) {
                return type_of(e) == "tool_use" && e["entry_type"].value("tool_name", "") == "Bash" &&
                       tool_status(e).value("status", "") == "success" &&
                       e["entry_type"]["action_type"].dump().find("hello") != std::string::npos;
              }),
              1);
  }
  static long finished_frames(const std::vector<std::string>& frames) { return std::ranges::count(frames, kFinished); }

  // What the fake received on standard input, as written to `capture`.
  static std::vector<Json> stdin_lines(const std::filesystem::path& capture) {
    // A capture file that is missing or malformed gives an empty list, which the caller has to
    // check for. The captured lines are strings that hold JSON themselves, hence the second parse;
    // a line that is not JSON throws.
    std::vector<Json> out;
    const auto captured = Json::parse(std::ifstream(capture), nullptr, false);
    if (captured.is_object())
      for (const auto& line : captured.value("stdin_lines", Json::array()))
        out.push_back(Json::parse(line.get<std::string>()));
    return out;
  }

  // The prompt's request for start-hook context reaches this API, not whatever listens on the default port.
  test::ScopedEnv backend_port_{"BACKEND_PORT", std::to_string(server_->port()).c_str()};
};

// Runs the same scenario through both ways of starting an attempt, and reads each conversation
// twice: live, then replayed after the end. Both readings must meet the same expectations.
TEST_F(AgentRunOverHttp, AnAttemptFromEitherRouteRunsTheAgentToACommitFollowedOnTheSocket) {
  const auto p = project();
  sources_.push_back(source("app"));
  const auto app = sources_.back().id;
  // The two routes differ in who makes the task: the first starts an attempt on a task made
  // beforehand, the second creates it and returns its id.
  const struct {
    std::string route;
    std::function<utils::Uuid()> start;  // the task started
  } routes[] = {
      {"/api/task-attempts",
       [&] {
         const auto t = task(p, "Greet", "inprogress");
         data(create_attempt(t, Json::array({repo_input(app)}), claude()));
         return t;
       }},
      {"/api/tasks/create-and-start",
       [&] {
         const auto created = data(call("POST", "/api/tasks/create-and-start",
                                        Json{{"task", {{"project_id", p.to_string()}, {"title", "Greet again"}}},
                                             {"executor_profile_id", claude()},
                                             {"repos", Json::array({repo_input(app)})}}));
         return *utils::Uuid::parse(created["id"].get<std::string>());
       }},
  };
  int n = 0;
  for (const auto& r : routes) {
    SCOPED_TRACE(r.route);
    // The agent holds before its turn until the socket's client is there.
    const auto gate = tmp_.path() / ("gate-" + std::to_string(++n));
    auto lines = claude_scenarios::happy();
    // Placed before the scenario's own lines, so that nothing is played until the gate file
    // appears.
    lines.insert(lines.begin(), waits_for(gate).dump());
    agent_plays("FAKE", lines);

    const auto task_id = r.start();
    const auto rows = workspaces_of(task_id);
    ASSERT_EQ(rows.size(), 1u);
    const auto run = agent_run(rows[0].id);
    auto live = conversation_socket(run);
    ASSERT_TRUE(live);
    // Creates the gate file now that the socket is open, so the frames that follow are watched
    // live and not merely replayed.
    std::ofstream(gate).put('\n');
    const auto frames = texts_until_end(*live);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back(), kFinished);
    EXPECT_EQ(finished_frames(frames), 1);
    const auto entries = conversation(frames);
    expect_happy_conversation(entries);

    // The end of the socket's stream does not prove that the run's bookkeeping is done, so the
    // process row, the commit and the task status are read after settling the session.
    settle(session_of(run));
    const auto process = data(get("/api/execution-processes/" + run.to_string()));
    EXPECT_EQ(process["status"], "completed");
    EXPECT_EQ(process["exit_code"], 0);
    const auto worktree = std::filesystem::path(*workspace_row(rows[0].id)->container_ref) / "app";
    // The commit count, the file's content at HEAD and the empty status together show that the
    // agent's change was committed and not just left in the worktree.
    EXPECT_EQ(test::run_git(worktree, {"rev-list", "--count", "HEAD"}), "2\n");
    EXPECT_EQ(test::run_git(worktree, {"show", "HEAD:notes.txt"}), "hello\n");
    EXPECT_EQ(test::run_git(worktree, {"status", "--porcelain"}), "");
    EXPECT_EQ(task_status(task_id), "inreview");

    // A client that comes after the end reads the whole stored conversation, then the one end.
    auto late = conversation_socket(run);
    ASSERT_TRUE(late);
    const auto replayed = texts_until_end(*late);
    ASSERT_FALSE(replayed.empty());
    EXPECT_EQ(replayed.back(), kFinished);
    EXPECT_EQ(finished_frames(replayed), 1);
    expect_happy_conversation(conversation(replayed));
  }
}

// Takes one tool request through both answers. The pending entry on the socket yields the approval
// id, the answer goes in over HTTP, and the result is checked at both ends: in the entry's final
// status and in what the agent read on its standard input.
TEST_F(AgentRunOverHttp, AToolApprovalShowsPendingOnTheSocketAndItsAnswerOverHttpReachesTheAgent) {
  const Json input{{"command", "rm -rf build"}};
  const struct {
    std::string name;
    Json status;  // the answer's status
    Json decision;  // what the agent reads; a denial's message ends with its reason
  } cases[] = {
      {"approve", {{"status", "approved"}}, {{"behavior", "allow"}, {"updatedInput", input}}},
      {"deny", {{"status", "denied"}, {"reason", "not in this repository"}}, {{"behavior", "deny"}}},
  };
  const auto p = project();
  sources_.push_back(source("app"));
  const auto app = sources_.back().id;
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Numbered for each case, so the second case cannot read the first one's captured input.
    const auto capture = tmp_.path() / ("capture-" + std::to_string(++n) + ".json");
    agent_plays("ASK", claude_scenarios::approval({capture, {}}, "toolu_http_" + std::to_string(n), "Bash", input.dump()),
                true);
    const auto t = task(p, "Clean up", "inprogress");
    const auto workspace_id = *utils::Uuid::parse(
        data(create_attempt(t, Json::array({repo_input(app)}), claude("ASK")))["id"].get<std::string>());
    const auto run = agent_run(workspace_id);

    // The agent waits for its answer, so the socket sees the request whenever it connects.
    auto ws = conversation_socket(run);
    ASSERT_TRUE(ws);
    std::vector<std::string> frames;
    std::string approval_id;
    // Ends at the first entry pending approval. An empty text means that no further frame came,
    // and fails the test instead of looping on.
    while (approval_id.empty()) {
      const auto text = next_text(*ws);
      ASSERT_FALSE(text.empty()) << "no pending approval on the socket";
      frames.push_back(text);
      // Folds this one frame by itself, which is enough because a patch carries the entry's whole
      // content, approval id included.
      for (const auto& entry : conversation({text}))
        if (tool_status(entry).value("status", "") == "pending_approval")
          approval_id = tool_status(entry)["approval_id"].get<std::string>();
    }
    EXPECT_EQ(task_status(t), "inreview") << "a pending approval waits for the user";

    const auto reply = call("POST", "/api/approvals/" + approval_id + "/respond",
                            Json{{"execution_process_id", run.to_string()}, {"status", c.status}});
    EXPECT_EQ(reply.status, 200u) << reply.body;
    EXPECT_EQ(json(reply)["data"], c.status);

    auto rest = texts_until_end(*ws);
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), kFinished);
    EXPECT_EQ(finished_frames(rest), 1);
    // The frames read before the answer are put in front of the later ones, so the tool entry
    // keeps its place and ends with its last status.
    frames.insert(frames.end(), rest.begin(), rest.end());
    const auto entries = conversation(frames);
    const auto tool = std::ranges::find_if(entries, [](const Json& e) { return type_of(e) == "tool_use"; });
    ASSERT_NE(tool, entries.end());
    // Approved, the call goes on as created; denied, it shows the reason.
    EXPECT_EQ(tool_status(*tool)["status"], c.name == "approve" ? "created" : "denied");

    settle(session_of(run));
    EXPECT_EQ(data(get("/api/execution-processes/" + run.to_string()))["status"], "completed");
    const auto in = stdin_lines(capture);
    ASSERT_FALSE(in.empty());
    // The decision must be the last thing the agent received, tied to its question by the request
    // id.
    EXPECT_EQ(in.back()["type"], "control_response");
    EXPECT_EQ(in.back()["response"]["request_id"], "req-approval-1");
    const auto& decision = in.back()["response"]["response"];
    EXPECT_EQ(decision["behavior"], c.decision["behavior"]);
    // An approval must match in full, including the unchanged input handed back as updatedInput. A
    // denial's message has further text before the reason, so only its ending is compared.
    if (c.name == "approve")
      EXPECT_EQ(decision, c.decision);
    else
      EXPECT_TRUE(decision.value("message", "").ends_with("not in this repository")) << decision;
  }
}

// Follows a planned task from creation through the scheduler to a commit. It must stay without a
// workspace before its time, start through one scheduler run, and not be started again by the run
// that follows its end.
TEST_F(AgentRunOverHttp, APlannedTaskStartsByItselfOnceItsTimeHasComeAndRunsTheAgentToACommit) {
  const auto p = project();
  sources_.push_back(source("app"));
  agent_plays("FAKE", claude_scenarios::happy());
  // One second ahead: late enough for the task to be stored as pending, and near enough to wait
  // for.
  const auto planned = utils::now_utc() + std::chrono::seconds(1);
  const auto created = data(call("POST", "/api/tasks/create-and-start",
                                 Json{{"task",
                                       {{"project_id", p.to_string()},
                                        {"title", "Greet later"},
                                        {"planned_time", utils::format_rfc3339(planned)}}},
                                      {"executor_profile_id", claude()},
                                      {"repos", Json::array({repo_input(sources_.back().id)})}}));
  const auto task_id = *utils::Uuid::parse(created["id"].get<std::string>());
  EXPECT_EQ(created["schedule_status"], "pending");
  EXPECT_TRUE(workspaces_of(task_id).empty()) << "nothing starts before its time";

  // Waits for the planned moment on the same clock, since a scheduler run before it would find
  // nothing due.
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(planned.time_since_epoch())));
  // Runs the scheduler job by request, so the test need not wait for the job's own timer.
  auto ran = call("POST", "/api/cron/jobs/task-scheduler-default/run");
  ASSERT_EQ(ran.status, 200u) << ran.body;
  const auto rows = workspaces_of(task_id);
  ASSERT_EQ(rows.size(), 1u) << "the run prepared the workspace before it answered";
  const auto run = agent_run(rows[0].id);
  auto live = conversation_socket(run);
  ASSERT_TRUE(live);
  const auto frames = texts_until_end(*live);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back(), kFinished);
  expect_happy_conversation(conversation(frames));
  settle(session_of(run));
  EXPECT_EQ(data(get("/api/execution-processes/" + run.to_string()))["status"], "completed");
  const auto worktree = std::filesystem::path(*workspace_row(rows[0].id)->container_ref) / "app";
  EXPECT_EQ(test::run_git(worktree, {"show", "HEAD:notes.txt"}), "hello\n");
  EXPECT_EQ(test::run_git(worktree, {"status", "--porcelain"}), "");
  EXPECT_EQ(*db::fetch_one<std::string>(state_->db.pool(), "SELECT schedule_status FROM tasks WHERE id = ?", task_id),
            "completed");
  // The run's end asked for another run at once, which started nothing again.
  Json history;
  // Two runs are expected, newest first, and the newest may still be in progress; its result can
  // be read once it has stopped running.
  EXPECT_TRUE(eventually([&] {
    history = data(get("/api/cron/jobs/task-scheduler-default/logs"));
    return history.size() == 2 && history[0]["status"] != "running";
  })) << history;
  ASSERT_EQ(history.size(), 2u);
  // Index 0 is the later run, which triggered nothing; index 1 is the requested run, which
  // triggered the one task.
  for (const auto& [i, triggered] : {std::pair{0, 0}, std::pair{1, 1}}) {
    EXPECT_EQ(history[i]["status"], "ok") << history[i];
    EXPECT_EQ(Json::parse(history[i]["result_json"].get<std::string>())["triggered"], triggered) << history[i];
  }
}

}  // namespace
}  // namespace zq::server::routes::testing
