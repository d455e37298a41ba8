// OpenCode runs from the entry to the exit signal against the fake agent's
// OpenCode server, reached through the profile's base-command override: the
// session flow, how a run ends, cancellation, follow-ups, the commit
// reminder, the slash commands and the compaction model, with the requests
// the fake saw and the lines the run wrote.
#include "executors/agents/opencode/session_driver.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "executors/agents/opencode/config.h"
#include "executors/agents/opencode/server_limits.h"
#include "executors/approvals/executor_approval_service.h"
#include "executors/sdd/prompt.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/json/record.h"

namespace zq::executors::agents::opencode {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Wraps the awaited value in an optional. co_spawn completes with an exception pointer and a
// value, and needs a default-made value for the case where the coroutine throws; an empty optional
// provides one for any T, even one with no default constructor.
template <class T>
asio::awaitable<std::optional<T>> driver_test_optional(asio::awaitable<T> task) {
  // An awaitable can only be moved and is awaited once, hence the move.
  co_return co_await std::move(task);
}

// Runs the coroutine on the shared test runtime and blocks the calling thread until it ends, so it
// must not be called from a runtime thread that the coroutine needs. get() rethrows what the
// coroutine threw; on a normal return the optional always holds a value, so dereferencing it is
// valid.
template <class T>
T driver_test_on_runtime(asio::awaitable<T> task) {
  return *asio::co_spawn(test::test_runtime().executor(), driver_test_optional(std::move(task)), asio::use_future).get();
}

// Answers every request with its outcome and records the tool names asked.
class DriverApprovals final : public ExecutorApprovalService {
 public:
  asio::awaitable<std::expected<utils::ApprovalStatus, ExecutorApprovalError>> request_tool_approval(
      std::string_view tool_name, nlohmann::ordered_json, std::string_view, utils::CancellationToken) override {
    {
      // The extra block releases the mutex before co_return. The lock is needed because requests
      // arrive on the runtime while the test's own thread reads the list through asked().
      std::lock_guard lock(mutex_);
      asked_.emplace_back(tool_name);
    }
    co_return utils::ApprovalStatus{utils::ApprovalStatus::Kind::approved, std::nullopt};
  }
  // Returns a copy taken under the lock, so the caller can compare it while later requests still
  // add names.
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> asked_;
};

// What one run left behind, filled by OpencodeDriverTest::run once the child's process group was
// stopped. The accessors below derive their answers from `lines` and `capture` on each call.
struct DriverFinished {
  // Empty when the spawn failed or no exit result came in time; an empty optional equals no
  // ExecutorExitResult, so the tests' comparison then fails instead of reading a made-up value.
  std::optional<ExecutorExitResult> result;
  std::vector<json> lines;  // the run's log lines
  std::string output;       // the same as written
  json capture;

  // The requests the fake received, "METHOD path", without health and event stream.
  std::vector<std::string> requests() const {
    // Keeps the order of arrival and cuts the query: a POST to "/session/ses_1/message?a=b"
    // becomes "POST /session/ses_1/message". The event stream may be reopened during a run, so
    // counting its requests would make the expected lists depend on timing.
    std::vector<std::string> out;
    for (const auto& r : capture.value("requests", json::array())) {
      const auto target = r["target"].get<std::string>();
      const auto path = target.substr(0, target.find('?'));
      if (path != "/global/health" && path != "/event") out.push_back(r["method"].get<std::string>() + " " + path);
    }
    return out;
  }
  // The bodies sent to that path, parsed.
  std::vector<json> bodies(const std::string& path) const {
    // The added "?" makes the path match whole: "/session" does not pick up
    // "/session/ses_1/message". A request without a query is therefore not found, and a matching
    // one must have a JSON body, because parse throws on anything else.
    std::vector<json> out;
    for (const auto& r : capture.value("requests", json::array()))
      if (r["target"].get<std::string>().starts_with(path + "?")) out.push_back(json::parse(r["body"].get<std::string>()));
    return out;
  }
  // The driver's own lines (no start-up or event lines).
  std::vector<json> driver_lines() const {
    // Every line must be an object with a "type", since a const lookup of a missing key is not
    // allowed. Event and start-up lines are left out so that tests can compare the remainder
    // exactly.
    std::vector<json> out;
    for (const auto& l : lines)
      if (l["type"] != "sdk_event" && l["type"] != "startup_log") out.push_back(l);
    return out;
  }
};

// Puts "type" first and the fields after it in the order given. That order counts: json is
// ordered_json here, whose objects compare as sequences, so the same keys in another order are
// unequal. Expected request bodies follow the same rule.
json driver_line(const std::string& type, json fields = json::object()) {
  json out{{"type", type}};
  out.update(fields);
  return out;
}
// The last line of a run that succeeded by itself; a cancelled run reports success without writing
// it.
const json kDriverDone = driver_line("done");

// Scripts the fake's answer to one method and path. The same pair may be listed more than once, as
// the lost-stream cases do with a 200 followed by a 503 for GET /event.
std::string driver_reply(const std::string& method, const std::string& path, int status, const std::string& body) {
  return json{{"action", "reply"}, {"method", method}, {"path", path}, {"status", status}, {"body", body}}.dump();
}
// Takes the fields by value because it adds the action to them: {"idle":false} becomes
// {"idle":false,"action":"turn"}.
std::string driver_turn(json fields) {
  fields["action"] = "turn";
  return fields.dump();
}
json driver_event_step(json event) { return {{"event", std::move(event)}}; }
// The text {session} goes into the fake's script literally; no session id is filled in on this
// side. The error is passed through as given, so a test can choose between a name with data and a
// bare message.
json driver_session_error(json error) {
  return driver_event_step({{"type", "session.error"}, {"properties", {{"sessionID", "{session}"}, {"error", error}}}});
}

// How one run is started. Tests fill it with designated initialisers, which must follow the order
// of declaration, so moving a field breaks the calls that name several.
struct DriverStart {
  std::string prompt = "Fix it.";
  std::optional<std::string> session_id = {};  // a follow-up of it
  // Read only when session_id is set, because only a follow-up takes it.
  std::optional<std::string> reset_to = {};
  std::optional<ExecutionEnv> env = {};
  // Called on the test's thread after the spawn and before the wait for the exit result, while the
  // output is already being read. This is where a test cancels a run that is under way.
  std::function<void(SpawnedChild&)> meanwhile = {};
};

// Gives each test its own directory, worktree, scenario and capture file, and drives runs through
// the same spawn calls as the profile's users. A test may call run several times; these then share
// the directory, so whatever one run leaves in the worktree is there for the next.
class OpencodeDriverTest : public ::testing::Test {
 protected:
  OpencodeDriverTest() {
    ServerLimits limits;
    // A lost event stream is retried at most three times from a 10 ms base, so a test of a dead
    // stream ends quickly.
    limits.reconnect_base = 10ms;
    limits.reconnect_attempts = 3;
    set_server_limits(limits);
  }
  // The limits are set for the process, not for a run. Putting the defaults back here also works
  // after a failed assertion and after a test that set its own limits.
  ~OpencodeDriverTest() override { set_server_limits({}); }

  // The profile record `record` running the fake on `actions`.
  Opencode opencode(const std::vector<std::string>& actions, json record = json::object()) {
    // The capture action comes ahead of the test's own actions. It names the file for the received
    // requests and the environment variable whose value is recorded with them.
    std::vector<std::string> all{
        json{{"action", "capture"}, {"path", capture_.string()}, {"env", {"OPENCODE_SERVER_PASSWORD"}}}.dump()};
    all.insert(all.end(), actions.begin(), actions.end());
    // Set after the caller's fields, so it wins over an override in `record` and the run always
    // starts the fake.
    record["base_command_override"] = test::fake_agent_command(scenario_, all);
    auto parsed = utils::json::from_json<Opencode>(record.dump());
    // The message after << is evaluated only when the check fails, so error() is not called on a
    // parsed value. The test then goes on with a default profile.
    EXPECT_TRUE(parsed) << parsed.error().to_string();
    return parsed.value_or(Opencode{});
  }

  // The workspace root and repository name given here must together lead to worktree_, which is
  // "ws/repo" under the temporary directory.
  ExecutionEnv env(bool commit_reminder = false, std::string language = "English") const {
    return ExecutionEnv(RepoContext{dir_ / "ws", {"repo"}}, commit_reminder, "Please commit.", std::move(language));
  }

  // Starts one run, waits for its exit result, stops the process group and collects what was
  // written. The order matters: reading starts before waiting, the group is stopped before the
  // reader is joined, and files and lines are parsed last.
  DriverFinished run(const Opencode& config, DriverStart start = {}) {
    // Without this, await_request could find a request of the previous run in the same test and
    // return too early.
    fs::remove(capture_);
    auto env_of_run = start.env.value_or(env());
    auto spawned = start.session_id
                       ? driver_test_on_runtime(config.spawn_follow_up(worktree_, start.prompt, *start.session_id,
                                                                       start.reset_to, std::move(env_of_run)))
                       : driver_test_on_runtime(config.spawn(worktree_, start.prompt, std::move(env_of_run)));
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    if (!spawned) return {};
    DriverFinished finished;
    // The output is drained on its own thread from the start: a full pipe would block the writer,
    // and the exit result might then never come. read_to_end returns only at end of file, so this
    // thread outlives the turn itself.
    std::thread reader([&] { finished.output = test::read_to_end(spawned->child.stdout_fd()); });
    if (start.meanwhile) start.meanwhile(*spawned);
    auto result = asio::co_spawn(test::test_runtime().executor(), spawned->exit_signal->receive(), asio::use_future);
    // A timeout is recorded as a failure but does not return, because the group must still be
    // stopped and the thread joined; destroying a joinable std::thread terminates the whole test
    // program.
    if (result.wait_for(60s) == std::future_status::ready)
      finished.result = result.get();
    else
      ADD_FAILURE() << "no exit result";
    // The server stays up after the turn: the framework stops its group.
    (void)utils::kill_process_group(spawned->child, {100ms, 2000ms});
    // Comes after the kill, because the reader sees end of file only once the writing ends of the
    // pipe are closed. finished.output belongs to the reader thread until this join.
    reader.join();
    // Splits at each newline and drops text after the last one: "{}\n{" yields just "{}". Each
    // complete line must be valid JSON, or parse throws and the test fails.
    for (std::size_t from = 0, at; (at = finished.output.find('\n', from)) != std::string::npos; from = at + 1)
      finished.lines.push_back(json::parse(finished.output.substr(from, at - from)));
    if (fs::exists(capture_)) finished.capture = json::parse(std::ifstream(capture_));
    return finished;
  }

  // Waits until the fake received a request to `path`.
  void await_request(const std::string& path) const {
    // 3000 rounds of 10 ms give the request at least 30 seconds to arrive. A timeout records a
    // failure and returns, so the caller still goes on to cancel the run.
    for (int i = 0; i < 3000; ++i) {
      // The fake may not have created the file yet, or may be in the middle of writing it. With
      // exceptions off, parse then returns a discarded value, which is no object, and the loop
      // tries again.
      const auto c = json::parse(std::ifstream(capture_), nullptr, false);
      if (c.is_object())
        for (const auto& r : c.value("requests", json::array()))
          if (const auto target = r["target"].get<std::string>(); target == path || target.starts_with(path + "?"))
            return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << path << " never came";
  }

  // Declared first because the paths below are built from it: members are initialised in order of
  // declaration, and the directory is destroyed after them.
  test::TempDir dir_;
  fs::path worktree_ = [this] {
    fs::create_directories(dir_ / "ws" / "repo");
    return dir_ / "ws" / "repo";
  }();
  fs::path scenario_ = dir_ / "scenario.jsonl";
  fs::path capture_ = dir_ / "capture.json";
};

// The second row shows how the entry builds a request: "p/m" is split into provider "p" and model
// "m", and the text is the SDD prompt, a blank line, "Fix it." and then " Then test." with nothing
// added between them.
TEST_F(OpencodeDriverTest, APromptRunsOnANewSessionAsTheEntryPreparedIt) {
  // Taken from the same builder as the run, so the test checks where the text is placed and not
  // its wording.
  const auto sdd = sdd::build_sdd_system_prompt();
  const struct {
    const char* name;
    json record;
    std::string prompt;
    json body;
  } cases[] = {
      {"plain", json::object(), "Fix it.", {{"parts", {{{"type", "text"}, {"text", "Fix it."}}}}}},
      {"appended after the SDD text",
       {{"append_prompt", " Then test."}, {"sdd", true}, {"model", "p/m"}, {"agent", "build"}, {"variant", "high"}},
       "Fix it.",
       {{"model", {{"providerID", "p"}, {"modelID", "m"}}},
        {"agent", "build"},
        {"variant", "high"},
        {"parts", {{{"type", "text"}, {"text", sdd + "\n\nFix it. Then test."}}}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto finished = run(opencode({}, c.record), {.prompt = c.prompt});
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(finished.requests(), (std::vector<std::string>{"POST /session", "POST /session/ses_1/message"}));
    EXPECT_EQ(finished.bodies("/session/ses_1/message"), std::vector<json>{c.body});
    EXPECT_EQ(finished.driver_lines(), (std::vector<json>{driver_line("session_start", {{"session_id", "ses_1"}}), kDriverDone}));
    // The session's idle event was logged before the end.
    ASSERT_GE(finished.lines.size(), 2u);
    // The last line is the done line, so the idle event must be the one directly before it.
    EXPECT_EQ(finished.lines[finished.lines.size() - 2]["event"]["type"], "session.idle");
    // The server gets its password through the environment, where the fake recorded it; it must
    // not turn up in any line the run wrote, event lines included.
    const auto password = finished.capture["env"]["OPENCODE_SERVER_PASSWORD"].get<std::string>();
    ASSERT_FALSE(password.empty());
    EXPECT_EQ(finished.output.find(password), std::string::npos);
  }
}

TEST_F(OpencodeDriverTest, TheRunEndsByTheWayItGoes) {
  // The error's name decides the wording: this one ends as "Auth required: log in", while APIError
  // ends as an I/O error. The text comes from data.message, or from a top-level message as in the
  // second error of the row that yields "quota\nagain".
  const json auth{{"name", "ProviderAuthError"}, {"data", {{"message", "log in"}}}};
  const struct {
    const char* name;
    std::vector<std::string> actions;
    ExecutorExitResult result;
    std::vector<json> lines;
  } cases[] = {
      // An idle before the answer ends the run with the answer: the fake sends no other.
      {"idle before the answer",
       {driver_turn({{"steps", {driver_event_step({{"type", "session.idle"}, {"properties", {{"sessionID", "{session}"}}}})}},
              {"idle", false}})},
       ExecutorExitResult::Success,
       {driver_line("session_start", {{"session_id", "ses_1"}}), kDriverDone}},
      // The answer came first: the errors sent before the idle still fail the run.
      {"session errors after the answer",
       {driver_turn({{"after", {driver_session_error({{"name", "APIError"}, {"data", {{"message", "quota"}}}}),
                         driver_session_error({{"message", "again"}})}}})},
       ExecutorExitResult::Failure,
       {driver_line("session_start", {{"session_id", "ses_1"}}),
        driver_line("error", {{"message", "OpenCode executor error: I/O error: quota\nagain"}})}},
      {"authentication error during the prompt", {driver_turn({{"steps", {driver_session_error(auth), {{"hold", true}}}}})},
       ExecutorExitResult::Failure,
       {driver_line("session_start", {{"session_id", "ses_1"}}),
        driver_line("error", {{"message", "OpenCode executor error: Auth required: log in"}})}},
      {"prompt refused", {driver_turn({{"status", 500}, {"body", "boom"}})}, ExecutorExitResult::Failure,
       {driver_line("session_start", {{"session_id", "ses_1"}}),
        driver_line("error", {{"message",
                        "OpenCode executor error: I/O error: OpenCode session.prompt failed: HTTP 500 Internal Server "
                        "Error boom"}})}},
      {"session refused", {driver_reply("POST", "/session", 503, "later")}, ExecutorExitResult::Failure,
       {driver_line("error", {{"message",
                        "OpenCode executor error: I/O error: OpenCode session.create failed: HTTP 503 Service "
                        "Unavailable"}})}},
      {"stream lost during the prompt", {driver_reply("GET", "/event", 200, ""), driver_reply("GET", "/event", 503, ""), driver_turn({{"steps", {{{"hold", true}}}}})},
       ExecutorExitResult::Failure,
       {driver_line("session_start", {{"session_id", "ses_1"}}),
        driver_line("error", {{"message", "OpenCode executor error: I/O error: OpenCode event stream disconnected while "
                                   "request was running"}})}},
      {"stream lost before the idle", {driver_reply("GET", "/event", 200, ""), driver_reply("GET", "/event", 503, ""), driver_turn({{"idle", false}})},
       ExecutorExitResult::Failure,
       {driver_line("session_start", {{"session_id", "ses_1"}}),
        driver_line("error", {{"message", "OpenCode executor error: I/O error: OpenCode event stream disconnected while "
                                   "waiting for session to go idle"}})}},
      {"no address", {json{{"action", "exit"}, {"code", 1}}.dump()}, ExecutorExitResult::Failure,
       {driver_line("error", {{"message",
                        "OpenCode startup error: I/O error: OpenCode server exited before printing listening "
                        "URL.\nServer output tail:\n"}})}},
  };
  // The stream's loss is told once the prompt was answered, well before it.
  ServerLimits limits;
  // Replaces the fixture's 10 ms. With so short a base the retries could run out before the
  // prompt's answer arrived, and the "stream lost before the idle" row would report a loss while
  // the request was running. The fixture's destructor restores the defaults.
  limits.reconnect_base = 150ms;
  limits.reconnect_attempts = 3;
  set_server_limits(limits);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto finished = run(opencode(c.actions));
    EXPECT_EQ(finished.result, c.result);
    // Reconnect warnings are left out, as the rows are about how a run ends, not about each retry.
    // Lines without a message, such as the done line, yield "" here and are kept.
    std::vector<json> lines;
    for (const auto& l : finished.driver_lines())
      if (!l.value("message", "").starts_with("OpenCode event stream reconnect failed")) lines.push_back(l);
    EXPECT_EQ(lines, c.lines);
    // Only a cancelled run aborts its session.
    for (const auto& r : finished.requests()) EXPECT_FALSE(r.ends_with("/abort")) << r;
  }
}

TEST_F(OpencodeDriverTest, ACancelledRunEndsWithSuccessAndAbortsOnlyARunningPrompt) {
  {
    SCOPED_TRACE("during the prompt");
    const auto finished = run(opencode({driver_turn({{"steps", {{{"hold", true}}}}})}),
                              {.meanwhile = [&](SpawnedChild& child) {
                                 // Cancelling earlier could hit the run before its prompt was
                                 // sent, and then there would be no abort to check. The held step
                                 // keeps the prompt unanswered until the cancel.
                                 await_request("/session/ses_1/message");
                                 child.cancel->cancel();
                               }});
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(finished.requests(), (std::vector<std::string>{"POST /session", "POST /session/ses_1/message",
                                                             "POST /session/ses_1/abort"}));
    // No done line and no error follow, although the result is Success.
    EXPECT_EQ(finished.driver_lines(), (std::vector<json>{driver_line("session_start", {{"session_id", "ses_1"}})}));
  }
  {
    SCOPED_TRACE("before the server is healthy");
    const auto finished =
        run(opencode({json{{"action", "reply"}, {"method", "GET"}, {"path", "/global/health"}, {"never", true}}.dump()}),
            {.meanwhile = [&](SpawnedChild& child) {
               // The health request is never answered, so the cancel arrives while the driver
               // still waits for it.
               await_request("/global/health");
               child.cancel->cancel();
             }});
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    // requests() hides the health check itself; being empty means that no session was created and
    // so none was aborted.
    EXPECT_TRUE(finished.requests().empty());
    EXPECT_TRUE(finished.driver_lines().empty());
  }
}

TEST_F(OpencodeDriverTest, AFollowUpForksItsSessionUnlessReset) {
  {
    // The prompt goes to the fork's id, which the fake forms as "ses_9-fork", and the
    // session_start line names the fork too. The original session receives nothing but the fork
    // request.
    const auto finished = run(opencode({}), {.session_id = "ses_9"});
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(finished.requests(),
              (std::vector<std::string>{"POST /session/ses_9/fork", "POST /session/ses_9-fork/message"}));
    EXPECT_EQ(finished.driver_lines().front(), driver_line("session_start", {{"session_id", "ses_9-fork"}}));
  }
  // Created after the first run, so the count covers the second run alone. With a reset message
  // the given session is not touched: the prompt goes to a new one.
  test::LogCapture logs;
  const auto finished = run(opencode({}), {.session_id = "ses_9", .reset_to = "msg_3"});
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.requests(), (std::vector<std::string>{"POST /session", "POST /session/ses_1/message"}));
  EXPECT_EQ(logs.count("OpenCode: reset_to_message_id set, starting fresh session instead of forking"), 1);
}

TEST_F(OpencodeDriverTest, TheCommitReminderFollowsOnlyUncommittedWork) {
  // The reminder depends on the repository's state, so the worktree needs a first commit; from
  // then on it is clean until a turn writes a file.
  test::GitRepo repo(worktree_);
  repo.write("README.md", "# app\n");
  repo.commit_all("first");
  // The scripted turn writes an untracked file into the worktree, which is the uncommitted work
  // the reminder looks for.
  const auto dirty = json{{"steps", {{{"write", "notes.txt"}, {"content", "hi\n"}}}}};
  const struct {
    const char* name;
    std::vector<std::string> actions;
    // 2 means the prompt and then the reminder in the same session, 1 the prompt alone. A refused
    // reminder still counts, as its request was sent; it costs a warning in the log, not the run's
    // success.
    std::size_t prompts;
    int warnings;
  } cases[] = {
      {"dirty", {driver_turn(dirty)}, 2, 0},
      {"clean", {}, 1, 0},
      {"reminder fails", {driver_turn(dirty), driver_turn({{"status", 500}, {"body", "down"}})}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogCapture logs;
    const auto finished = run(opencode(c.actions), {.env = env(true, "French")});
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    const auto prompts = finished.bodies("/session/ses_1/message");
    ASSERT_EQ(prompts.size(), c.prompts);
    const auto lines = finished.driver_lines();
    EXPECT_EQ(lines.back(), kDriverDone);
    EXPECT_EQ(logs.count("Commit reminder prompt failed: I/O error: OpenCode session.prompt failed: HTTP 500"),
              c.warnings);
    // A clean run writes just its session_start and done lines, and there is no second prompt to
    // look into.
    if (c.prompts == 1) {
      EXPECT_EQ(lines.size(), 2u);
      continue;
    }
    const auto reminder = prompts[1]["parts"][0]["text"].get<std::string>();
    EXPECT_NE(reminder.find("Please commit.\n"), std::string::npos) << reminder;
    EXPECT_NE(reminder.find("notes.txt"), std::string::npos) << reminder;
    EXPECT_NE(reminder.find("French"), std::string::npos) << reminder;
    ASSERT_EQ(lines.size(), 3u);
    // The run logs the reminder exactly as it sent it, between the session's start and the end.
    EXPECT_EQ(lines[1], driver_line("system_message", {{"content", reminder}}));
    // The cases share one worktree. If the file stayed, the "clean" case that follows "dirty"
    // would get a reminder as well.
    fs::remove(worktree_ / "notes.txt");
  }
}

// Reports need no session: only the listed server command creates one. A failed read ends the run
// with Failure, except for the provider list behind /models, whose 500 still leaves a report.
TEST_F(OpencodeDriverTest, SlashCommandsAskTheServerAndReport) {
  // The listed name carries a slash, yet it matches the typed "/deploy" and is posted as "deploy".
  const std::string commands = R"([{"name":"/deploy","description":"ship it"}])";
  const auto result_of = [](const std::string& message) { return driver_line("slash_command_result", {{"message", message}}); };
  const struct {
    const char* name;
    std::string prompt;
    std::vector<std::string> actions;
    std::vector<std::string> requests;
    ExecutorExitResult result;
    std::vector<json> lines;  // a null message: any report
  } cases[] = {
      {"commands", "/commands", {driver_reply("GET", "/command", 200, commands)}, {"GET /command"},
       ExecutorExitResult::Success, {result_of(""), kDriverDone}},
      {"models without the provider list", "/models",
       {driver_reply("GET", "/config/providers", 200, R"({"providers":[{"id":"p","models":{"m":{}}}],"default":{}})"),
        driver_reply("GET", "/provider", 500, "")},
       {"GET /config/providers", "GET /provider"}, ExecutorExitResult::Success, {result_of(""), kDriverDone}},
      {"agents", "/agents", {driver_reply("GET", "/agent", 200, R"([{"name":"build"}])")}, {"GET /agent"},
       ExecutorExitResult::Success, {result_of(""), kDriverDone}},
      {"status", "/status",
       {driver_reply("GET", "/mcp", 200, "{}"), driver_reply("GET", "/lsp", 200, "[]"), driver_reply("GET", "/formatter", 200, "[]"),
        driver_reply("GET", "/config", 200, "{}")},
       {"GET /mcp", "GET /lsp", "GET /formatter", "GET /config"}, ExecutorExitResult::Success, {result_of(""), kDriverDone}},
      {"mcp", "/mcp", {driver_reply("GET", "/mcp", 200, "{}")}, {"GET /mcp"}, ExecutorExitResult::Success,
       {result_of(""), kDriverDone}},
      {"a failed read", "/agents", {driver_reply("GET", "/agent", 500, "down")}, {"GET /agent"}, ExecutorExitResult::Failure,
       {driver_line("error", {{"message",
                        "OpenCode executor error: I/O error: OpenCode agent.list failed: HTTP 500 Internal Server Error "
                        "down"}})}},
      {"compact without a session", "/compact", {}, {}, ExecutorExitResult::Success,
       {result_of("_No session available to run this command yet._"), kDriverDone}},
      {"unknown command", "/nothing here", {driver_reply("GET", "/command", 200, commands)}, {"GET /command"},
       ExecutorExitResult::Success, {result_of("_Command not found: `/nothing`_"), kDriverDone}},
      // As typed: neither the appended text nor the SDD text reaches the command.
      {"listed command", "/deploy now", {driver_reply("GET", "/command", 200, commands)},
       {"GET /command", "POST /session", "POST /session/ses_1/command"}, ExecutorExitResult::Success,
       {driver_line("session_start", {{"session_id", "ses_1"}}), kDriverDone}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All rows use a profile that appends text and turns the SDD prompt on, so they also show that
    // neither keeps a command from being recognised.
    const auto finished =
        run(opencode(c.actions, {{"append_prompt", " Then test."}, {"sdd", true}, {"agent", "build"}}), {.prompt = c.prompt});
    EXPECT_EQ(finished.result, c.result);
    EXPECT_EQ(finished.requests(), c.requests);
    auto lines = finished.driver_lines();
    // An assertion, not an expectation, because the loop below uses one index for both lists.
    ASSERT_EQ(lines.size(), c.lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // The type is tested first since lines such as done have no message, and a const lookup of a
      // missing key is not allowed. For a report, an expected "" stands for any text that is not
      // empty.
      if (c.lines[i]["type"] == "slash_command_result" && c.lines[i]["message"] == "") {
        EXPECT_EQ(lines[i]["type"], "slash_command_result");
        EXPECT_FALSE(lines[i]["message"].get<std::string>().empty());
      } else {
        EXPECT_EQ(lines[i], c.lines[i]);
      }
    }
  }
  // Looks at the body: "/deploy now" becomes command "deploy" with arguments "now". The model
  // stays one string, "p/m", unlike in a prompt, where it is split into provider and model.
  const auto finished = run(opencode({driver_reply("GET", "/command", 200, commands)}, {{"agent", "build"}, {"model", "p/m"}}),
                            {.prompt = "/deploy now"});
  EXPECT_EQ(finished.bodies("/session/ses_1/command"),
            (std::vector<json>{{{"command", "deploy"}, {"arguments", "now"}, {"agent", "build"}, {"model", "p/m"}}}));
}

// The model is sought in steps: the profile's, the server's configuration, the default map, then
// the first provider's first model. "no-slash" names no provider, so that row moves on to the
// server's "q/n".
TEST_F(OpencodeDriverTest, CompactionRunsOnTheForkWithTheFirstModelFound) {
  const auto providers = [](const std::string& body) { return driver_reply("GET", "/config/providers", 200, body); };
  // The two provider rows differ in order: the default map {"b":"mb","a":"ma"} gives "a", the
  // smallest key, while the models {"y":{},"x":{}} give "y", the first as written.
  const struct {
    const char* name;
    json record;
    std::vector<std::string> actions;
    // Sent as "locale" for French; the rows with English or an empty language expect no such key.
    std::string language;
    // The reads made while seeking a model; the search stops at the first hit, so a configured
    // model needs none.
    std::vector<std::string> reads;
    std::optional<json> body;  // none: the run fails
  } cases[] = {
      {"configured", {{"model", "p/m"}}, {}, "French", {},
       json{{"providerID", "p"}, {"modelID", "m"}, {"auto", false}, {"locale", "French"}}},
      {"server configuration", {{"model", "no-slash"}}, {driver_reply("GET", "/config", 200, R"({"model":"q/n"})")}, "English",
       {"GET /config"}, json{{"providerID", "q"}, {"modelID", "n"}, {"auto", false}}},
      {"first default provider", json::object(),
       {driver_reply("GET", "/config", 200, "{}"), providers(R"({"providers":[],"default":{"b":"mb","a":"ma"}})")}, "",
       {"GET /config", "GET /config/providers"}, json{{"providerID", "a"}, {"modelID", "ma"}, {"auto", false}}},
      {"first provider's first model", json::object(),
       {driver_reply("GET", "/config", 200, "{}"),
        providers(R"({"providers":[{"id":"z","models":{"y":{},"x":{}}},{"id":"a","models":{"b":{}}}],"default":{}})")},
       "English", {"GET /config", "GET /config/providers"},
       json{{"providerID", "z"}, {"modelID", "y"}, {"auto", false}}},
      {"no model", json::object(),
       {driver_reply("GET", "/config", 200, "{}"), providers(R"({"providers":[{"id":"z","models":{}}],"default":{}})")},
       "English", {"GET /config", "GET /config/providers"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto finished = run(opencode(c.actions, c.record),
                              {.prompt = "/compact", .session_id = "ses_9", .env = env(false, c.language)});
    // The fork comes before the search for a model, so it is requested, and its session_start line
    // written, even in the row that finds no model and fails.
    std::vector<std::string> requests{"POST /session/ses_9/fork"};
    requests.insert(requests.end(), c.reads.begin(), c.reads.end());
    if (c.body) requests.push_back("POST /session/ses_9-fork/summarize");
    EXPECT_EQ(finished.requests(), requests);
    const auto lines = finished.driver_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], driver_line("session_start", {{"session_id", "ses_9-fork"}}));
    if (!c.body) {
      EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
      EXPECT_EQ(lines[1], driver_line("error", {{"message", "OpenCode executor error: I/O error: OpenCode compaction requires "
                                                     "a configured model"}}));
      continue;
    }
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(lines[1], kDriverDone);
    EXPECT_EQ(finished.bodies("/session/ses_9-fork/summarize"), std::vector<json>{*c.body});
  }
}

TEST_F(OpencodeDriverTest, ApprovalsAndThePlanGateFollowTheProfile) {
  // The turn sends a piece of text, then a permission question, and then waits for the answer to
  // per_1, so that the turn does not finish before the reply was posted.
  const auto asks = driver_turn(
      {{"steps",
        {driver_event_step({{"type", "message.part.updated"},
                     {"properties",
                      {{"part", {{"type", "text"}, {"sessionID", "{session}"}, {"text", "1. Greet"}}}, {"delta", "1. Greet"}}}}),
         driver_event_step({{"type", "permission.asked"},
                     {"properties", {{"id", "per_1"}, {"sessionID", "{session}"}, {"permission", "bash"}}}}),
         {{"await_reply", "per_1"}}}}});
  // `asked` lists the tool names in the order in which the service must see them. With the SDD
  // prompt on, "plan" has to be approved before the question about "bash" is passed on.
  const struct {
    const char* name;
    json record;
    std::vector<std::string> asked;
  } cases[] = {
      {"auto approve", {{"auto_approve", true}}, {}},
      {"approvals", {{"auto_approve", false}}, {"bash"}},
      {"SDD asks for the plan first", {{"auto_approve", false}, {"sdd", true}}, {"plan", "bash"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto config = opencode({asks}, c.record);
    auto service = std::make_shared<DriverApprovals>();
    // Set on the parsed profile, as a live object cannot come from its JSON record. The
    // auto-approve row gets a service too, which proves that it is not consulted there.
    config.approval_service.service = service;
    const auto finished = run(config);
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(service->asked(), c.asked);
    // Each row posts exactly one reply to the server, "once", whether the approval was automatic
    // or came from the service; the plan's approval adds no second reply to this question.
    EXPECT_EQ(finished.bodies("/permission/per_1/reply"), (std::vector<json>{{{"reply", "once"}}}));
  }
}

}  // namespace
}  // namespace zq::executors::agents::opencode
