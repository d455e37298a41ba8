/*
 * Tests the hook table of each configuration and the answers `ClaudeAgentClient` gives to
 * permission requests and hook callbacks. `ClientRig` builds a client whose log runs into a pipe,
 * runs its coroutines on the shared test runtime and returns the answers as text.
 * `ScriptedApprovals` takes the place of the approval service and records the questions. Answers
 * are compared as serialized JSON, so the order of keys is part of what is checked.
 */
#include "executors/agents/claude_code/agent_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <mutex>

#include "executors/agents/claude_code/config.h"
#include "executors/approvals/executor_approval_service.h"
#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/git_repo.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"

namespace zq::executors::agents::claude_code {
namespace {

namespace asio = boost::asio;
using nlohmann::ordered_json;
using utils::ApprovalStatus;
using utils::json::Value;

// Answers every request with one outcome and remembers what it was asked.
class ScriptedApprovals final : public ExecutorApprovalService {
 public:
  // The outcome may be an error as well as a status, which lets one class play both a decision and
  // a failed or cancelled request.
  explicit ScriptedApprovals(std::expected<ApprovalStatus, ExecutorApprovalError> outcome) : outcome_(std::move(outcome)) {}

  asio::awaitable<std::expected<ApprovalStatus, ExecutorApprovalError>> request_tool_approval(
      std::string_view tool_name, ordered_json tool_input, std::string_view tool_call_id,
      utils::CancellationToken) override {
    // The coroutine runs on a runtime thread while the test lives on its own. The lock is not held
    // across a suspension, since nothing is awaited here.
    std::lock_guard lock(mutex_);
    asked.push_back(ordered_json{{"tool", tool_name}, {"input", tool_input}, {"id", tool_call_id}});
    co_return outcome_;
  }

  std::mutex mutex_;
  // Tests read this without the lock, which is sound only after the call that asked has returned.
  std::vector<ordered_json> asked;

 private:
  std::expected<ApprovalStatus, ExecutorApprovalError> outcome_;
};

// Starts the coroutine on the test runtime and blocks the calling thread until it has finished; an
// exception from the coroutine is thrown again by `get`. Calling it from a runtime thread could
// block the very thread the task needs.
template <class T>
T client_run_on_runtime(asio::awaitable<T> task) {
  return asio::co_spawn(test::test_runtime().executor(), std::move(task), asio::use_future).get();
}

// A client whose log goes into a pipe read back by `log()`.
struct ClientRig {
  explicit ClientRig(std::shared_ptr<ExecutorApprovalService> approvals, RepoContext repos = {},
                     std::string locale = "English", std::filesystem::path working_dir = {}) {
    int fds[2];
    // Close-on-exec keeps the pipe out of programs started meanwhile. A child holding a copy of
    // the write end would keep `log()` waiting for an end of file that does not come.
    EXPECT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    read_end = fds[0];
    auto writer = utils::PipeWriter::open(test::test_runtime().executor(), fds[1]);
    // An empty `working_dir` means the rig's own temporary directory, which then becomes the
    // directory the security policy is built for.
    client = std::make_shared<ClaudeAgentClient>(LogWriter::create(std::move(*writer)), std::move(approvals),
                                                 ClientSettings{std::move(repos), "Commit your work.", std::move(locale),
                                                                working_dir.empty() ? dir.path() : working_dir},
                                                 cancel);
  }
  ~ClientRig() {
    // `log()` leaves -1 behind after closing the descriptor, so it is not closed a second time
    // here.
    if (read_end >= 0) ::close(read_end);
  }
  // Everything logged, once the client is gone.
  std::string log() {
    // Dropping the client comes first because reading to the end finishes only when the write end
    // is closed. The rig therefore has no client afterwards, and `log()` has to be the last call
    // on it.
    client.reset();
    std::string text = test::read_to_end(read_end);
    ::close(std::exchange(read_end, -1));
    return text;
  }
  std::string can_use_tool(const std::string& tool, const char* input, std::optional<std::string> id) {
    auto decision = client_run_on_runtime(client->on_can_use_tool(tool, Value(ordered_json::parse(input)), std::move(id)));
    // Errors become text with a prefix, so a table can hold decisions and failures in the same
    // column.
    if (!decision) return "error: " + decision.error().to_string();
    return utils::json::to_json(*decision);
  }
  // The fixed tool-use id has no effect on the result, as the client ignores that parameter. A
  // failed call is recorded as a test failure and gives an empty string.
  std::string hook(const std::string& callback_id, const char* input) {
    auto output = client_run_on_runtime(client->on_hook_callback(callback_id, Value(ordered_json::parse(input)), "t-1"));
    EXPECT_TRUE(output);
    return output ? output->get().dump() : std::string();
  }

  test::TempDir dir;
  utils::CancellationToken cancel;
  int read_end = -1;
  // Declared last and so destroyed first, while the directory and the token it was built with
  // still exist.
  std::shared_ptr<ClaudeAgentClient> client;
};

// Keys are listed in the same order as in the client's own answer, as the two texts must be equal
// character by character.
std::string hook_decision(const char* verdict, const std::string& reason) {
  return ordered_json{{"hookSpecificOutput",
                       {{"hookEventName", "PreToolUse"}, {"permissionDecision", verdict},
                        {"permissionDecisionReason", reason}}}}
      .dump();
}

TEST(ClaudeHooks, TableOfEachConfiguration) {
  // The fragments are put together into the expected tables below, so a pattern is written once
  // however many rows use it.
  const std::string security = R"({"matcher":"^(Bash|Edit|Write|MultiEdit|NotebookEdit)$",)"
                               R"("hookCallbackIds":["SECURITY_CHECK_CALLBACK_ID"]})";
  const std::string plan = R"({"matcher":"^ExitPlanMode$","hookCallbackIds":["tool_approval"]},)"
                           R"({"matcher":"^(?!ExitPlanMode$).*","hookCallbackIds":["AUTO_APPROVE_CALLBACK_ID"]})";
  const std::string approvals = R"({"matcher":"^(?!(Glob|Grep|NotebookRead|Read|Task|TodoWrite)$).*",)"
                                R"("hookCallbackIds":["tool_approval"]})";
  const std::string stop = R"("Stop":[{"hookCallbackIds":["STOP_GIT_CHECK_CALLBACK_ID"]}])";
  // Rows worth noting: `plan` together with `approvals` gives the same table as `plan` alone,
  // `sdd` equals `plan`, and an empty configuration still has the security entry. Skipping
  // permissions leaves `{}`, or only the stop entry when the reminder is on.
  const struct {
    const char* config;
    bool reminder;
    std::string hooks;
  } cases[] = {
      {R"({"plan":true})", true, "{" + stop + R"(,"PreToolUse":[)" + security + "," + plan + "]}"},
      {R"({"approvals":true})", false, R"({"PreToolUse":[)" + security + "," + approvals + "]}"},
      {R"({"plan":true,"approvals":true})", false, R"({"PreToolUse":[)" + security + "," + plan + "]}"},
      {R"({"sdd":true})", false, R"({"PreToolUse":[)" + security + "," + plan + "]}"},
      {R"({})", false, R"({"PreToolUse":[)" + security + "]}"},
      {R"({"dangerously_skip_permissions":true})", false, "{}"},
      {R"({"dangerously_skip_permissions":true})", true, "{" + stop + "}"},
  };
  // The configuration's JSON is printed with a mismatch to show which row failed.
  for (const auto& c : cases)
    EXPECT_EQ(utils::json::from_json<ClaudeCode>(c.config)->get_hooks(c.reminder).get().dump(), c.hooks) << c.config;
}

TEST(ClaudeAgentClient, PermissionAnswersForEveryApprovalOutcome) {
  // Repeated here in full rather than taken from the client, so a change of wording there fails
  // this test.
  const std::string denied_text =
      "The user doesn't want to proceed with this tool use. The tool use was rejected (eg. if it was a file edit, "
      "the new_string was NOT written to the file). To tell you how to proceed, the user said: ";
  // The last two rows log nothing because the client returns the service's error before it reaches
  // the log. The denial without a reason still logs the key, with the value null.
  const struct {
    std::expected<ApprovalStatus, ExecutorApprovalError> outcome;
    std::string tool;
    std::string answer;
    std::string logged;  // the approval_response line, empty when none
  } cases[] = {
      {ApprovalStatus{ApprovalStatus::Kind::approved, {}}, "Bash",
       R"({"behavior":"allow","updatedInput":{"command":"ls"}})",
       R"({"type":"approval_response","call_id":"t-9","tool_name":"Bash","approval_status":{"status":"approved"}})"},
      {ApprovalStatus{ApprovalStatus::Kind::approved, {}}, "ExitPlanMode",
       R"({"behavior":"allow","updatedInput":{"command":"ls"},"updatedPermissions":[{"type":"setMode",)"
       R"("mode":"bypassPermissions","destination":"session"}]})",
       R"({"type":"approval_response","call_id":"t-9","tool_name":"ExitPlanMode","approval_status":{"status":"approved"}})"},
      {ApprovalStatus::denied("use make"), "Bash",
       ordered_json{{"behavior", "deny"}, {"message", denied_text + "use make"}, {"interrupt", false}}.dump(),
       R"({"type":"approval_response","call_id":"t-9","tool_name":"Bash","approval_status":{"status":"denied","reason":"use make"}})"},
      {ApprovalStatus::denied(std::nullopt), "Bash",
       ordered_json{{"behavior", "deny"}, {"message", denied_text}, {"interrupt", false}}.dump(),
       R"({"type":"approval_response","call_id":"t-9","tool_name":"Bash","approval_status":{"status":"denied","reason":null}})"},
      {ApprovalStatus{ApprovalStatus::Kind::timed_out, {}}, "Bash",
       R"({"behavior":"deny","message":"Approval request timed out","interrupt":true})",
       R"({"type":"approval_response","call_id":"t-9","tool_name":"Bash","approval_status":{"status":"timed_out"}})"},
      {ApprovalStatus{ApprovalStatus::Kind::pending, {}}, "Bash",
       R"x({"behavior":"deny","message":"Approval still pending (unexpected)","interrupt":false})x",
       R"({"type":"approval_response","call_id":"t-9","tool_name":"Bash","approval_status":{"status":"pending"}})"},
      {std::unexpected(ExecutorApprovalError::request_failed("registry gone")), "Bash",
       "error: executor approval request failed: registry gone", ""},
      {std::unexpected(ExecutorApprovalError::cancelled()), "Bash", "error: executor approval request cancelled", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // A new service and rig for each row: reading the log uses up the client, and `asked` has to
    // start empty.
    auto approvals = std::make_shared<ScriptedApprovals>(c.outcome);
    ClientRig rig(approvals);
    test::LogCapture log;
    EXPECT_EQ(rig.can_use_tool(c.tool, R"({"command":"ls"})", "t-9"), c.answer);
    // Each logged entry ends with a newline, which the table leaves out. The answer is fetched
    // first because `log()` drops the client.
    EXPECT_EQ(rig.log(), c.logged.empty() ? "" : c.logged + "\n");
    // Stops the test here when nobody was asked, since the next line reads the first element.
    ASSERT_EQ(approvals->asked.size(), 1u);
    EXPECT_EQ(approvals->asked[0].dump(), ordered_json({{"tool", c.tool}, {"input", {{"command", "ls"}}}, {"id", "t-9"}}).dump());
    // Only a failed request is reported as an error. The cancelled one, though also returned as an
    // error, must give a count of 0.
    EXPECT_EQ(log.count("Claude approval failed for tool=Bash call_id=t-9: executor approval request failed"),
              c.answer.ends_with("registry gone") ? 1 : 0);
  }
}

TEST(ClaudeAgentClient, RequestsThatCannotBeAskedAbout) {
  {  // No approval service: every tool is allowed unchanged, nothing is logged.
    ClientRig rig(nullptr);
    // The input comes back whole and in its original key order, including the nested array.
    EXPECT_EQ(rig.can_use_tool("Bash", R"({"command":"rm -rf x","b":[1]})", "t-1"),
              R"({"behavior":"allow","updatedInput":{"command":"rm -rf x","b":[1]}})");
    // Without a service the missing id does not matter, because automatic approval is checked
    // before the id.
    EXPECT_EQ(rig.can_use_tool("Bash", R"({})", std::nullopt), R"({"behavior":"allow","updatedInput":{}})");
    EXPECT_EQ(rig.log(), "");
  }
  {  // An approval service but no tool-use id: refused, nobody asked.
    auto approvals = std::make_shared<ScriptedApprovals>(ApprovalStatus{ApprovalStatus::Kind::approved, {}});
    ClientRig rig(approvals);
    test::LogCapture log;
    // The scripted service would have approved, so a denial shows that the client decided by
    // itself; the empty list of questions below confirms it.
    EXPECT_EQ(rig.can_use_tool("Write", R"({"file_path":"a"})", std::nullopt),
              R"({"behavior":"deny","message":"Approval could not be requested for tool 'Write': the request names )"
              R"(no tool use","interrupt":false})");
    EXPECT_TRUE(approvals->asked.empty());
    EXPECT_EQ(log.count("No tool_use_id available for tool 'Write', cannot request approval"), 1);
    EXPECT_EQ(rig.log(), "");
  }
}

TEST(ClaudeAgentClient, HookCallbacksWithAndWithoutApprovals) {
  auto approvals = std::make_shared<ScriptedApprovals>(ApprovalStatus{ApprovalStatus::Kind::approved, {}});
  // The same callbacks go to one client with an approval service and one without, to compare the
  // two columns of the table.
  ClientRig asked(approvals), automatic(nullptr);
  const struct {
    const char* id;
    std::string with_service, without;
  } cases[] = {
      {"tool_approval", hook_decision("ask", "Forwarding to canusetool service"), hook_decision("allow", "Auto-approved by SDK")},
      {"AUTO_APPROVE_CALLBACK_ID", hook_decision("allow", "Approved by SDK"), hook_decision("allow", "Auto-approved by SDK")},
      {"SOMETHING_ELSE", hook_decision("ask", "Forwarding to canusetool service"), hook_decision("allow", "Auto-approved by SDK")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asked.hook(c.id, "{}"), c.with_service) << c.id;
    EXPECT_EQ(automatic.hook(c.id, "{}"), c.without) << c.id;
  }
  // An "ask" from a hook only announces a question. The service is called later, by the permission
  // request, so the hooks alone must leave the list empty.
  EXPECT_TRUE(approvals->asked.empty());
}

TEST(ClaudeAgentClient, SecurityCheckOfHookInputs) {
  auto approvals = std::make_shared<ScriptedApprovals>(ApprovalStatus{ApprovalStatus::Kind::approved, {}});
  ClientRig asked(approvals);
  // Uses the first rig's directory, so the file in `inside` is within the working directory of
  // both clients. The first rig is declared earlier and so outlives this one.
  ClientRig automatic(nullptr, {}, "English", asked.dir.path());
  const std::string inside = (asked.dir / "a.txt").string();
  const std::string passed = hook_decision("allow", "Passed security policy check");
  // An empty `without` means that both clients answer alike. They differ where the policy wants
  // approval: with a service the answer is "ask", without one it is "deny", because nobody can be
  // asked.
  const struct {
    std::string input;
    std::string with_service;
    std::string without;  // empty: as with the service
  } cases[] = {
      {R"({"tool_name":"Bash","tool_input":{"command":"ls -la"}})", passed, ""},
      {R"({"tool_name":"Bash"})", passed, ""},
      {R"({"tool_name":"Bash","tool_input":{"command":"rm -rf /"}})", "dangerous", "dangerous"},
      {R"({"tool_name":"Write","tool_input":{"file_path":"/etc/zelqo-x"}})",
       hook_decision("ask", "Path '/etc/zelqo-x' is outside allowed directories"),
       hook_decision("deny", "Path '/etc/zelqo-x' is outside allowed directories")},
      {R"({"tool_name":"Write","tool_input":{"file_path":"notes/a.txt"}})", passed, ""},
      {ordered_json{{"tool_name", "Edit"}, {"tool_input", {{"file_path", inside}}}}.dump(), passed, ""},
      {R"({"tool_name":"Edit","tool_input":{"file_path":7,"path":"/etc/x"}})", passed, ""},
      {R"({"tool_name":"NotebookEdit","tool_input":{"notebook_path":"/etc/x.ipynb"}})",
       hook_decision("ask", "Path '/etc/x.ipynb' is outside allowed directories"),
       hook_decision("deny", "Path '/etc/x.ipynb' is outside allowed directories")},
      {R"({"tool_name":"Edit","tool_input":{"file_path":""}})", passed, ""},
      {R"({"tool_name":"Read","tool_input":{"file_path":"/etc/passwd"}})", passed, ""},
      {R"([1])", passed, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto with = asked.client->check_security_policy(Value(ordered_json::parse(c.input))).get().dump();
    const auto without = automatic.client->check_security_policy(Value(ordered_json::parse(c.input))).get().dump();
    // This word is a marker and not an expected text: for such a row only the decision is compared
    // and the wording of the reason is left open.
    if (c.with_service == "dangerous") {
      EXPECT_NE(with.find(R"("permissionDecision":"ask")"), std::string::npos) << with;
      EXPECT_NE(without.find(R"("permissionDecision":"deny")"), std::string::npos) << without;
      continue;
    }
    EXPECT_EQ(with, c.with_service);
    // For the `notes/a.txt` row this falls back to `with_service`; for the `/etc/zelqo-x` row it
    // takes the separate "deny" text.
    EXPECT_EQ(without, c.without.empty() ? c.with_service : c.without);
  }
}

TEST(ClaudeAgentClient, StopHookAsksForACommitOfUncommittedWork) {
  test::TempDir workspace;
  // The repository starts with one committed file, so the first check below sees a clean tree.
  test::GitRepo repo(workspace / "repo");
  repo.write("a.txt", "1");
  repo.commit_all("first");
  // The second name is a plain directory holding a file. It must add nothing to the reminder and
  // must not make the check fail.
  const RepoContext repos{workspace.path(), {"repo", "not-a-repo"}};
  std::filesystem::create_directories(workspace / "not-a-repo");
  // The temporary stream is flushed and closed at the end of this statement, so the file is
  // complete before the hook looks.
  std::ofstream(workspace / "not-a-repo" / "x") << "x";

  ClientRig english(nullptr, repos, "English");
  // A false flag does not shorten the check; the approval comes from the clean tree.
  EXPECT_EQ(english.hook("STOP_GIT_CHECK_CALLBACK_ID", R"({"stop_hook_active":false})"), R"({"decision":"approve"})");

  // One tracked file is changed and one new file is left untracked, to get both kinds of status
  // line.
  repo.write("a.txt", "2");
  repo.write("new.txt", "n");
  const std::string changes = "\n" + (workspace / "repo").string() + ":\n M a.txt\n?? new.txt\n";
  EXPECT_EQ(english.hook("STOP_GIT_CHECK_CALLBACK_ID", "{}"),
            ordered_json({{"decision", "block"}, {"reason", "Commit your work.\n" + changes}}).dump());
  // A string is not a boolean, so the flag is ignored and the stop is blocked as before.
  EXPECT_EQ(english.hook("STOP_GIT_CHECK_CALLBACK_ID", R"({"stop_hook_active":"yes"})"),
            ordered_json({{"decision", "block"}, {"reason", "Commit your work.\n" + changes}}).dump());
  // The changes are still there; the flag alone lets the stop through, so a reminder is not
  // repeated without end.
  EXPECT_EQ(english.hook("STOP_GIT_CHECK_CALLBACK_ID", R"({"stop_hook_active":true})"), R"({"decision":"approve"})");

  // Another language puts a preference block in front of the same reminder. Only the beginning and
  // the end are compared, which leaves the rest of that block free to change.
  ClientRig korean(nullptr, repos, "Korean");
  const auto reason = ordered_json::parse(korean.hook("STOP_GIT_CHECK_CALLBACK_ID", "{}"))["reason"].get<std::string>();
  EXPECT_TRUE(reason.starts_with("[Language Preference]\n한국어로")) << reason;
  EXPECT_TRUE(reason.ends_with("\n\nCommit your work.\n" + changes)) << reason;

  // The same workspace with no repository named: the changes in it are not looked for, so the stop
  // is approved.
  ClientRig no_repos(nullptr, RepoContext{workspace.path(), {}}, "English");
  EXPECT_EQ(no_repos.hook("STOP_GIT_CHECK_CALLBACK_ID", "{}"), R"({"decision":"approve"})");
}

}  // namespace
}  // namespace zq::executors::agents::claude_code
