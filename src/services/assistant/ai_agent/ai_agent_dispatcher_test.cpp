// The dispatcher and the cron handler on a real database, with the fake
// agent as CLAUDE_CODE's DEFAULT profile under a temporary data directory and
// HOME, and the prompt's before-start request answered by a loopback server.
#include "services/assistant/ai_agent/ai_agent_dispatcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "db/models/ai_approval.h"
#include "db/models/ai_assistant.h"
#include "db/models/cron_job.h"
#include "db/query.h"
#include "executors/profiles/executor_configs.h"
#include "services/assistant/ai_agent/ai_agent_cron_handler.h"
#include "tests/support/eventually.h"
#include "tests/support/fake_agent/agent_profiles.h"
#include "tests/support/fake_agent/claude_scenarios.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/migrated_db.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"
#include "utils/fs/fd_io.h"
#include "utils/values/time.h"

namespace zq::services::ai_agent {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using db::models::AiAssistantExecution;
namespace scenarios = test::claude_scenarios;

// Fixture that confines each test to temporaries: the data directory, HOME, the tool server's path
// and the backend port are all redirected through environment overrides held as members, so they
// are in force before SetUp creates the dispatcher. Tests choose the agent's behaviour with
// `plays`, start a run with `dispatch` and wait for its outcome with `finished`.
class Dispatcher : public test::MigratedDbTest {
 protected:
  void SetUp() override {
    MigratedDbTest::SetUp();
    // A 20 ms exit poll in place of the default 250 ms, so a run that ends by its process exiting
    // is noticed quickly.
    dispatcher_ = AiAgentDispatcher::create(pool(), dir_.path(), test::test_runtime().executor(),
                                          DispatcherTimings{20ms, {50ms, 5000ms}});
    std::ofstream(tool_server_) << "#!/bin/sh\n";
    // The default script, for tests that never call `plays` themselves: the agent ends by itself
    // and its run is recorded "completed".
    plays(scenarios::no_change());
  }
  void TearDown() override {
    // The watchers are ended first, while the environment overrides and temporary directories they
    // may depend on still exist.
    if (dispatcher_) test::on_test_runtime(dispatcher_->shutdown(10s));
    // The order matters: the profiles are process-wide, and a reload with the override still in
    // place would read this test's fake agent again and leave it to later tests.
    data_env_.reset();
    executors::ExecutorConfigs::reload();
  }

  // What the fake agent does on the next runs of CLAUDE_CODE's DEFAULT profile.
  void plays(const std::vector<std::string>& lines) {
    // The counter gives each call a file of its own (SetUp's is scenario-1, a test's first is
    // scenario-2), so a new script never overwrites one that an earlier agent was started with.
    const auto scenario = tmp_.path() / ("scenario-" + std::to_string(++scenarios_) + ".jsonl");
    test::write_agent_profiles(dir_.path(), "CLAUDE_CODE", {{"DEFAULT", test::fake_agent_command(scenario, lines)}});
    executors::ExecutorConfigs::reload();
  }
  // Has the agent write what it saw to `capture_`, including these four variables. A variable that
  // is not set for the agent shows up as null, which the tests use to check absence.
  scenarios::Options capturing() const {
    return {capture_, {"ZELQO_ASSISTANT_ID", "ZELQO_EXECUTION_ID", "ZELQO_BACKEND_URL", "ZELQO_BUTLER_MODE"}};
  }
  // What the agent saw, once the prompt reached it; "prompt" is the user message's line.
  Json captured() const {
    Json out;
    // The agent writes the file at its own pace, so it may be missing or half written. Parsing
    // without exceptions then yields a discarded value, which is not an object, and the next poll
    // starts afresh. After 10 s the check fails without ending the test, and whatever was last
    // read is returned.
    EXPECT_TRUE(test::eventually(
        [&] {
          out = Json::parse(std::ifstream(capture_), nullptr, false);
          if (!out.is_object()) return false;
          for (const auto& line : out["stdin_lines"]) {
            auto message = Json::parse(line.get<std::string>(), nullptr, false);
            // Other stdin lines are passed over. Adding a key while `stdin_lines` is being walked
            // is allowed because the default JSON object is a std::map, whose insertions leave
            // references to other entries valid.
            if (message.is_object() && message["type"] == "user") out["prompt"] = message;
          }
          return out.contains("prompt");
        },
        10s));
    return out;
  }

  // Fills in only a name and a profile the caller left out. A failed insert is a non-fatal failure
  // and gives an empty id. The streamed `made.error()` is evaluated only when the check fails, so
  // it is not touched on success.
  std::string assistant(db::models::CreateAiAssistant form = {}) {
    if (form.name.empty()) form.name = "Scout";
    if (!form.executor_profile_id) form.executor_profile_id = "CLAUDE_CODE";
    auto made = db::models::AiAssistant::create(pool(), form);
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->id : "";
  }
  // The payload is stored as given, even when it is not JSON. The schedule merely completes the
  // row: tests hand the job to the dispatcher or the handler themselves.
  std::string job(const std::string& payload) {
    db::models::CreateCronJob form;
    form.name = "nightly";
    form.schedule_kind = "every";
    form.schedule_value = "3600";
    form.handler_kind = "ai_agent";
    form.payload_json = payload;
    auto made = db::models::CronJob::create(pool(), form);
    EXPECT_TRUE(made) << made.error().message();
    return made ? made->id : "";
  }

  // Blocks until the agent has started or the run was refused, not until it ends. The returned row
  // is a snapshot that stays "running"; pass its id to `finished` for the outcome.
  std::expected<AiAssistantExecution, AiAgentError> dispatch(const std::string& id,
                                                             std::optional<std::string> cron_job = std::nullopt,
                                                             std::optional<std::string> task = std::nullopt) {
    return test::on_test_runtime(
        dispatcher_->dispatch_execution(id, std::move(cron_job), std::move(task), DispatchTrigger::scheduled));
  }
  // At most 100 runs, newest first; the cron handler test relies on that order when it takes the
  // first entry. A database error throws from `value()`.
  std::vector<AiAssistantExecution> runs(const std::string& id) {
    return db::models::AiAssistantExecution::find_by_assistant(pool(), id, 100).value();
  }
  // The run once its watcher (or the dispatcher) finished it.
  AiAssistantExecution finished(const std::string& assistant_id, const std::string& execution_id) {
    AiAssistantExecution out;
    EXPECT_TRUE(test::eventually(
        [&] {
          for (auto& run : runs(assistant_id))
            if (run.id == execution_id) out = run;
          return out.status != "running" && !out.status.empty();
        },
        20s))
        << execution_id;
    return out;
  }
  // `group` stays -1 when the run or its grandchild did not start, so tests assert that it is
  // positive before using it.
  struct Started {
    std::string assistant_id, execution_id;
    pid_t group = -1;  // the agent's, known through the grandchild it started into `pid_file_`
  };
  // A run of a new assistant whose agent plays `lines`, once its grandchild is there.
  Started started(const std::vector<std::string>& lines) {
    plays(lines);
    Started out{assistant(), "", -1};
    auto run = dispatch(out.assistant_id);
    EXPECT_TRUE(run) << run.error().to_string();
    if (!run) return out;
    out.execution_id = run->id;
    pid_t grandchild = 0;
    // Extraction fails while the file is missing or empty, which keeps the poll going until the
    // grandchild's pid has been written.
    EXPECT_TRUE(test::eventually([&] { return (std::ifstream(pid_file_) >> grandchild) && grandchild > 0; }, 10s));
    // A child process inherits its parent's group, so the grandchild's group is also the agent's,
    // unless it moved to another.
    if (grandchild > 0) out.group = ::getpgid(grandchild);
    return out;
  }

  // Declaration order matters from here on: the paths are built from `tmp_`, and the overrides
  // read those paths and the port of `backend_`, so each must come after what it uses. Destruction
  // runs in reverse, so variables are restored before the directories go.
  test::TempDir tmp_, home_;
  std::filesystem::path capture_ = tmp_.path() / "capture.json";
  std::filesystem::path pid_file_ = tmp_.path() / "grandchild.pid";
  std::filesystem::path tool_server_ = tmp_.path() / "task_tool_server";
  int scenarios_ = 0;
  test::FakeHttpServer backend_{[](const test::FakeRequest&) { return test::api_success("{}"); }};
  // Optional, unlike the other overrides, so that TearDown can drop it before the last profile
  // reload.
  std::optional<test::ScopedEnv> data_env_{std::in_place, "ZQ_DATA_DIR", dir_.path().c_str()};
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()};
  test::ScopedEnv tool_env_{"ZQ_MCP_SERVER_BIN", tool_server_.c_str()};
  // A null value removes the variable. With this one and PORT gone, the address given to agents
  // comes from BACKEND_PORT, which names the loopback server, whatever the surrounding environment
  // holds.
  test::ScopedEnv url_env_{"ZELQO_BACKEND_URL", nullptr};
  test::ScopedEnv port_env_{"PORT", nullptr};
  test::ScopedEnv backend_port_env_{"BACKEND_PORT", std::to_string(backend_.port()).c_str()};
  std::shared_ptr<AiAgentDispatcher> dispatcher_;
};

TEST_F(Dispatcher, RefusalsBeforeTheRecordLeaveNoRun) {
  const std::string disabled = assistant({.name = "off", .enabled = false});
  const std::string waiting = assistant();
  ASSERT_TRUE(
      db::models::AiApproval::create(pool(), {.assistant_id = waiting, .action_type = "post", .action_summary = "s"}));
  struct Refusal {
    std::string id;
    std::string message;
  };
  // Well formed as an id but belonging to no row, so the lookup itself has to refuse it.
  const std::string nobody = "0123456789abcdef0123456789abcdef";
  for (const auto& r : std::vector<Refusal>{{nobody, "Assistant not found: " + nobody},
                                            {disabled, "Assistant is disabled: " + disabled},
                                            {waiting, "Pending approval exists for assistant: " + waiting}}) {
    auto refused = dispatch(r.id);
    ASSERT_FALSE(refused) << r.message;
    EXPECT_EQ(refused.error().to_string(), r.message);
    EXPECT_TRUE(runs(r.id).empty()) << r.message;
  }

  // Answered or expired requests do not hold a run back.
  for (const char* status : {"approved", "rejected", "expired"}) {
    // A new assistant for each status, so that exactly one request, already answered or expired,
    // stands behind each run.
    const std::string answered = assistant();
    auto approval =
        db::models::AiApproval::create(pool(), {.assistant_id = answered, .action_type = "a", .action_summary = "s"});
    ASSERT_TRUE(db::execute(pool(), "UPDATE ai_approval_queue SET status = ? WHERE id = ?", std::string(status),
                            approval->id));
    auto started = dispatch(answered);
    ASSERT_TRUE(started) << status << ": " << started.error().to_string();
    EXPECT_EQ(started->status, "running");
    EXPECT_EQ(finished(answered, started->id).status, "completed") << status;
  }
}

TEST_F(Dispatcher, AnExecutorThatCannotRunFinishesTheRunFailed) {
  test::TempDir empty_path;
  struct Case {
    std::string profile;
    std::string error;    // the caller's message, or its beginning
    std::string stored;   // the run's error_message, or its beginning
  };
  const std::vector<Case> cases{
      {"GEMINI_CLI", "Unknown executor: GEMINI_CLI", "Unknown executor: GEMINI_CLI"},
      {"claude_code", "Unknown executor: claude_code", "Unknown executor: claude_code"},
      // The Cursor agent, whose program is nowhere on this PATH.
      {"CURSOR", "Executor error: Spawn failed: ", "Spawn failed: "},
  };
  // PATH names an empty directory for the whole loop, so a program looked up by name cannot be
  // found and the CURSOR case gets as far as spawning before it fails.
  test::ScopedEnv path("PATH", empty_path.path().c_str());
  for (const auto& c : cases) {
    const std::string id = assistant({.name = c.profile, .executor_profile_id = c.profile});
    // Made anew for each case, so that the count below covers this dispatch alone.
    test::LogCapture log;
    auto refused = dispatch(id);
    ASSERT_FALSE(refused) << c.profile;
    EXPECT_TRUE(refused.error().to_string().starts_with(c.error)) << refused.error().to_string();
    const auto stored = runs(id);
    // Unlike the earlier refusals, these leave a row. For CURSOR its message lacks the "Executor
    // error: " prefix that the caller sees; for an unknown executor both texts are the same.
    ASSERT_EQ(stored.size(), 1u) << c.profile;
    EXPECT_EQ(stored[0].status, "failed");
    ASSERT_TRUE(stored[0].error_message);
    EXPECT_TRUE(stored[0].error_message->starts_with(c.stored)) << *stored[0].error_message;
    // Compares two booleans: a spawn failure must be logged exactly once, while for an unknown
    // executor the count must be anything but one.
    EXPECT_EQ(refused.error().kind == AiAgentError::Kind::Executor,
              log.count("Failed to spawn AI agent executor") == 1) << c.profile;
  }
}

TEST_F(Dispatcher, TheAgentWorksInTheAssistantsDirectoryWithItsIdsPromptAndTools) {
  plays(scenarios::no_change(capturing()));
  // The user's own configuration, in a form no JSON writer would give back.
  const std::string users = "{ \"mcpServers\" : { \"mine\": {\"command\":\"m\"} },\n\"z\":1 }\n";
  std::ofstream(home_.path() / ".claude.json") << users;
  const std::string id = assistant({.name = "Scout", .goal = "Watch the builds"});
  auto first = dispatch(id);
  ASSERT_TRUE(first) << first.error().to_string();
  const Json seen = captured();
  const auto dir = dir_.path() / "agent-workspaces" / id;
  EXPECT_EQ(seen["cwd"], dir.string());
  EXPECT_EQ(seen["env"]["ZELQO_ASSISTANT_ID"], id);
  EXPECT_EQ(seen["env"]["ZELQO_EXECUTION_ID"], first->id);
  EXPECT_EQ(seen["env"]["ZELQO_BACKEND_URL"], "http://127.0.0.1:" + std::to_string(backend_.port()));
  EXPECT_TRUE(seen["env"]["ZELQO_BUTLER_MODE"].is_null()) << "butler mode is the task server's, not the agent's";
  const Json& user = seen["prompt"];
  ASSERT_TRUE(first->prompt_used);
  // The prompt is sought in its JSON-escaped form, as it stands inside the dumped message: a
  // newline is the two characters \n in both. `substr(1, 400)` skips the opening quote and
  // compares the first 400 characters.
  EXPECT_NE(user.dump().find(Json(*first->prompt_used).dump().substr(1, 400)), std::string::npos) << user.dump();
  EXPECT_EQ(backend_.requests().at(0).target, "/api/agent-context/before-start");

  // The task server in butler mode with this run's ids, given to this run
  // alone; the user's file is never touched.
  const auto& argv = seen["argv"];
  // The configuration travels inline as the argument after the flag, so it is parsed from the
  // command line and not from a file.
  const auto flag = std::find(argv.begin(), argv.end(), Json("--mcp-config"));
  ASSERT_NE(flag, argv.end()) << argv;
  ASSERT_NE(flag + 1, argv.end());
  const Json config = Json::parse((flag + 1)->get<std::string>());
  // One entry only: the user's own "mine" server is not copied into the run's configuration.
  EXPECT_EQ(config["mcpServers"].size(), 1u);
  EXPECT_EQ(config["mcpServers"]["zelqo"],
            Json({{"type", "stdio"},
                  {"command", tool_server_.string()},
                  {"args", Json::array()},
                  {"env",
                   {{"ZELQO_BUTLER_MODE", "true"},
                    {"ZELQO_BACKEND_URL", "http://127.0.0.1:" + std::to_string(backend_.port())},
                    {"ZELQO_ASSISTANT_ID", id},
                    {"ZELQO_EXECUTION_ID", first->id}}}}));
  EXPECT_EQ(finished(id, first->id).status, "completed");
  // Read after the run has finished, so a change made while it was ending would show as well. The
  // odd spacing written above would not survive being parsed and written back.
  EXPECT_EQ(*utils::read_file(home_.path() / ".claude.json"), users) << "byte for byte";
  EXPECT_FALSE(std::filesystem::exists(home_.path() / ".codex")) << "no other agent's file either";

  // Made once, then reused as it is.
  std::ofstream(dir / "notes.md") << "kept";
  // Without this, `captured` would return at once with the first run's file.
  std::filesystem::remove(capture_);
  auto second = dispatch(id);
  ASSERT_TRUE(second) << second.error().to_string();
  EXPECT_EQ(captured()["cwd"], dir.string());
  EXPECT_TRUE(std::filesystem::exists(dir / "notes.md"));
  EXPECT_EQ(finished(id, second->id).status, "completed");
}

TEST_F(Dispatcher, TheApiAddressComesFromBackendPortElsePort) {
  struct Case {
    const char* backend_port;
    const char* port;
    std::optional<std::string> url;
  };
  // With both set, BACKEND_PORT wins (19500); with PORT alone, 19420 is used; with neither, the
  // agent gets no address at all, and the run must still complete.
  const std::vector<Case> cases{{"19500", "19420", "http://127.0.0.1:19500"},
                                {nullptr, "19420", "http://127.0.0.1:19420"},
                                {nullptr, nullptr, std::nullopt}};
  const std::string id = assistant();
  for (const auto& c : cases) {
    plays(scenarios::no_change(capturing()));
    std::filesystem::remove(capture_);
    // These override the fixture's values for one pass and give them back at the end of it, before
    // the next pair is set.
    test::ScopedEnv backend_port("BACKEND_PORT", c.backend_port), port("PORT", c.port);
    auto run = dispatch(id);
    ASSERT_TRUE(run) << run.error().to_string();
    const Json env = captured()["env"];
    if (c.url) EXPECT_EQ(env["ZELQO_BACKEND_URL"], *c.url);
    else EXPECT_TRUE(env["ZELQO_BACKEND_URL"].is_null()) << env.dump();
    EXPECT_EQ(finished(id, run->id).status, "completed");
  }
}

TEST_F(Dispatcher, TheTaskIsTheArgumentElseThePayloadsTaskTypeElseTheGoal) {
  const std::string id = assistant({.name = "Scout", .goal = "Watch the builds"});
  // A fragment without braces, so each case can close it differently and still know the payload's
  // exact text, which the prompt must repeat.
  const std::string payload_id = R"("assistant_id":")" + id + "\"";
  struct Case {
    std::optional<std::string> payload;  // a job of this payload; none: no job
    std::optional<std::string> task;
    std::string ending;
  };
  // The argument beats "digest". An empty `task_type` is still a string and is used, leaving
  // nothing under the heading. A missing one, the number 7 or a payload that is not JSON falls
  // back to the goal.
  const std::vector<Case> cases{
      {"{" + payload_id + R"(,"task_type":"digest"})", "the argument", "## Current Task\n\nthe argument"},
      {"{" + payload_id + R"(,"task_type":""})", std::nullopt, "## Current Task\n\n"},
      {"{" + payload_id + "}", std::nullopt, "## Current Task\n\nWatch the builds"},
      {"{" + payload_id + R"(,"task_type":7})", std::nullopt, "## Current Task\n\nWatch the builds"},
      {"not json", std::nullopt, "## Current Task\n\nWatch the builds"},
  };
  for (const auto& c : cases) {
    auto run = dispatch(id, job(*c.payload), c.task);
    ASSERT_TRUE(run) << run.error().to_string();
    ASSERT_TRUE(run->prompt_used);
    EXPECT_TRUE(run->prompt_used->ends_with("\n\n---\n\n" + c.ending)) << *c.payload;
    EXPECT_NE(run->prompt_used->find("\nPayload: " + *c.payload + "\n"), std::string::npos) << *c.payload;
    EXPECT_EQ(finished(id, run->id).status, "completed");
  }

  // A job deleted before its run: the run goes on, without its schedule.
  const std::string gone = job("{" + payload_id + R"(,"task_type":"digest"})");
  ASSERT_TRUE(db::models::CronJob::delete_(pool(), gone));
  auto run = dispatch(id, gone);
  ASSERT_TRUE(run) << run.error().to_string();
  // The run keeps the deleted job's id, but its payload can no longer be read: "digest" is lost
  // and the goal becomes the task.
  EXPECT_EQ(run->cron_job_id, gone);
  EXPECT_EQ(run->prompt_used->find("## Schedule Context"), std::string::npos);
  EXPECT_TRUE(run->prompt_used->ends_with("## Current Task\n\nWatch the builds"));
  EXPECT_EQ(finished(id, run->id).status, "completed");
}

TEST_F(Dispatcher, AReportedSuccessCompletesTheRunAndEndsTheAgentThatKeptRunning) {
  // More output than a pipe holds before the result: only a drained agent gets that far.
  std::vector<std::string> lines = scenarios::grandchild({}, pid_file_);
  lines.pop_back();  // its wait
  // 2000 lines of more than 200 characters come to over 400,000 bytes, well past the 64 KiB a
  // Linux pipe holds by default. An undrained agent would block here and never print its result.
  const Json chatter{{"action", "print"},
                     {"json", Json::parse(scenarios::assistant_text_line(std::string(200, 'x')))},
                     {"count", 2000}};
  lines.push_back(chatter.dump());
  lines.push_back(Json{{"action", "print"}, {"json", Json::parse(scenarios::result_line())}}.dump());
  lines.push_back(chatter.dump());
  // The process never exits by itself, so the run can complete only through the result line, and
  // the agent is gone only if its group was stopped.
  lines.push_back(Json{{"action", "hang"}}.dump());
  const auto run = started(lines);
  ASSERT_GT(run.group, 0);

  const auto done = finished(run.assistant_id, run.execution_id);
  EXPECT_EQ(done.status, "completed");
  EXPECT_TRUE(done.finished_at);
  EXPECT_FALSE(done.error_message);
  ASSERT_TRUE(done.result_json);
  // On success `result_json` holds a timestamp with a UTC offset, not a JSON document.
  EXPECT_TRUE(done.result_json->ends_with("+00:00")) << *done.result_json;
  EXPECT_TRUE(utils::parse_timestamp(*done.result_json)) << *done.result_json;
  EXPECT_TRUE(test::eventually([&] { return !utils::process_group_alive(run.group); }, 10s));
}

TEST_F(Dispatcher, AnAgentThatExitsWithoutAResultFailsAndLeavesNoDescendant) {
  std::vector<std::string> lines = scenarios::grandchild({}, pid_file_);
  // The grandchild keeps the agent's output open: the run ends with the process.
  lines.back() = Json{{"action", "exit"}, {"code", 1}}.dump();
  const auto run = started(lines);
  ASSERT_GT(run.group, 0);
  const auto done = finished(run.assistant_id, run.execution_id);
  EXPECT_EQ(done.status, "failed");
  // The field is set for a failed run too, so its presence does not tell success from failure; the
  // status does.
  EXPECT_TRUE(done.result_json);
  EXPECT_TRUE(test::eventually([&] { return !utils::process_group_alive(run.group); }, 10s))
      << "the grandchild outlived the run";
}

// While the agent runs its group is on record, for the next start to end
// should the backend be killed; the run's end takes the record away.
TEST_F(Dispatcher, StoppingTheRunningAgentsEndsTheirGroupsAndRecordsTheRunsFailed) {
  const auto run = started(scenarios::grandchild({}, pid_file_));
  ASSERT_GT(run.group, 0);
  const auto unfinished = AiAssistantExecution::find_unfinished(pool()).value();
  ASSERT_EQ(unfinished.size(), 1u);
  EXPECT_EQ(unfinished[0].id, run.execution_id);
  ASSERT_TRUE(unfinished[0].group);
  EXPECT_EQ(unfinished[0].group->group, run.group);
  // Completes only once the watchers have recorded the end, so the checks below read the state
  // directly instead of polling for it.
  test::on_test_runtime(dispatcher_->stop_running_agents());
  EXPECT_EQ(*db::fetch_one<std::int64_t>(pool(), "SELECT count(*) FROM ai_assistant_execution_groups"), 0);
  EXPECT_FALSE(utils::process_group_alive(run.group));
  EXPECT_EQ(runs(run.assistant_id).at(0).status, "failed");
}

// ---- the cron handler ----

TEST_F(Dispatcher, TheCronHandlerReadsThePayloadAndReportsTheRunItStarted) {
  AiAgentCronHandler handler(dispatcher_);
  EXPECT_EQ(handler.description(), "AI Agent scheduled execution");
  const auto handle = [&](const std::string& payload) {
    // The job is stored and read back, so the handler gets a row as the database returns it. Its
    // id goes back with the result, to be compared with the run's.
    db::models::CronJob due = *db::models::CronJob::find_by_id(pool(), job(payload)).value();
    return std::pair{due.id, test::on_test_runtime(handler.handle(due))};
  };

  // A missing `assistant_id`, a null `task_type`, an empty array and text that is not JSON are all
  // refused. Leaving `task_type` out is accepted, as the next payload shows by getting as far as
  // the assistant lookup.
  for (const char* payload : {"{}", R"({"assistant_id":"a","task_type":null})", "[]", "nope"}) {
    const auto [job_id, result] = handle(payload);
    EXPECT_EQ(result.status, cron::CronRunStatus::error) << payload;
    ASSERT_TRUE(result.error_message) << payload;
    EXPECT_TRUE(result.error_message->starts_with("Invalid payload: ")) << *result.error_message;
  }
  const auto [unknown_job, unknown] = handle(R"({"assistant_id":"0123456789abcdef0123456789abcdef"})");
  EXPECT_EQ(unknown.error_message, "Assistant not found: 0123456789abcdef0123456789abcdef");

  const std::string id = assistant({.name = "Scout", .goal = "Watch the builds"});
  // The array form gives the assistant's id by position. It has no `task_type` for the dispatcher
  // to read, so that run gets the goal, while the two objects give an empty task.
  for (const std::string& payload : {R"({"assistant_id":")" + id + R"(","task_type":"","requires_approval":true})",
                                    R"({"assistant_id":")" + id + R"(","task_type":"","requires_approval":false})",
                                    R"([")" + id + R"("])"}) {
    const auto [job_id, result] = handle(payload);
    ASSERT_EQ(result.status, cron::CronRunStatus::ok) << payload << ": " << result.error_message.value_or("");
    ASSERT_TRUE(result.result_json);
    const auto run = runs(id).at(0);
    // Compared as text, so the order of the two keys and the lack of spaces are part of what is
    // checked.
    EXPECT_EQ(*result.result_json, R"({"execution_id":")" + run.id + R"(","assistant_id":")" + id + R"("})");
    EXPECT_EQ(run.trigger_type, "scheduled");
    EXPECT_EQ(run.cron_job_id, job_id);
    // An empty task type is no task: the payload's own, or else the goal.
    EXPECT_TRUE(run.prompt_used->ends_with(payload.starts_with("[") ? "\n\nWatch the builds" : "## Current Task\n\n"))
        << payload;
    EXPECT_EQ(finished(id, run.id).status, "completed");
  }
}

}  // namespace
}  // namespace zq::services::ai_agent
