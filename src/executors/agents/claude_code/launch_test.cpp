// Claude Code runs against the fake agent in its Claude Code mode, reached
// through profiles.json so that the real command building and profile merge
// run.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <thread>

#include "executors/agents/claude_code/command_line.h"
#include "executors/agents/claude_code/protocol_peer.h"
#include "executors/approvals/executor_approval_service.h"
#include "executors/coding_agent.h"
#include "executors/profiles/executor_configs.h"
#include "tests/support/fake_agent/claude_scenarios.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/async/msg_store.h"
#include "utils/async/stream_lines.h"
#include "utils/process/pipe_reader.h"
#include "utils/text/text.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace scenarios = test::claude_scenarios;
using nlohmann::json;
using namespace std::chrono_literals;

// co_spawn needs some value to hand over beside an exception. The optional gives it an empty one
// even when `T` has no default constructor.
template <class T>
asio::awaitable<std::optional<T>> launch_as_optional(asio::awaitable<T> task) {
  co_return co_await std::move(task);
}

// Runs `task` on the long-lived test runtime, where the tasks it starts go on.
template <class T>
T launch_run_on_runtime(asio::awaitable<T> task) {
  // Blocks the calling thread until the task is done and rethrows what it threw, so it belongs on
  // the test's thread and not on one of the runtime's.
  return *asio::co_spawn(test::test_runtime().executor(), launch_as_optional(std::move(task)), asio::use_future).get();
}



std::vector<std::string> launch_split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(text.substr(start, at - start));
  // Text after the last newline counts as a line, but a final newline adds no empty one: "a\n\nb"
  // gives a, an empty line and b, and "a\n" gives just a.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The run's output read into a message store, as the orchestration reads it.
asio::awaitable<void> launch_pump_log(int fd, std::shared_ptr<utils::MsgStore> store) {
  // If the pipe can't be opened, the loop is skipped and the store still gets its finished
  // message, so a reader of the store is not left waiting.
  auto reader = utils::PipeReader::open(co_await asio::this_coro::executor, fd);
  utils::Utf8ChunkDecoder decoder;
  std::string chunk;
  while (reader) {
    // Emptied before each read so that bytes already pushed are not decoded a second time.
    chunk.clear();
    auto reading = reader->read_some(chunk);
    auto more = co_await std::move(reading);
    // A read error and the end of the output both end the loop.
    if (!more || !*more) break;
    // A character may be split between two reads; the decoder keeps its first bytes until the rest
    // arrives, and the flush after the loop gives out what was never completed.
    store->push(utils::LogMsg::stdout_text(decoder.decode(chunk)));
  }
  if (auto rest = decoder.flush(); !rest.empty()) store->push(utils::LogMsg::stdout_text(std::move(rest)));
  store->push(utils::LogMsg::finished());
}

// Each entry's last value in a normalized store, by index.
std::map<std::size_t, json> launch_entries_of(const utils::MsgStore& store) {
  // Later patches overwrite earlier ones at the same index, so an entry that was streamed or
  // updated appears once, in its last form.
  std::map<std::size_t, json> entries;
  for (const auto& msg : store.get_history()) {
    const auto* patch = std::get_if<utils::LogMsg::JsonPatch>(&msg.value);
    if (!patch) continue;
    for (const auto& op : *patch->operations) {
      const std::string path = op.value("path", "");
      if (!path.starts_with("/entries/") || !op.contains("value")) continue;
      // "/entries/" has 9 characters, so "/entries/12" gives 12. Dumping and parsing again turns
      // the patch's value into the plain json type used by these tests.
      entries[std::stoul(path.substr(9))] = json::parse(op["value"]["content"].dump());
    }
  }
  return entries;
}

// The conversation a run's log gives.
std::map<std::size_t, json> launch_entries(const std::vector<std::string>& log) {
  auto store = utils::MsgStore::create();
  std::string text;
  for (const auto& line : log) text += line + "\n";
  store->push(utils::LogMsg::stdout_text(std::move(text)));
  // Pushed before normalizing starts, so the normalizer finds the end of the log and `io.run()`
  // can return.
  store->push(utils::LogMsg::finished());
  asio::io_context io;
  // The path is just a name for the normalizer here; no such directory is made.
  ClaudeCode{}.normalize_logs(store, "/work/repo", io.get_executor());
  io.run();
  return launch_entries_of(*store);
}

// "<entry type>[/<error type>] <content>" of each entry, in order.
std::vector<std::string> launch_shown(const std::map<std::size_t, json>& entries) {
  std::vector<std::string> shown;
  // The map is sorted by index, so the result keeps the order of the conversation.
  for (const auto& [index, e] : entries) {
    std::string type = e["entry_type"].value("type", "");
    if (e["entry_type"].contains("error_type")) type += "/" + e["entry_type"]["error_type"].value("type", "");
    // A status is added the same way as an error type. A finished Bash call for `make check` reads
    // "tool_use/success make check", and a sign-in error starts with
    // "error_message/setup_required".
    if (e["entry_type"].contains("status")) type += "/" + e["entry_type"]["status"].value("status", "");
    shown.push_back(type + " " + e.value("content", ""));
  }
  return shown;
}

// Answers with one outcome, or with the cancelled error once the run's token
// is cancelled when `wait_for_cancel` is set.
class LaunchApprovals final : public ExecutorApprovalService {
 public:
  // An empty outcome is what makes the service wait for the cancellation instead of answering.
  explicit LaunchApprovals(std::optional<utils::ApprovalStatus> outcome) : outcome_(std::move(outcome)) {}
  asio::awaitable<std::expected<utils::ApprovalStatus, ExecutorApprovalError>> request_tool_approval(
      std::string_view, nlohmann::ordered_json, std::string_view, utils::CancellationToken cancel) override {
    // Counted before any waiting, so a test can tell that a request is pending by polling this
    // number.
    ++asked;
    if (outcome_) co_return *outcome_;
    auto waiting = cancel.cancelled();
    co_await std::move(waiting);
    co_return std::unexpected(ExecutorApprovalError::cancelled());
  }
  // Atomic because the runtime raises it while the test's own thread reads it.
  std::atomic<int> asked{0};

 private:
  std::optional<utils::ApprovalStatus> outcome_;
};

struct FinishedRun {
  // Stays empty if no exit result came in time or the channel closed without one.
  std::optional<ExecutorExitResult> result;
  std::vector<std::string> log;
  utils::ExitStatus status;
  std::string err;  // the program's standard error
  // Stays null when the fake wrote no capture file, in which case count_stdin can't be used, since
  // `value` throws on a null.
  json capture;
  // Standard-input lines of the given control subtype, or of the given type.
  int count_stdin(const std::string& what) const {
    int n = 0;
    for (const auto& line : capture.value("stdin_lines", json::array())) {
      // Each captured line is a string that holds JSON, so it is parsed a second time. "interrupt"
      // then matches through the request's subtype and "control_response" through the outer type;
      // lines without a request fall back to an empty object.
      const json m = json::parse(line.get<std::string>());
      if (m.value("type", "") == what || m.value("request", json::object()).value("subtype", "") == what) ++n;
    }
    return n;
  }
};

// Gives each test its own data directory, home, worktree and scenario file. A test writes profiles
// if it needs special ones, then calls `run`, which starts the fake agent through the real launch
// code and gathers its log, error output, exit result and capture. Tests that must act during the
// run pass `meanwhile`; those that need another way of starting pass `start`.
class ClaudeLaunch : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(worktree_);
    fs::create_directories(dir_ / "data");
    fs::create_directories(dir_ / "home");
    // Long enough for a slow machine; the silence cases shorten it.
    set_silence_limits({10s, 2s});
  }
  // The limits are set outside the fixture object and would otherwise stay in force for tests that
  // run later in the same process.
  void TearDown() override { set_silence_limits({}); }

  // The three CLAUDE_CODE variants run the fake on `scenario_`; `extra` is
  // laid over each.
  void write_profiles(const json& extra = json::object()) {
    json executors;
    for (const auto& [name, flag] : {std::pair{"DEFAULT", "dangerously_skip_permissions"},
                                     std::pair{"APPROVALS", "approvals"}, std::pair{"PLAN", "plan"}}) {
      // The single quotes keep a path with spaces together as one word of the command.
      json variant{{flag, true},
                   {"base_command_override", "'" + test::fake_agent_path().string() + "'"},
                   {"env", {{"FAKE_AGENT_SCENARIO", scenario_.string()}}}};
      // `update` replaces top-level keys whole. An `extra` with its own `env` therefore loses
      // FAKE_AGENT_SCENARIO unless it names it again.
      variant.update(extra);
      executors[name] = {{"CLAUDE_CODE", variant}};
    }
    std::ofstream(dir_ / "data" / "profiles.json") << json{{"executors", {{"CLAUDE_CODE", executors}}}}.dump();
  }

  // Looks the variant up in the loaded configurations, so profiles.json must have been written
  // before.
  CodingAgent agent(const std::string& variant) {
    auto agent = ExecutorConfigs::load().get_coding_agent(ExecutorProfileId{BaseCodingAgent::CLAUDE_CODE, variant, std::nullopt, std::nullopt});
    EXPECT_TRUE(agent);
    return *agent;
  }

  // With English and no reminder, the launch adds no language text to the prompt, which lets a
  // test compare the user message word for word.
  ExecutionEnv env() const { return ExecutionEnv(RepoContext{dir_ / "ws", {"repo"}}, false, "", "English"); }

  using Start = std::function<asio::awaitable<std::expected<SpawnedChild, ExecutorError>>(const CodingAgent&)>;

  FinishedRun run(const std::string& variant, const std::vector<std::string>& actions,
                  std::shared_ptr<ExecutorApprovalService> approvals = nullptr,
                  const std::function<void(SpawnedChild&)>& meanwhile = {}, Start start = {}) {
    {
      // The inner block closes the file, and so flushes it, before the agent is started and reads
      // it.
      std::ofstream out(scenario_);
      for (const auto& a : actions) out << a << '\n';
    }
    // Profiles a test wrote itself are kept, and a second `run` in the same test uses them again.
    if (!fs::exists(dir_ / "data" / "profiles.json")) write_profiles();
    CodingAgent claude = agent(variant);
    claude.attach_approvals(std::move(approvals));
    if (!start) start = [&](const CodingAgent& a) { return a.spawn(worktree_, "Fix it.", env()); };
    auto spawned = launch_run_on_runtime(start(claude));
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    if (!spawned) return {};
    std::string log, err;
    // Both pipes are read while the program runs. If one filled up unread, the program would block
    // on writing and never reach its end.
    std::thread log_reader([&] { log = test::read_to_end(spawned->child.stdout_fd()); });
    std::thread err_reader([&] { err = test::read_to_end(spawned->child.stderr_fd()); });
    // Runs after the readers have started and before the exit result is awaited, so a callback may
    // cancel or stop the run without the output getting stuck.
    if (meanwhile) meanwhile(*spawned);
    auto result = asio::co_spawn(test::test_runtime().executor(), spawned->exit_signal->receive(), asio::use_future);
    FinishedRun finished;
    // The bound turns a lost exit result into a test failure instead of an endless wait at this
    // point.
    if (result.wait_for(60s) == std::future_status::ready) finished.result = result.get();
    else ADD_FAILURE() << "no exit result";
    finished.status = spawned->child.wait();
    // The threads write into `log` and `err` by reference, so both must be joined before the
    // strings are used.
    log_reader.join();
    err_reader.join();
    finished.log = launch_split_lines(log);
    finished.err = err;
    // Read after the process has ended, when it can no longer be writing the file.
    if (fs::exists(capture_)) finished.capture = json::parse(std::ifstream(capture_));
    return finished;
  }

  // Waits until the fake has created `path`.
  static void await_file(const fs::path& path) {
    // 3000 turns of 10 ms give the fake about 30 seconds.
    for (int i = 0; i < 3000 && !fs::exists(path); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(fs::exists(path)) << path;
  }

  // Names the file the fake records its run in and the environment variables it should record
  // there.
  scenarios::Options captured(std::vector<std::string> env = {}) const { return {capture_, std::move(env)}; }

  // Must stay the first member: the initializers below build their paths from it, and members are
  // destroyed in reverse order, so the two environment settings go before the directory does.
  test::TempDir dir_;
  test::ScopedEnv data_env_{"ZQ_DATA_DIR", (dir_ / "data").c_str()};
  test::ScopedEnv home_env_{"HOME", (dir_ / "home").c_str()};
  fs::path worktree_ = dir_ / "ws" / "repo";
  fs::path scenario_ = dir_ / "scenario.jsonl";
  fs::path capture_ = dir_ / "capture.json";
};

TEST_F(ClaudeLaunch, ArgumentsEnvironmentAndTheOpeningLines) {
  // Set in the test's own process to show what a child would inherit. The first two must be gone
  // in the child, while the API key must stay as long as the profile does not ask for its removal.
  test::ScopedEnv inherited("CLAUDECODE", "1"), entry("CLAUDE_CODE_ENTRYPOINT", "cli"), key("ANTHROPIC_API_KEY", "k0");
  const std::vector<std::string> names{"CLAUDECODE",      "CLAUDE_CODE_ENTRYPOINT", "CODEX_ENTRYPOINT",
                                       "AMP_ENTRYPOINT",  "ANTHROPIC_API_KEY",      "NPM_CONFIG_LOGLEVEL",
                                       "ZQ_T_PROFILE"};
  // The profile sets CODEX_ENTRYPOINT and AMP_ENTRYPOINT itself, which shows that the launch
  // removes them after the profile has been applied. The scenario path is repeated because this
  // `env` replaces the default one.
  write_profiles({{"model", "opus"},
                  {"append_prompt", " Then test."},
                  {"env",
                   {{"FAKE_AGENT_SCENARIO", scenario_.string()},
                    {"CODEX_ENTRYPOINT", "x"},
                    {"AMP_ENTRYPOINT", "x"},
                    {"NPM_CONFIG_LOGLEVEL", "warn"},
                    {"ZQ_T_PROFILE", "p"}}}});
  auto finished = run("DEFAULT", scenarios::happy(captured(names)));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_TRUE(finished.status.success());

  json argv{test::fake_agent_path().string(), "-p", "--dangerously-skip-permissions", "--model", "opus"};
  for (const char* flag : {"--verbose", "--output-format=stream-json", "--input-format=stream-json",
                           "--include-partial-messages", "--replay-user-messages", "--disallowedTools=AskUserQuestion",
                           "--append-system-prompt"})
    argv.push_back(flag);
  argv.push_back(build_memory_system_prompt());
  // The whole argument list is compared, so an added, missing or moved argument fails the test.
  // The memory text is the sole system prompt in this setup.
  EXPECT_EQ(finished.capture["argv"], argv);
  EXPECT_EQ(finished.capture["cwd"], worktree_.string());
  // A null stands for a variable that was not set in the child.
  EXPECT_EQ(finished.capture["env"], json({{"CLAUDECODE", nullptr},
                                           {"CLAUDE_CODE_ENTRYPOINT", nullptr},
                                           {"CODEX_ENTRYPOINT", nullptr},
                                           {"AMP_ENTRYPOINT", nullptr},
                                           {"ANTHROPIC_API_KEY", "k0"},
                                           {"NPM_CONFIG_LOGLEVEL", "warn"},
                                           {"ZQ_T_PROFILE", "p"}}));

  // The three opening lines go out before the fake answers anything.
  const auto& in = finished.capture["stdin_lines"];
  // ASSERT, because the first three lines are indexed right after it.
  ASSERT_GE(in.size(), 3u);
  const json init = json::parse(in[0].get<std::string>());
  // This variant sends an empty hooks object; the key is not left out.
  EXPECT_EQ(init["request"], json({{"subtype", "initialize"}, {"hooks", json::object()}}));
  const json mode = json::parse(in[1].get<std::string>());
  EXPECT_EQ(mode["request"], json({{"subtype", "set_permission_mode"}, {"mode", "bypassPermissions"}}));
  // " Then test." comes from `append_prompt` and is joined to "Fix it." as it stands, with its
  // leading space.
  EXPECT_EQ(in[2], R"({"type":"user","message":{"role":"user","content":"Fix it. Then test."}})");
  EXPECT_NE(init["request_id"], mode["request_id"]);

  // Every line the fake printed is in the log, in order, and nothing else.
  ASSERT_FALSE(finished.log.empty());
  EXPECT_EQ(finished.log.front(), scenarios::init_line());
  EXPECT_EQ(finished.log.back(), scenarios::result_line());
  EXPECT_EQ(finished.log.size(), 13u);
}

TEST_F(ClaudeLaunch, EveryAppendedPromptGoesInOneFlag) {
  // The program keeps only the last of several flags.
  std::ofstream(worktree_ / "Cargo.toml") << "[package]\nname = \"x\"\n";
  // Together with the Cargo.toml, the Korean language and the butler prompt, this switches on the
  // optional texts, so that the order of all six can be checked.
  write_profiles({{"sdd", true}});
  ExecutionEnv korean = env();
  korean.commit_language = "Korean";
  korean.butler_prompt = "You are the butler.";
  // Holds `korean` by reference, which is fine as `run` finishes before the variable goes away.
  const auto start = [&](const CodingAgent& a) { return a.spawn(worktree_, "Fix it.", korean); };
  auto finished = run("DEFAULT", scenarios::no_change(captured()), nullptr, {}, start);
  const auto argv = finished.capture["argv"].get<std::vector<std::string>>();
  ASSERT_EQ(std::count(argv.begin(), argv.end(), "--append-system-prompt"), 1);
  ClaudeCode config;
  config.sdd = true;
  // Built again from the same environment as the run; a setting changed on one side must be
  // changed here too, or the comparison below fails.
  const auto prompts = appended_system_prompts(config, korean);
  ASSERT_EQ(prompts.size(), 6u) << "language, verification, SDD, memory, role, reminder";
  EXPECT_EQ(argv.back(), joined_system_prompt(prompts));
  EXPECT_EQ(*(argv.end() - 2), "--append-system-prompt");
  // Each text must be followed by the next with one blank line between them. Starting at 1 gives
  // the first pair its predecessor.
  for (std::size_t i = 1; i < prompts.size(); ++i)
    EXPECT_NE(argv.back().find(prompts[i - 1] + "\n\n" + prompts[i]), std::string::npos) << i;
}

TEST_F(ClaudeLaunch, VariantsThatAskForApprovalRunForRoot) {
  const std::string as_root = R"({"action":"as_root"})";
  for (const auto& [variant, mode] : {std::pair{"APPROVALS", "default"}, std::pair{"PLAN", "plan"}}) {
    SCOPED_TRACE(variant);
    auto actions = scenarios::no_change(captured());
    // Put at the front so that it is in effect before the rest of the scenario runs.
    actions.insert(actions.begin(), as_root);
    auto finished = run(variant, actions);
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_TRUE(finished.status.success()) << finished.err;
    const auto argv = finished.capture["argv"].get<std::vector<std::string>>();
    // Index 3 follows the program, "-p" and the permission prompt tool flag.
    EXPECT_EQ(argv[3], std::string("--permission-mode=") + mode);
    EXPECT_EQ(json::parse(finished.capture["stdin_lines"][1].get<std::string>())["request"]["mode"], mode);
  }
  // The skip flag of the default variant stays; the program's refusal is what shows.
  auto finished = run("DEFAULT", {as_root, R"({"action":"await_prompt"})"});
  // The fake exits by itself without a result line, so the run is reported as failed and its own
  // message is all that lands on standard error.
  EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
  EXPECT_FALSE(finished.status.success());
  EXPECT_EQ(finished.err, "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons\n");
}

TEST_F(ClaudeLaunch, ApiKeyRemovedOnlyWhenAskedAndFollowUpArguments) {
  test::ScopedEnv key("ANTHROPIC_API_KEY", "k0");
  // Turning off the skip flag lays over the true that write_profiles gives DEFAULT, which is why
  // the prompt tool flag stands at index 2 below.
  write_profiles({{"disable_api_key", true}, {"dangerously_skip_permissions", false}});
  const auto follow_up = [&](std::optional<std::string> reset) {
    // `reset` is captured by value because this inner function is called after follow_up has
    // returned.
    return [this, reset](const CodingAgent& a) {
      return a.spawn_follow_up(worktree_, "Go on.", "s-1", reset, env());
    };
  };
  auto finished = run("DEFAULT", scenarios::no_change(captured({"ANTHROPIC_API_KEY"})), nullptr, {}, follow_up("m-2"));
  // The variable is set in the parent, so the null shows that the launch took it out.
  EXPECT_EQ(finished.capture["env"]["ANTHROPIC_API_KEY"], nullptr);
  auto argv = finished.capture["argv"].get<std::vector<std::string>>();
  auto at = std::find(argv.begin(), argv.end(), "--disallowedTools=AskUserQuestion");
  ASSERT_NE(at, argv.end());
  // The range covers the five arguments after the tools flag. They show that the resume arguments
  // go behind the configured ones and ahead of the system prompt.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 6),
            (std::vector<std::string>{"--resume", "s-1", "--resume-session-at", "m-2", "--append-system-prompt"}));
  EXPECT_EQ(argv[2], "--permission-prompt-tool=stdio");

  finished = run("DEFAULT", scenarios::no_change(captured()), nullptr, {}, follow_up(std::nullopt));
  argv = finished.capture["argv"].get<std::vector<std::string>>();
  at = std::find(argv.begin(), argv.end(), "--disallowedTools=AskUserQuestion");
  // Without a message to go back to, `--resume` stands alone and the system prompt flag follows
  // directly, hence three arguments instead of five.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 4),
            (std::vector<std::string>{"--resume", "s-1", "--append-system-prompt"}));
}

TEST_F(ClaudeLaunch, ApprovalsVariantAsksTheServiceAndLogsTheOutcome) {
  // Fixed to a denial with a reason, so that the reason can be followed into both the answer to
  // the program and the log.
  auto approvals = std::make_shared<LaunchApprovals>(utils::ApprovalStatus::denied("not now"));
  auto finished = run("APPROVALS", scenarios::approval(captured(), "toolu_1"), approvals);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(approvals->asked, 1);
  const auto& in = finished.capture["stdin_lines"];
  // The approvals variant registers two matchers for PreToolUse, in contrast to the empty hooks of
  // the default variant.
  EXPECT_EQ(json::parse(in[0].get<std::string>())["request"]["hooks"]["PreToolUse"].size(), 2u);
  EXPECT_EQ(json::parse(in[1].get<std::string>())["request"]["mode"], "default");
  const json answer = json::parse(in.back().get<std::string>());
  EXPECT_EQ(answer["response"]["request_id"], "req-approval-1");
  EXPECT_EQ(answer["response"]["response"]["behavior"], "deny");
  // Just the end of the message is compared: the service's reason must reach the program, whatever
  // wording stands before it.
  EXPECT_TRUE(answer["response"]["response"]["message"].get<std::string>().ends_with("the user said: not now"));
  // The tool-use line, the request, then the outcome the service gave, before the answer.
  const auto approval_line = std::find_if(finished.log.begin(), finished.log.end(), [](const std::string& l) {
    return l.starts_with(R"({"type":"approval_response")");
  });
  // ASSERT, because the iterator is dereferenced next and also stepped back by one.
  ASSERT_NE(approval_line, finished.log.end());
  EXPECT_EQ(*approval_line, R"({"type":"approval_response","call_id":"toolu_1","tool_name":"Bash",)"
                            R"("approval_status":{"status":"denied","reason":"not now"}})");
  // The outcome is logged directly behind the request it answers, with no other line between them.
  EXPECT_TRUE((approval_line - 1)->starts_with(R"({"type":"control_request")"));
}

TEST_F(ClaudeLaunch, PlanVariantForwardsExitPlanModeAndSwitchesToBypass) {
  auto approvals = std::make_shared<LaunchApprovals>(utils::ApprovalStatus{utils::ApprovalStatus::Kind::approved, {}});
  auto finished = run("PLAN", scenarios::plan_mode(captured()), approvals);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  const auto& in = finished.capture["stdin_lines"];
  EXPECT_EQ(json::parse(in[1].get<std::string>())["request"]["mode"], "plan");
  const json hook = json::parse(in[3].get<std::string>())["response"];
  EXPECT_EQ(hook["response"]["hookSpecificOutput"]["permissionDecision"], "ask");
  const json allow = json::parse(in[4].get<std::string>())["response"]["response"];
  // Approving the plan does two things in one answer: it returns the tool's input unchanged and
  // moves the session from plan mode to bypassPermissions.
  EXPECT_EQ(allow, json::parse(R"({"behavior":"allow","updatedInput":{"plan":"1. Read the code\n2. Fix it"},)"
                               R"("updatedPermissions":[{"type":"setMode","mode":"bypassPermissions",)"
                               R"("destination":"session"}]})"));
}

TEST_F(ClaudeLaunch, SecurityAskWithoutApprovalServiceIsDenied) {
  write_profiles({{"dangerously_skip_permissions", false}});
  auto finished = run("DEFAULT", scenarios::security_ask(captured()));
  // No approvals object is given to `run`, so the service pointer is null. The question must still
  // get an answer, and that answer is a refusal.
  const json answer = json::parse(finished.capture["stdin_lines"][3].get<std::string>())["response"];
  EXPECT_EQ(answer["request_id"], "req-security-1");
  EXPECT_EQ(answer["response"]["hookSpecificOutput"]["permissionDecision"], "deny");
}

TEST_F(ClaudeLaunch, LinesAreCopiedTrimmedAndControlLinesIgnored) {
  // The script mixes what the log must keep with what it must drop. The blank line, the agent's
  // own approval_response and the 50 lines after the result are dropped; the malformed request
  // "bad" and the plain text are kept.
  const std::vector<std::string> actions{
      R"({"action":"await_prompt"})",
      R"({"action":"answer_initialize"})",
      R"({"action":"print","text":"   "})",
      R"({"action":"print","text":"  not json at all  "})",
      R"({"action":"print","json":{"type":"control_response","response":{"subtype":"error","request_id":"x","error":"no"}}})",
      R"({"action":"print","json":{"type":"control_cancel_request","request_id":"x"}})",
      R"({"action":"print","json":{"type":"approval_response","call_id":"c","tool_name":"Bash","approval_status":{"status":"approved"}}})",
      R"({"action":"print","json":{"type":"control_request","request_id":"bad","request":{"subtype":"mystery"}}})",
      R"({"action":"print","json":{"type":"result","is_error":false}})",
      R"({"action":"print","text":"after the result","count":50})",
  };
  // Must exist before the run starts, or the warning counted at the end would be missed.
  test::LogCapture logs;
  auto finished = run("DEFAULT", actions);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The six are the initialize answer, the trimmed text, the error response, the cancel request,
  // the unknown request and the result.
  ASSERT_EQ(finished.log.size(), 6u);
  EXPECT_TRUE(finished.log[0].starts_with(R"({"type":"control_response","response":{"subtype":"success")"));
  EXPECT_EQ(finished.log[1], "not json at all");
  EXPECT_EQ(finished.log[2], R"({"type":"control_response","response":{"subtype":"error","request_id":"x","error":"no"}})");
  EXPECT_EQ(finished.log[3], R"({"type":"control_cancel_request","request_id":"x"})");
  EXPECT_EQ(finished.log[4], R"({"type":"control_request","request_id":"bad","request":{"subtype":"mystery"}})");
  EXPECT_EQ(finished.log[5], R"({"type":"result","is_error":false})");
  // The approval_response line is left out of the log and leaves one warning behind; lines of that
  // type are written by the launch side itself.
  EXPECT_EQ(logs.count("Ignoring an approval_response line printed by the agent"), 1);
}

TEST_F(ClaudeLaunch, ALineWithoutEndIsLoggedInPieces) {
  set_silence_limits({60s, 2s});  // the fake agent takes its time over 16 MiB here
  const std::vector<std::string> actions{
      R"({"action":"await_prompt"})",
      R"({"action":"answer_initialize"})",
      R"({"action":"print","text":")" + std::string(utils::kMaxLineBytes + 5, 'x') + R"("})",
      R"({"action":"print","json":{"type":"result","is_error":false}})",
  };
  auto finished = run("DEFAULT", actions);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  // The long line holds kMaxLineBytes + 5 characters, so it arrives as one piece of kMaxLineBytes
  // and one of 5. With the initialize answer before it and the result after it, that makes four
  // lines.
  ASSERT_EQ(finished.log.size(), 4u);
  EXPECT_EQ(finished.log[1].size(), utils::kMaxLineBytes);
  EXPECT_EQ(finished.log[2], "xxxxx");
  EXPECT_EQ(finished.log[3], R"({"type":"result","is_error":false})");
}

TEST_F(ClaudeLaunch, HowTheTurnEndedDecidesTheOutcome) {
  // Wraps a result line that reports an error in a print action, so the program ends its turn in
  // order but unsuccessfully.
  const std::string result_error = json{{"action", "print"}, {"json", json::parse(scenarios::result_line(true))}}.dump();
  // The four endings are a crash before the result, a result that reports an error, silence, and a
  // normal turn with invalid bytes in its text. Just the last counts as success.
  const struct {
    std::vector<std::string> actions;
    ExecutorExitResult expected;
  } cases[] = {
      {scenarios::crash_before_result(), ExecutorExitResult::Failure},
      {{R"({"action":"await_prompt"})", result_error}, ExecutorExitResult::Failure},
      {{R"({"action":"await_prompt"})", R"({"action":"hang"})"}, ExecutorExitResult::Failure},  // silence
      {scenarios::invalid_utf8(), ExecutorExitResult::Success},
  };
  for (const auto& c : cases) {
    const bool silent = c.actions.back() == R"({"action":"hang"})";
    // Cut to one second for this case, so the test need not sit out the ten seconds of SetUp;
    // afterwards the longer limits are put back for the remaining cases.
    if (silent) set_silence_limits({1s, 1s});
    auto finished = run("DEFAULT", c.actions);
    EXPECT_EQ(finished.result, c.expected) << c.actions.back();
    if (silent) set_silence_limits({10s, 2s});
  }
  auto finished = run("DEFAULT", scenarios::invalid_utf8());
  ASSERT_EQ(finished.log.size(), 3u);
  // The valid é survives as its two bytes, while each of the two invalid bytes becomes a U+FFFD of
  // its own.
  EXPECT_NE(finished.log[1].find("caf\xC3\xA9 \xEF\xBF\xBD\xEF\xBF\xBD"), std::string::npos) << finished.log[1];
}

TEST_F(ClaudeLaunch, AToolThatPrintsNothingForLongIsNotTakenForADeadProgram) {
  // The tool stays quiet for 2500 ms, two and a half times this limit, so the run survives just
  // because a tool is known to be running.
  set_silence_limits({1s, 1s});
  // Silent as the older program is, and with the newer one's heartbeats.
  for (const int heartbeat_ms : {0, 400}) {
    SCOPED_TRACE(heartbeat_ms);
    auto finished = run("DEFAULT", scenarios::quiet_tool(captured(), 2500, heartbeat_ms));
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    EXPECT_EQ(finished.log.back(), scenarios::result_line());
    const auto shown = launch_shown(launch_entries(finished.log));
    EXPECT_NE(std::find(shown.begin(), shown.end(), "tool_use/success make check"), shown.end())
        << testing::PrintToString(shown);
    // Heartbeat lines must be understood by the normalizer, or they would show up in the
    // conversation as unrecognized messages.
    for (const auto& entry : shown) EXPECT_EQ(entry.find("Unrecognized"), std::string::npos) << entry;
  }

  // Silence with no tool running still ends the run, and the conversation says why.
  auto finished = run("DEFAULT", {R"({"action":"await_prompt"})", R"({"action":"hang"})"});
  // The counterpart to the loop: the same limit with no tool running has to end the run.
  EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
  const auto shown = launch_shown(launch_entries(finished.log));
  ASSERT_FALSE(shown.empty());
  // The reason is written to the run's log, so it appears as the last entry of the conversation
  // and names the limit in force, here 1s.
  EXPECT_EQ(shown.back(),
            "error_message/other Error: Claude Code wrote nothing for 1s while no tool was running; the run was "
            "ended as unresponsive");
}

TEST_F(ClaudeLaunch, ASignInFailureIsASetupError) {
  // Both forms in which the scenario can report the failure must lead to the same two entries.
  for (const bool newer : {false, true}) {
    SCOPED_TRACE(newer);
    auto finished = run("DEFAULT", scenarios::not_signed_in(captured(), newer));
    EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
    EXPECT_EQ(launch_shown(launch_entries(finished.log)),
              (std::vector<std::string>{"system_message System initialized with model: claude-fake",
                                        "error_message/setup_required Not logged in \u00b7 Please run /login"}));
  }
}

TEST_F(ClaudeLaunch, CompactShowsItsOutputOnceAndNoStatus) {
  auto finished = run("DEFAULT", scenarios::compact(captured()));
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  const auto shown = launch_shown(launch_entries(finished.log));
  // Exactly two entries are allowed, so repeated output or a status line turned into an entry
  // would fail here.
  ASSERT_EQ(shown.size(), 2u) << testing::PrintToString(shown);
  EXPECT_TRUE(shown[0].starts_with("system_message This session is being continued")) << shown[0];
  // The space at the end belongs to the entry's content; launch_shown puts its own space just
  // after the type.
  EXPECT_EQ(shown[1], "system_message Compacted ");
}

TEST_F(ClaudeLaunch, CancellationSendsOneInterrupt) {
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored);
    // Only once the fake waits: an interrupt ignored earlier would let the
    // silence limit end the run while the fake is still printing.
    const auto cancel = [&](SpawnedChild& spawned) {
      await_file(scenarios::hanging_marker(captured()));
      spawned.cancel->cancel();
    };
    auto finished = run("DEFAULT", ignored ? scenarios::ignored_interrupt(captured()) : scenarios::interrupt(captured()),
                        nullptr, cancel);
    // A run the user cancelled counts as a success, even when the program ignores the interrupt.
    EXPECT_EQ(finished.result, ExecutorExitResult::Success);
    // The interrupt is not repeated when it has no effect; the run is brought to its end without a
    // second one.
    EXPECT_EQ(finished.count_stdin("interrupt"), 1);
    EXPECT_TRUE(finished.status.success());
  }
}

TEST_F(ClaudeLaunch, StoppingDuringAPendingApprovalAnswersNothing) {
  // With no outcome the service keeps the request open until the token is cancelled, which puts
  // the run into the state this test needs.
  auto approvals = std::make_shared<LaunchApprovals>(std::nullopt);
  const auto cancel = [&](SpawnedChild& spawned) {
    while (approvals->asked == 0) std::this_thread::sleep_for(10ms);
    // Reached after `asked` has left zero, so the cancel falls into a request that is already
    // waiting.
    spawned.cancel->cancel();
  };
  auto finished = run("APPROVALS", scenarios::approval(captured(), "toolu_1"), approvals, cancel);
  EXPECT_EQ(finished.result, ExecutorExitResult::Success);
  EXPECT_EQ(finished.count_stdin("interrupt"), 1);
  // The program gets no answer to its question, neither an allow nor a deny, and the loop below
  // checks that the log claims no outcome either.
  EXPECT_EQ(finished.count_stdin("control_response"), 0);
  for (const auto& line : finished.log) EXPECT_FALSE(line.starts_with(R"({"type":"approval_response")")) << line;
}

TEST_F(ClaudeLaunch, StoppingTheGroupEndsTheGrandchildToo) {
  const auto pid_file = dir_ / "grandchild.pid";
  // Starts as true so that the test fails if the callback never gets to check the group.
  bool group_alive = true;
  const auto stop = [&](SpawnedChild& spawned) {
    while (!fs::exists(pid_file) || fs::file_size(pid_file) == 0) std::this_thread::sleep_for(10ms);
    // Waiting on the future makes sure that the stop has finished before the group is checked on
    // the next line.
    asio::co_spawn(test::test_runtime().executor(), stop_process_group(spawned.child), asio::use_future).get();
    group_alive = utils::process_group_alive(*spawned.child.process_group());
  };
  auto finished = run("DEFAULT", scenarios::grandchild(captured(), pid_file), nullptr, stop);
  // Stopping the group from outside does not go through the token, so in contrast to a cancelled
  // run it is reported as a failure.
  EXPECT_EQ(finished.result, ExecutorExitResult::Failure);
  EXPECT_FALSE(group_alive) << "the grandchild outlived its group";
}

TEST_F(ClaudeLaunch, ATurnInARealWorktreeReachesTheMessageStore) {
  // Makes the worktree a real repository, so that the file change made by the turn can be read
  // back from git at the end.
  test::GitRepo repo(worktree_);
  repo.write("README.md", "hi\n");
  repo.commit_all("first");
  {
    // Written by hand because this test does not use `run`: the output has to flow into a message
    // store instead of a string.
    std::ofstream out(scenario_);
    for (const auto& a : scenarios::happy()) out << a << '\n';
  }
  write_profiles();
  const CodingAgent claude = agent("DEFAULT");
  auto spawned = launch_run_on_runtime(claude.spawn(worktree_, "Greet.", env()));
  ASSERT_TRUE(spawned) << spawned.error().to_string();
  auto store = utils::MsgStore::create();
  // Takes the descriptor away from the child, which leaves the pump as its single reader.
  auto pumped = asio::co_spawn(test::test_runtime().executor(), launch_pump_log(spawned->child.take_stdout(), store),
                               asio::use_future);
  auto result = asio::co_spawn(test::test_runtime().executor(), spawned->exit_signal->receive(), asio::use_future);
  ASSERT_EQ(result.wait_for(60s), std::future_status::ready);
  EXPECT_EQ(result.get(), ExecutorExitResult::Success);
  EXPECT_TRUE(spawned->child.wait().success());
  // The store is complete when the pump has ended; reading the history earlier could miss the last
  // lines.
  ASSERT_EQ(pumped.wait_for(60s), std::future_status::ready);

  std::string text;
  // The stored pieces follow the reads and not the lines, so they are joined before they are
  // split.
  for (const auto& msg : store->get_history())
    if (const auto* out = std::get_if<utils::LogMsg::Stdout>(&msg.value)) text += out->text;
  const auto lines = launch_split_lines(text);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines.front(), scenarios::init_line());
  EXPECT_EQ(lines.back(), scenarios::result_line());
  // One untracked file and nothing else shows that the launch itself left no files in the user's
  // worktree.
  EXPECT_EQ(repo.git({"status", "--porcelain"}), "?? notes.txt\n");

  // Normalized: the streamed reply is one entry, the Bash call turns
  // successful with its output, the usage and the final text follow.
  asio::io_context normalizing;
  // The store serves as input and output: the normalizer reads the text it holds and adds its
  // patches and the session id to the same history.
  claude.normalize_logs(store, worktree_, normalizing.get_executor());
  normalizing.run();
  const auto entries = launch_entries_of(*store);
  std::vector<std::string> session_ids;
  for (const auto& msg : store->get_history())
    if (const auto* id = std::get_if<utils::LogMsg::SessionId>(&msg.value)) session_ids.push_back(id->id);
  const auto count = [&](const std::function<bool(const json&)>& fits) {
    return std::count_if(entries.begin(), entries.end(), [&](const auto& e) { return fits(e.second); });
  };
  const auto type_of = [](const json& e) { return e["entry_type"].value("type", ""); };
  // Two in all, and the next two checks name them, so a streamed reply that was entered again by
  // its final message would raise the count.
  EXPECT_EQ(count([&](const json& e) { return type_of(e) == "assistant_message"; }), 2);
  EXPECT_EQ(count([&](const json& e) { return e.value("content", "") == "Looking at the code."; }), 1);
  EXPECT_EQ(count([&](const json& e) { return e.value("content", "") == "Added notes.txt with a greeting."; }), 1);
  EXPECT_EQ(count([&](const json& e) {
              // The status and the action are searched as text, so the check needs the success and
              // the output "hello" somewhere inside them and not their exact structure.
              return type_of(e) == "tool_use" && e["entry_type"].value("tool_name", "") == "Bash" &&
                     e["entry_type"]["status"].dump().find("success") != std::string::npos &&
                     e["entry_type"]["action_type"].dump().find("hello") != std::string::npos;
            }),
            1);
  EXPECT_EQ(count([&](const json& e) { return type_of(e) == "token_usage_info"; }), 1);
  // Guards the call to `front` on the next line, which must not be made on an empty vector.
  ASSERT_FALSE(session_ids.empty());
  EXPECT_EQ(session_ids.front(), scenarios::kSessionId);
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
