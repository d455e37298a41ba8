/*
 * Drives the agent and GitHub CLI set-up routes over HTTP and checks the reply, the stored chain
 * of actions, the arguments the fake programs recorded and the analytics event. The fixture builds
 * the fake tools, the user's shell and the profiles; a test arranges these first, then makes an
 * attempt and posts to the route. Scripts run in the background after the reply, so tests that
 * look at their after-effects wait for the runs to end. Refusals are checked together with the
 * absence of new runs or sessions.
 */
#include "server/routes/task_attempts/script_routes_fixture.h"

#include "server/routes/task_attempts/setup_actions.h"
#include "utils/process/shell_words.h"

#include <gtest/gtest.h>

namespace zq::server::routes::testing {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The text expected with a 500 reply: the cause, such as a bad profile or installer address,
// doesn't reach the client.
constexpr std::string_view kInternal = "An internal error occurred. Please try again.";
constexpr std::string_view kInstaller = "https://installer.example/cursor";

// Set-up scripts run for real against fake npx, curl, cursor-agent, brew and
// gh: nothing reaches the network. The user's shell is a link named zsh or
// bash to the system's bash.
class AgentSetupRoutes : public ScriptRoutesTest {
 protected:
  // The installer setting is written before the router is built from the state; a test that
  // changes the setting later builds the router again.
  AgentSetupRoutes() {
    for (const auto* name : {"zsh", "bash"}) fs::create_symlink("/bin/bash", shells_.path() / name);
    state_->setup.cursor_installer = std::string(kInstaller);
    server_.emplace(router(*state_));
  }
  // Sets SHELL to one of the links. The link's name matters, not its target: the tests expect
  // "bash" to lead to ~/.bashrc and "zsh" to ~/.zshrc.
  void user_shell(const std::string& name) { shell_.emplace("SHELL", (shells_.path() / name).c_str()); }

  test::HttpReply agent_setup(const utils::Uuid& ws, const std::string& executor,
                              std::optional<std::string> variant = std::nullopt) {
    Json profile{{"executor", executor}};
    if (variant) profile["variant"] = *variant;
    return send("POST", attempt_path(ws, "/run-agent-setup"), {{"executor_profile_id", profile}});
  }
  // Replaces only the CODEX entry, so the profile that made_attempt may rely on stays in the file.
  // The handler reads cached profiles, hence the reload after writing.
  void codex_profiles(const Json& variants) {
    auto file = test_deployment_.data_dir() / "profiles.json";
    auto profiles = Json::parse(std::ifstream(file));
    profiles["executors"]["CODEX"] = variants;
    std::ofstream(file) << profiles.dump();
    executors::ExecutorConfigs::reload();
  }
  // curl prints an installer that copies a recording cursor-agent into ~/.local/bin.
  void fake_cursor_download() {
    // Kept in the stash rather than among the tools, so the script's "command -v cursor-agent"
    // finds nothing until the installer has copied it.
    executable(stash_.path() / "cursor-agent", records_as("cursor-agent"));
    std::ofstream(stash_.path() / "installer")
        << "mkdir -p \"$HOME/.local/bin\"\ncp '" << (stash_.path() / "cursor-agent").string()
        << "' \"$HOME/.local/bin/cursor-agent\"\n";
    // The fake records its arguments and then prints the installer, which the set-up script pipes
    // into bash as it would a real download.
    program("curl", records_as("curl") + "\ncat '" + (stash_.path() / "installer").string() + "'");
  }
  std::int64_t setup_runs(const utils::Uuid& ws) {
    return count(
        "SELECT count(*) FROM execution_processes p JOIN sessions s ON s.id = p.session_id"
        " WHERE s.workspace_id = ? AND p.run_reason = 'setupscript'",
        ws);
  }
  // Reads a single text, so it suits a workspace with one session; a null executor shows as
  // "none".
  std::string session_executor(const utils::Uuid& ws) {
    return text("SELECT coalesce(executor, 'none') FROM sessions WHERE workspace_id = ?", ws);
  }
  // The expected "typ" part of one action. What follows it in the chain is under "next_action" and
  // is compared separately.
  static Json tool_script(const std::string& script) {
    return {{"type", "ScriptRequest"}, {"script", script}, {"language", "Bash"}, {"context", "ToolInstallScript"},
            {"working_dir", nullptr}};
  }

  test::TempDir shells_, stash_;
  std::optional<test::ScopedEnv> shell_;
};

TEST_F(AgentSetupRoutes, CodexLoginRunsBeforeTheAgentsLastRequestRunsAgain) {
  program("npx", records_as("npx"));
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  // Taken before the set-up runs, because the appended request later starts another agent run of
  // its own.
  const auto agent_chain = action_of(first_process(ws, "codingagent"));

  EXPECT_EQ(data(agent_setup(ws, "CODEX")), Json::object());
  const auto login = first_process(ws, "setupscript");
  const auto chain = action_of(login);
  // The login script names npx by its full, shell-quoted path, so it doesn't depend on the PATH of
  // the shell that runs it.
  EXPECT_EQ(chain["typ"], tool_script(*utils::shell_quote((tools_.path() / "npx").string()) +
                                      " -y @openai/codex@0.98.0 login"));
  EXPECT_EQ(chain["next_action"], agent_chain) << "a copy of the whole stored chain";
  EXPECT_EQ(recorded("npx"), "-y\n@openai/codex@0.98.0\nlogin\n");
  EXPECT_TRUE(finished(login)) << "the login and the request it starts again end within the test";
  // Comparing dumped text with an ordered_json also fixes the order of the keys, which comparing
  // parsed objects would not.
  EXPECT_EQ(analytics_.only("agent_setup_script_executed").dump(),
            nlohmann::ordered_json({{"executor_profile_id", "CODEX"}, {"workspace_id", ws.to_string()}}).dump());
}

TEST_F(AgentSetupRoutes, CodexOverridesStayWordsOfTheirOwnAndBadOnesStartNothing) {
  // A program path with blanks, a quote and a command substitution.
  const fs::path odd = tools_.path() / "odd dir $(touch pwned) 'q'";
  fs::create_directories(odd);
  executable(odd / "codex cli", records_as("codex"));
  // The override is quoted because it is split into shell words. The second parameter carries its
  // own quotes: "--profile" and "\"two words\"" must arrive as two arguments, the latter as: two
  // words. BROKEN has a quote that is never closed.
  codex_profiles({{"ODD",
                   {{"CODEX",
                     {{"base_command_override", *utils::shell_quote((odd / "codex cli").string())},
                      {"additional_params", {"--profile", "\"two words\""}}}}}},
                  {"BROKEN", {{"CODEX", {{"additional_params", {"'unterminated"}}}}}}});
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  // Drops the attempt's session, so there is no earlier agent request to append and the route has
  // to make a session itself.
  forget_sessions(ws);

  EXPECT_EQ(data(agent_setup(ws, "CODEX", "ODD")), Json::object());
  EXPECT_EQ(recorded("codex"), "login\n--profile\ntwo words\n");
  const auto chain = action_of(first_process(ws, "setupscript"));
  EXPECT_TRUE(chain["next_action"].is_null()) << "no agent ran before: the login alone";
  EXPECT_EQ(session_executor(ws), "codex");
  // The check for "pwned" proves something only once the script has ended; before that the file
  // could still appear.
  ASSERT_TRUE(eventually([&] { return running(ws, "setupscript") == 0; }));
  EXPECT_FALSE(fs::exists(dir_of(ws) / "pwned"));

  // Two different refusals with one visible result: BROKEN fails while its command is built,
  // CLAUDE_CODE because it has no set-up helper.
  for (const auto& [executor, variant] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"CODEX", "BROKEN"}, {"CLAUDE_CODE", std::nullopt}}) {
    auto failed = agent_setup(ws, executor, variant);
    EXPECT_EQ(failed.status, 500u) << executor;
    EXPECT_EQ(refusal(failed), kInternal);
  }
  // The one run is the ODD login from above.
  EXPECT_EQ(setup_runs(ws), 1) << "nothing more started";
}

TEST_F(AgentSetupRoutes, AnUnreadableStoredAgentActionIsRefused) {
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  // Still well-formed JSON, but with an unknown type, so it is reading it as an action that fails.
  sql("UPDATE execution_processes SET executor_action = '{\"typ\":{\"type\":\"Nope\"}}' WHERE run_reason = "
      "'codingagent'");
  auto refused = agent_setup(ws, "CURSOR_AGENT");
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refusal(refused), "Executor action is not a valid ExecutorAction JSON object");
  EXPECT_EQ(setup_runs(ws), 0);
}

TEST_F(AgentSetupRoutes, CursorInstallsFromTheSettingThenLogsIn) {
  user_shell("zsh");  // and no ~/.zshrc
  fake_cursor_download();
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  forget_sessions(ws);

  // "CURSOR" selects the same agent as "CURSOR_AGENT", which other tests send.
  EXPECT_EQ(data(agent_setup(ws, "CURSOR")), Json::object());
  EXPECT_EQ(recorded("cursor-agent"), "login\n");
  // The script writes '=https' in quotes, and the shell removes them, so curl sees the bare word.
  EXPECT_EQ(recorded("curl"), "--proto\n=https\n--tlsv1.2\n-fsSL\n" + std::string(kInstaller) + "\n");
  const auto chain = action_of(first_process(ws, "setupscript"));
  EXPECT_EQ(chain["typ"], tool_script("#!/bin/bash\n"
                                      "set -e\n"
                                      "if ! command -v cursor-agent &> /dev/null; then\n"
                                      "    echo \"Installing Cursor CLI...\"\n"
                                      "    curl --proto '=https' --tlsv1.2 -fsSL " +
                                      std::string(kInstaller) +
                                      " | bash\n"
                                      "    echo \"Installation complete!\"\n"
                                      "else\n"
                                      "    echo \"Cursor CLI already installed\"\n"
                                      "fi"));
  // The install puts the program in ~/.local/bin, which the login's shell may not have on its
  // PATH, so this second script exports it first.
  EXPECT_EQ(chain["next_action"]["typ"],
            tool_script("#!/bin/bash\nset -e\nexport PATH=\"$HOME/.local/bin:$PATH\"\ncursor-agent login\n"));
  EXPECT_EQ(session_executor(ws), "cursor");
  // A missing configuration file is left missing; the set-up still succeeds without the PATH line.
  EXPECT_FALSE(fs::exists(home_.path() / ".zshrc"));
}

TEST_F(AgentSetupRoutes, OnlyAnHttpsInstallerIsFetched) {
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  for (const auto* address : {"http://installer.example/cursor", "https://", "https:///etc/passwd",
                              "file:///etc/passwd", "ftp://installer.example/x", ""}) {
    state_->setup.cursor_installer = address;
    server_.emplace(router(*state_));
    auto refused = agent_setup(ws, "CURSOR_AGENT");
    EXPECT_EQ(refused.status, 500u) << address;
    EXPECT_EQ(refusal(refused), kInternal);
  }
  EXPECT_EQ(setup_runs(ws), 0);
}

// A user whose shell has a configuration file gets the CLI installed and
// logged in, the PATH line in that file once however often the set-up runs.
TEST_F(AgentSetupRoutes, CursorSetUpWithAShellConfigurationFileAddsThePathLineOnce) {
  user_shell("bash");
  fake_cursor_download();
  const auto rc = home_.path() / ".bashrc";
  std::ofstream(rc) << "alias ll='ls -l'";  // no final newline
  // An unusual mode, so that a rewrite of the file that falls back to default permissions would
  // show below.
  fs::permissions(rc, fs::perms(0640));
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  forget_sessions(ws);
  // Counts completed runs only, so a failed install or login keeps the wait below from succeeding.
  const auto completed = [&] {
    return count("SELECT count(*) FROM execution_processes p JOIN sessions s ON s.id = p.session_id"
                 " WHERE s.workspace_id = ? AND p.run_reason = 'setupscript' AND p.status = 'completed'",
                 ws);
  };
  // Each set-up is the install and then the login, the second started as the first ends.
  for (int run = 1; run <= 2; ++run) {
    EXPECT_EQ(data(agent_setup(ws, "CURSOR")), Json::object());
    // The install and the login are separate runs: 2 completed after the first set-up, 4 after the
    // second. Waiting here also keeps the two set-ups from overlapping.
    ASSERT_TRUE(eventually([&] { return completed() == 2 * run && running(ws, "setupscript") == 0; }));
  }
  // The record holds the last call: the second set-up logged in too, as its count shows.
  EXPECT_EQ(recorded("cursor-agent"), "login\n");
  std::stringstream content;
  content << std::ifstream(rc).rdbuf();
  // A newline was put after the unfinished alias line, or the export would have joined it. Two
  // set-ups left one export line.
  EXPECT_EQ(content.str(), "alias ll='ls -l'\nexport PATH=\"$HOME/.local/bin:$PATH\"\n");
  EXPECT_EQ(fs::status(rc).permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::exists(home_.path() / ".local/bin/cursor-agent"));
  // The gate judged scripts that write nothing outside the workspace.
  const auto chain = action_of(first_process(ws, "setupscript"));
  // The route itself adds the PATH line, so the stored script has no mention of the file.
  EXPECT_EQ(chain["typ"]["script"].get<std::string>().find(".bashrc"), std::string::npos);
}

TEST_F(AgentSetupRoutes, GhSetupWithoutHomebrewStartsNothing) {
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  forget_sessions(ws);
  auto refused = send("POST", attempt_path(ws, "/gh-cli-setup"));
  // The refusal is an ordinary 200 reply with success false; the client tells the cause from
  // error_data.
  EXPECT_EQ(refused.status, 200u);
  EXPECT_EQ(refused.body, R"({"success":false,"data":null,"error_data":"BrewMissing","message":null})");
  // The set-up is built before a session is looked for, so a refusal doesn't leave an empty
  // session behind.
  EXPECT_EQ(count("SELECT count(*) FROM sessions WHERE workspace_id = ?", ws), 0);
}

TEST_F(AgentSetupRoutes, GhSetupInstallsWithHomebrewThenLogsIn) {
  // Records GH_PROMPT_DISABLED before the arguments, which is why the expected record starts with
  // "1".
  executable(stash_.path() / "gh", "printf '%s\\n' \"$GH_PROMPT_DISABLED\" \"$@\" > '" +
                                       (record_.path() / "gh").string() + "'");
  // The fake install copies gh among the tools, so gh turns up only between the install and the
  // login, as with a real one.
  program("brew", records_as("brew") + "\ncp '" + (stash_.path() / "gh").string() + "' '" +
                      (tools_.path() / "gh").string() + "'");
  auto api = source("api");
  const auto ws = made_attempt({api.id});
  forget_sessions(ws);

  auto process = data(send("POST", attempt_path(ws, "/gh-cli-setup")));
  EXPECT_EQ(process["run_reason"], "setupscript");
  EXPECT_EQ(recorded("brew"), "install\ngh\n");
  EXPECT_EQ(recorded("gh"), "1\nauth\nlogin\n--web\n--git-protocol\nhttps\n--skip-ssh-key\n");
  const auto chain = action_of(process["id"]);
  EXPECT_EQ(chain["typ"], tool_script("#!/bin/bash\n"
                                      "set -e\n"
                                      "if ! command -v gh &> /dev/null; then\n"
                                      "    echo \"Installing GitHub CLI...\"\n"
                                      "    brew install gh\n"
                                      "    echo \"Installation complete!\"\n"
                                      "else\n"
                                      "    echo \"GitHub CLI already installed\"\n"
                                      "fi"));
  EXPECT_EQ(chain["next_action"]["typ"],
            tool_script("#!/bin/bash\nset -e\nexport GH_PROMPT_DISABLED=1\n"
                        "gh auth login --web --git-protocol https --skip-ssh-key\n"));
  // The chain ends with the login: unlike the agent set-up, this route appends no earlier agent
  // request.
  EXPECT_TRUE(chain["next_action"]["next_action"].is_null());
  EXPECT_EQ(session_executor(ws), "gh-cli");
  EXPECT_EQ(analytics_.only("gh_cli_setup_executed").dump(),
            nlohmann::ordered_json({{"workspace_id", ws.to_string()}}).dump());
}

}  // namespace
}  // namespace zq::server::routes::testing
