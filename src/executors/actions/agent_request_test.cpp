// The three coding-agent actions started end to end: a profile whose override
// is the fake agent, the agent's MCP file in a temporary home, and a loopback
// server standing in for the local API's before-start hook.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>

#include "executors/actions/executor_action.h"
#include "executors/profiles/executor_configs.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"

namespace zq::executors {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Result = std::expected<SpawnedChild, ExecutorError>;

// Droid, started with its own command line around the fake agent.
const ExecutorProfileId kFake{BaseCodingAgent::DROID, "FAKE", std::nullopt, std::nullopt};
// The constructor writes only a FAKE profile, so looking this one up must fail.
const ExecutorProfileId kUnknown{BaseCodingAgent::DROID, "NOPE", std::nullopt, std::nullopt};
constexpr std::string_view kButler = "You dispatch work.";

// Gives each test its own data, home and runtime directories and a profile that runs the fake
// agent. A test builds an environment with run_env, launches a request with start, and reads what
// the agent received with captured.
class AgentRequest : public ::testing::Test {
 protected:
  // The members are initialized before this body runs, so ZQ_DATA_DIR already points at data_ when
  // the profiles are written and reloaded.
  AgentRequest() {
    fs::create_directories(workspace_ / "backend");
    // The scenario has a single step: write what the agent was given to capture_path.
    const auto command = test::fake_agent_command(
        dir_ / "scenario.jsonl", {json{{"action", "capture"}, {"path", capture_path().string()}}.dump()});
    std::ofstream(data_ / "profiles.json")
        << json{{"executors",
                 {{"DROID",
                   {{"FAKE",
                     {{"DROID", {{"append_prompt", " [appended]"}, {"base_command_override", command}}}}}}}}}}
               .dump();
    ExecutorConfigs::reload();
  }
  // Later tests get the profiles of the real data directory again.
  ~AgentRequest() override {
    // Dropped before the reload, which would otherwise read the temporary directory again. Waiting
    // for the member's own destruction would be too late, as that comes after this body.
    data_env_.reset();
    ExecutorConfigs::reload();
  }

  // Without a backend the variable is left out of the environment altogether. The French language,
  // the role prompt and one MCP server are present in every case, so a test can also show that a
  // request leaves them unused.
  ExecutionEnv run_env(const std::optional<std::string>& backend) const {
    ExecutionEnv env(RepoContext{workspace_, {}}, false, "", "French");
    env.butler_prompt = std::string(kButler);
    if (backend) env.insert("ZELQO_BACKEND_URL", *backend);
    env.insert("ZELQO_TASK_ID", "task-9");
    env.mcp_servers["zelqo"] = std::make_shared<const nlohmann::ordered_json>(json{{"command", "zq-mcp"}});
    return env;
  }
  // Blocks until the agent has been spawned, not until it exits; captured does that waiting.
  template <class Request>
  Result start(const Request& request, const ExecutionEnv& env) {
    const ExecutorAction action{ExecutorActionType(request)};
    return utils::block_on(spawn_action(action, workspace_, nullptr, env));
  }
  // What the fake agent saw, once it has exited.
  json captured(Result& spawned) const {
    // ASSERT cannot be used in a function that returns a value, hence the separate return below.
    // The message is evaluated only on failure, so error() is not called on a successful result.
    EXPECT_TRUE(spawned) << spawned.error().to_string();
    if (!spawned) return {};
    // The capture can be relied on only after the agent has exited, so the wait comes before the
    // read.
    EXPECT_TRUE(spawned->child.wait().success());
    return json::parse(std::ifstream(capture_path()));
  }
  // The expected command line: the override's own words, then the options added for each Droid
  // run, then whatever the request itself contributes.
  json argv_with(std::vector<std::string> tail) const {
    json argv = {test::fake_agent_path().string(), "--scenario", (dir_ / "scenario.jsonl").string(),
                 "--output-format", "stream-json", "--skip-permissions-unsafe"};
    for (auto& word : tail) argv.push_back(std::move(word));
    return argv;
  }
  fs::path capture_path() const { return dir_ / "capture.json"; }
  fs::path mcp_file() const { return home_ / ".factory" / "mcp.json"; }

  // Declared ahead of the variables below, which take their paths. Destruction runs in reverse, so
  // the environment is restored before the directories are removed.
  test::TempDir dir_, data_, home_, runtime_;
  fs::path workspace_ = dir_ / "workspace";
  // Optional so that the destructor can end it early, ahead of the reload.
  std::optional<test::ScopedEnv> data_env_{std::in_place, "ZQ_DATA_DIR", data_.path().c_str()};
  // HOME is redirected so that an agent settings file would land in home_, where mcp_file looks.
  // The address variables given nullptr keep settings of the surrounding shell out of the tests.
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()},
      runtime_env_{"XDG_RUNTIME_DIR", runtime_.path().c_str()}, url_env_{"ZELQO_BACKEND_URL", nullptr},
      mcp_host_{"MCP_HOST", nullptr}, host_{"HOST", nullptr}, mcp_port_{"MCP_PORT", nullptr},
      backend_port_{"BACKEND_PORT", nullptr}, port_{"PORT", nullptr};
};

TEST_F(AgentRequest, InitialPromptGetsEveryContextInOrder) {
  // Answers each path alike; which path was called is checked from the recorded request further
  // down.
  test::FakeHttpServer api([](const test::FakeRequest&) {
    return test::FakeResponse{200, R"({"success":true,"data":{"prepend_context":"Hook says hi."}})"};
  });
  test::LogCapture log;
  auto spawned = start(CodingAgentInitialRequest{"Fix it.", kFake, std::nullopt}, run_env(api.base_url()));
  const json got = captured(spawned);
  EXPECT_EQ(got["argv"], argv_with({}));
  EXPECT_EQ(got["cwd"], workspace_.string());

  // The language block first, then the hook's text, the role prompt, the
  // prompt, the skill rules, and the profile's own text last.
  const std::string stdin_text = got["stdin"];
  const std::string port = std::to_string(api.port());
  // The third fragment is one unbroken string from the hook's text to the skill heading, so
  // nothing may slip in between those parts. The others only have to follow in order.
  const std::vector<std::string> in_order = {
      "[Language Preference]\nVous DEVEZ répondre en français.", "You MUST respond in French.",
      "\n\nHook says hi.\n\nYou dispatch work.\n\n---\n\n以下是用户的消息：\n\nFix it.\n"
      "[Zelqo Skill Platform]",
      "API base: http://127.0.0.1:" + port, "Step 3 — Execute tool:"};
  // Each search starts where the last match ended, so a fragment that occurs only earlier in the
  // text does not count.
  std::size_t at = 0;
  for (const auto& part : in_order) {
    const auto found = stdin_text.find(part, at);
    ASSERT_NE(found, std::string::npos) << part << "\nin\n" << stdin_text;
    at = found + part.size();
  }
  EXPECT_TRUE(stdin_text.starts_with("[Language Preference]"));
  // The profile's append_prompt comes after the skill rules too.
  EXPECT_TRUE(stdin_text.ends_with(" [appended]"));
  EXPECT_EQ(stdin_text.find("\n[Skill Creation Rules]\n"), std::string::npos);

  // The hook saw the role prompt and the skill rules, not the language block.
  const auto requests = api.requests();
  // Stops the test before requests[0] is read from an empty list.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/api/agent-context/before-start");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // ordered_json keeps the order in which the keys were sent, so begin() really is the first one.
  const auto body = nlohmann::ordered_json::parse(requests[0].body);
  ASSERT_EQ(body.size(), 2u);
  EXPECT_EQ(body.begin().key(), "prompt");
  const std::string sent = body["prompt"];
  // The text sent starts with the role prompt: the language block is not in front of it, and the
  // hook's own answer naturally cannot be there yet.
  EXPECT_TRUE(sent.starts_with("You dispatch work.\n\n---\n\n以下是用户的消息：\n\nFix it.\n[Zelqo Skill Platform]"));
  EXPECT_EQ(body["task_id"], "task-9");

  // Droid takes no servers for one run: they are left out, never written into the user's file.
  EXPECT_FALSE(fs::exists(mcp_file()));
  // The one server is the "zelqo" entry from run_env.
  EXPECT_EQ(log.count("takes no MCP servers for one run: the run's 1 server(s) are not given to it"), 1);
  // "Hook says hi." has 13 characters; the blank line joined to it is not counted.
  EXPECT_EQ(log.count("Injected 13 chars of agent context from before_agent_start hooks"), 1);
}

// Runs one start for each kind of unusable or unusual answer and checks both the prompt and the
// log. Transport, status and parse failures each leave one warning, while a well-formed answer
// without usable text is passed over silently.
TEST_F(AgentRequest, AFailingHookLeavesThePromptAsItWas) {
  struct Case {
    const char* name;
    std::function<test::FakeResponse()> answer;
    std::string warning;  // empty: none
    std::string prepended;
  };
  const Case cases[] = {
      {"server error",
       [] {
         return test::FakeResponse{500, "{}"};
       },
       "agent-context/before-start returned status 500 Internal Server Error", ""},
      {"late",
       [] {
         // Longer than the hook request is allowed to take, so the start goes ahead and the text
         // in this answer must not appear.
         std::this_thread::sleep_for(std::chrono::milliseconds(3500));
         return test::FakeResponse{200, R"({"data":{"prepend_context":"too late"}})"};
       },
       "agent-context/before-start request failed: ", ""},
      {"not JSON",
       [] {
         return test::FakeResponse{200, "<html>"};
       },
       "Failed to parse agent-context response: ", ""},
      {"no context",
       [] {
         return test::FakeResponse{200, R"({"success":true,"data":{}})"};
       },
       "", ""},
      {"empty context",
       [] {
         return test::FakeResponse{200, R"({"data":{"prepend_context":""}})"};
       },
       "", ""},
      {"number",
       [] {
         // A context that is not a string is ignored without a warning.
         return test::FakeResponse{200, R"({"data":{"prepend_context":5}})"};
       },
       "", ""},
      {"spaces",
       [] {
         // Blanks are not an empty string, so they are inserted untrimmed and followed by a blank
         // line. "success" being false makes no difference.
         return test::FakeResponse{200, R"({"success":false,"data":{"prepend_context":"  "}})"};
       },
       "", "  \n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::FakeHttpServer api([&](const test::FakeRequest&) { return c.answer(); });
    test::LogCapture log;
    auto spawned = start(CodingAgentInitialRequest{"Fix it.", kFake, std::nullopt}, run_env(api.base_url()));
    const std::string stdin_text = captured(spawned)["stdin"];
    // The leading blank line closes the language block. With nothing prepended, the role prompt
    // must follow it directly.
    EXPECT_NE(stdin_text.find("\n\n" + c.prepended + "You dispatch work."), std::string::npos) << stdin_text;
    // Matches the hyphenated spelling used by the warnings. The line for a successful injection
    // says "agent context" with a space, so the "spaces" row still counts 0.
    EXPECT_EQ(log.count("agent-context"), c.warning.empty() ? 0 : 1) << log.text();
    if (!c.warning.empty()) {
      EXPECT_EQ(log.count(c.warning), 1) << log.text();
    }
  }
}

// The hook call and the skill rules both depend on the API address, so leaving it out drops both,
// while the language block, role prompt and profile text remain.
TEST_F(AgentRequest, WithoutAnApiAddressNoRequestIsMadeAndNoSkillRulesAdded) {
  auto spawned = start(CodingAgentInitialRequest{"Fix it.", kFake, std::nullopt}, run_env(std::nullopt));
  const std::string stdin_text = captured(spawned)["stdin"];
  // The profile's text follows the prompt at once, which shows that no skill text was put between
  // them.
  EXPECT_NE(stdin_text.find("\n\nYou dispatch work.\n\n---\n\n以下是用户的消息：\n\nFix it. [appended]"),
            std::string::npos)
      << stdin_text;
  EXPECT_EQ(stdin_text.find("[Zelqo Skill Platform]"), std::string::npos);
}

// A follow-up gets the language block and role prompt again, but no hook text and no skill rules.
TEST_F(AgentRequest, FollowUpGetsTheRolePromptAndLanguageOnly) {
  test::FakeHttpServer api([](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; });
  test::LogCapture log;
  // "s-1" reaches the command line as the session, whereas "m-2" does not appear in the expected
  // arguments. "backend" is relative to the workspace and becomes the working directory.
  auto spawned = start(CodingAgentFollowUpRequest{"More.", "s-1", "m-2", kFake, "backend"}, run_env(api.base_url()));
  const json got = captured(spawned);
  EXPECT_EQ(got["argv"], argv_with({"--session-id", "s-1"}));
  EXPECT_EQ(got["cwd"], (workspace_ / "backend").string());
  const std::string stdin_text = got["stdin"];
  EXPECT_TRUE(stdin_text.starts_with("[Language Preference]\n"));
  EXPECT_TRUE(stdin_text.ends_with("\n\nYou dispatch work.\n\n---\n\n以下是用户的消息：\n\nMore. [appended]"))
      << stdin_text;
  // A working address was supplied, so the absence of requests comes from the kind of request and
  // not from a missing server.
  EXPECT_TRUE(api.requests().empty());
  EXPECT_EQ(log.count("Follow-up request: skill context and agent context injection skipped (initial-only) "
                      "(session_id=s-1)"),
            1);
  EXPECT_FALSE(fs::exists(mcp_file()));
}

// A review takes its session from the request when there is one and otherwise adds no session
// arguments.
TEST_F(AgentRequest, ReviewContinuesTheSessionOrStartsAfresh) {
  struct Case {
    std::optional<std::string> session;
    std::vector<std::string> tail;
  };
  for (const auto& c : {Case{"s-2", {"--session-id", "s-2"}}, Case{std::nullopt, {}}}) {
    auto spawned = start(ReviewRequest{kFake, std::nullopt, "Review.", c.session, "backend"}, run_env(std::nullopt));
    const json got = captured(spawned);
    EXPECT_EQ(got["argv"], argv_with(c.tail));
    EXPECT_EQ(got["cwd"], (workspace_ / "backend").string());
    // An exact match: the run's language and role prompt are set in run_env, yet a review receives
    // neither, only the profile's own text.
    EXPECT_EQ(got["stdin"], "Review. [appended]");
  }
}

// Each row must fail with its exact error, and the checks after the loop show that no row left a
// trace. A server is running throughout so that a hook call made too early would be recorded.
TEST_F(AgentRequest, NothingIsTouchedBeforeTheChecksPass) {
  test::FakeHttpServer api([](const test::FakeRequest&) { return test::FakeResponse{200, "{}"}; });
  // The link sits inside the workspace but leads to its parent, so "out/x" looks harmless as text
  // and is caught only by resolving links.
  fs::create_directory_symlink(dir_.path(), workspace_ / "out");
  const std::string no_profile = "Unknown executor type: DROID:NOPE";
  // The message quotes the directory as the request gave it, not its resolved form.
  const auto outside = [&](const std::string& dir) {
    return "I/O error: working directory `" + dir + "` is outside the workspace directory " + workspace_.string();
  };
  struct Case {
    ExecutorActionType request;
    std::string error;
  };
  // The first three rows try the unknown profile with each agent request. The rest leave the
  // workspace by absolute path, by "..", or through the link; "backend/../.." climbs from
  // workspace/backend to the workspace and then to its parent. The script row shows that the
  // directory check is not limited to agents.
  const Case cases[] = {
      {CodingAgentInitialRequest{"p", kUnknown, std::nullopt}, no_profile},
      {CodingAgentFollowUpRequest{"p", "s", std::nullopt, kUnknown, std::nullopt}, no_profile},
      {ReviewRequest{kUnknown, std::nullopt, "p", std::nullopt, std::nullopt}, no_profile},
      {CodingAgentInitialRequest{"p", kFake, "/tmp"}, outside("/tmp")},
      {CodingAgentInitialRequest{"p", kFake, "backend/../.."}, outside("backend/../..")},
      {CodingAgentFollowUpRequest{"p", "s", std::nullopt, kFake, "out/x"}, outside("out/x")},
      {ReviewRequest{kFake, std::nullopt, "p", std::nullopt, ".."}, outside("..")},
      {ScriptRequest{"touch made", ScriptRequestLanguage::Bash, ScriptContext::SetupScript, "out"}, outside("out")},
  };
  for (const auto& c : cases) {
    auto spawned =
        utils::block_on(spawn_action(ExecutorAction(c.request), workspace_, nullptr, run_env(api.base_url())));
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().to_string(), c.error);
  }
  EXPECT_FALSE(fs::exists(mcp_file()));
  EXPECT_TRUE(api.requests().empty());
  EXPECT_FALSE(fs::exists(capture_path()));
  // "out" leads to dir_, so that is where the script would have created its file.
  EXPECT_FALSE(fs::exists(dir_ / "made"));
}

// Starting a chain launches only its head; the later link is not run by spawn_action.
TEST_F(AgentRequest, StartingAChainStartsItsFirstLinkOnly) {
  ExecutorAction chain(ExecutorActionType(CodingAgentInitialRequest{"First.", kFake, std::nullopt}));
  chain = ExecutorAction::append_action(
      std::move(chain),
      ExecutorAction(ScriptRequest{"touch second", ScriptRequestLanguage::Bash, ScriptContext::CleanupScript, {}}));
  auto spawned = utils::block_on(spawn_action(chain, workspace_, nullptr, run_env(std::nullopt)));
  // captured waits for the first agent to exit, so the check below is made after that link has
  // ended.
  EXPECT_NE(captured(spawned)["stdin"].get<std::string>().find("First."), std::string::npos);
  // The script names no directory of its own, so its file is looked for in the workspace root.
  EXPECT_FALSE(fs::exists(workspace_ / "second"));
}

}  // namespace
}  // namespace zq::executors
