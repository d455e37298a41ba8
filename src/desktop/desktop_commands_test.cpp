/*
 * Sends command calls through a fake window shell, as a page in the main window would, and checks
 * the replies and what the fake and the data directory show afterwards. The fixture builds an app
 * on a temporary data directory, with a fixed backend port and an updater whose answers are known.
 * Its `call` helper passes a command name and JSON arguments through the app's handlers. Refused
 * calls are proved by absence: no tray title and no settings lock file.
 */
#include "desktop/desktop_commands.h"

#include "desktop/desktop_app.h"
#include "desktop/shell/fake_window_shell.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

namespace zq::desktop {
namespace {

constexpr const char* kBackendPage = "http://127.0.0.1:19999/projects";

// Answers the manual check with a fixed result and restarts a fixed program.
class FixedUpdater final : public Updater {
 public:
  void schedule_update_checks(shell::WindowShell&, std::stop_token) override {}
  // The result `true` should reach the page as the JSON text "true".
  std::expected<bool, std::string> check_for_updates(shell::WindowShell&) override { return true; }
  // The fake records this path, which restarted() then gives back to the test.
  void restart_to_apply_update(shell::WindowShell& shell) override { shell.restart("/opt/zelqo/bin/zelqo-desktop"); }
};

// The members' order matters: `app` is declared last and so destroyed first, while the shell and
// the directory it was built on still exist.
struct CommandsFixture : ::testing::Test {
  test::TempDir data;
  shell::FakeWindowShell shell;
  std::unique_ptr<DesktopApp> app;

  void SetUp() override {
    // The settings must exist before the app is built, so that it starts in English. The temporary
    // stream closes at the end of the statement, so the text is on disk by then.
    std::ofstream(data / "config.json") << R"({"language":"EN"})";
    DesktopOptions options;
    options.data_dir = [this] { return data.path(); };
    // No server is started: the number only has to agree with the port in kBackendPage and the one
    // given to the bridge below.
    options.start_backend = [] { return std::uint16_t{19999}; };
    // Nothing has to answer on that port. An hour outlasts the tests, so the readiness limit is
    // not reached while they run.
    options.readiness.limit = std::chrono::hours(1);
    options.updater = std::make_shared<FixedUpdater>();
    app = std::make_unique<DesktopApp>(shell, std::move(options));
    shell.handlers = app->handlers();
    // Calls are accepted by the page's origin, so the bridge has to know the port before the first
    // call.
    shell.bridge().set_backend_port(19999);
    // A fatal failure here keeps the test body from running on a half-built shell; TearDown still
    // runs.
    ASSERT_TRUE(app->setup_shell());
  }
  // Ends the app's tasks while all fixture members are still alive.
  void TearDown() override { app->stop_tasks(); }

  // The value is the reply's JSON text, so a command without a result gives "null"; the error is
  // the plain error text.
  std::expected<std::string, std::string> call(const std::string& command, const std::string& args = "{}") {
    return shell.invoke("main", kBackendPage, command, args);
  }
};

TEST_F(CommandsFixture, BackendPortAndUnknownOrBadlyTypedCalls) {
  EXPECT_EQ(call("get_backend_port"), "19999");
  EXPECT_FALSE(call("get_backend_port ")) << "a trailing space names no command";
  // Each row breaks one rule: a missing member, a negative count, 4294967296 (one above the
  // largest 32-bit unsigned value), a number as text, a missing message, a stack or url of the
  // wrong type, and an array in place of an object.
  const char* bad[][2] = {{"update_tray_badge", R"({"inProgress":1})"},
                          {"update_tray_badge", R"({"inProgress":-1,"total":2})"},
                          {"update_tray_badge", R"({"inProgress":1,"total":4294967296})"},
                          {"update_tray_badge", R"({"inProgress":"1","total":2})"},
                          {"log_webview_error", R"({"level":"warn"})"},
                          {"log_webview_error", R"({"level":"warn","message":"m","stack":5})"},
                          {"set_remote_url", R"({"url":5})"},
                          {"set_remote_url", R"([1])"}};
  for (const auto& [command, args] : bad) EXPECT_FALSE(call(command, args)) << command << " " << args;
  EXPECT_FALSE(shell.tray_title()) << "no body ran";
  // The lock file would be the trace of a settings write, so its absence shows that the
  // set_remote_url rows were stopped before their command.
  EXPECT_FALSE(std::filesystem::exists(data / "config.json.lock"));
}

// The two counts are shown as given, even 9 of 2. A total of 0 removes the title and leaves the
// plain tooltip, whatever inProgress says.
TEST_F(CommandsFixture, TrayBadgeTitleAndTooltip) {
  struct BadgeCase {
    std::string args;
    std::optional<std::string> title;
    std::string tooltip;
  };
  const BadgeCase cases[] = {
      {R"({"inProgress":3,"total":7})", "3/7", "Zelqo - In Progress: 3 / Todo + In Progress: 7"},
      {R"({"inProgress":9,"total":2})", "9/2", "Zelqo - In Progress: 9 / Todo + In Progress: 2"},
      {R"({"inProgress":5,"total":0})", std::nullopt, "Zelqo"}};
  // The order counts: the last case follows "9/2", so an empty title there means the earlier one
  // was removed, not that none was ever set.
  for (const auto& c : cases) {
    ASSERT_EQ(call("update_tray_badge", c.args), "null") << c.args;
    EXPECT_EQ(shell.tray_title(), c.title) << c.args;
    EXPECT_EQ(shell.tray().tooltip, c.tooltip) << c.args;
  }
  // From here the fake refuses the title, and its text must come back unchanged as the command's
  // error.
  shell.fail["set_tray_title"] = "no indicator";
  EXPECT_EQ(call("update_tray_badge", R"({"inProgress":1,"total":1})"), std::unexpected(std::string("no indicator")));
}

// The language is read from the settings file at the command, not kept from the start. The badge
// tooltip then follows the language of the last successful menu update.
TEST_F(CommandsFixture, UpdateAppMenuRereadsTheLanguage) {
  std::ofstream(data / "config.json") << R"({"language":"KO"})";
  ASSERT_EQ(call("update_app_menu"), "null");
  EXPECT_EQ(shell.app_menu()[1].title, "파일");
  EXPECT_EQ(shell.tray().menu[1].text, "Zelqo 종료");
  ASSERT_EQ(call("update_tray_badge", R"({"inProgress":1,"total":2})"), "null");
  EXPECT_EQ(shell.tray().tooltip, "Zelqo - 진행 중: 1 / 할 일+진행 중: 2");

  std::ofstream(data / "config.json") << R"({"language":"JA"})";
  // The application menu is replaced before the tray menu, so a failure at the tray leaves the
  // first in Japanese while the remembered language is still Korean.
  shell.fail["set_tray_menu"] = "tray gone";
  EXPECT_EQ(call("update_app_menu"), std::unexpected(std::string("tray gone")));
  EXPECT_EQ(shell.app_menu()[1].title, "ファイル") << "the new application menu stays";
  EXPECT_EQ(*app->tray_state().menu_language.lock().value(), "KO") << "the language only changes when all went well";
}

// A lock whose holder is left by an exception refuses later users, because the state it guards may
// be half changed. Commands that need the tray then answer with an error instead of working on it.
TEST_F(CommandsFixture, PoisonedLocksRefuseMenuAndBadge) {
  try {
    // The guard needs a name: it has to live until the throw, so that unwinding is what releases
    // it.
    auto held = app->tray_state().tray_icon.lock();
    throw std::runtime_error("failed while holding the tray");
  } catch (const std::runtime_error&) {
  }
  for (const char* command : {"update_app_menu", "update_tray_badge"})
    EXPECT_EQ(call(command, R"({"inProgress":1,"total":1})"),
              std::unexpected(std::string("poisoned lock: another task failed inside")))
        << command;
  // The port is answered without the tray's lock, so it still works.
  EXPECT_EQ(call("get_backend_port"), "19999");
}

TEST_F(CommandsFixture, WebviewLogLevels) {
  test::LogCapture log;
  ASSERT_EQ(call("log_webview_error", R"({"level":"warn","message":"w"})"), "null");
  ASSERT_EQ(call("log_webview_error", R"({"level":"error","message":"e","stack":"at x"})"), "null");
  // An explicit null stack is accepted like a missing one, and "WARN" is not "warn", so the line
  // falls to the info level.
  ASSERT_EQ(call("log_webview_error", R"({"level":"WARN","message":"u","stack":null})"), "null");
  const auto lines = log.lines();
  // Fatal, because the checks below index three lines in the order of the calls.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_NE(lines[0].message.find("WebView warning message=w stack=(no stack)"), std::string::npos);
  EXPECT_EQ(lines[1].level, spdlog::level::err);
  EXPECT_NE(lines[1].message.find("stack=at x"), std::string::npos);
  EXPECT_EQ(lines[2].level, spdlog::level::info) << "the level compares exactly";
  EXPECT_NE(lines[2].message.find("WebView log"), std::string::npos);
}

TEST_F(CommandsFixture, RemoteUrlRoundTripAndTheUpdater) {
  EXPECT_EQ(call("set_remote_url", R"({"url":"https://shared.example"})"), "null");
  // The reply is JSON, so the address comes back in quotes.
  EXPECT_EQ(call("get_remote_url"), R"("https://shared.example")");
  EXPECT_EQ(call("check_for_updates"), "true");
  EXPECT_EQ(call("restart_to_apply_update"), "null");
  EXPECT_EQ(shell.restarted(), "/opt/zelqo/bin/zelqo-desktop");
}

TEST_F(CommandsFixture, OnlyTheMainWindowOnTheBackendsOriginReachesTheCommands) {
  // Each row differs from an accepted caller in one respect or more: scheme, host, port or, in the
  // last row, the window's label.
  const std::pair<const char*, const char*> refused[] = {{"main", "https://127.0.0.1:19999/"},
                                                         {"main", "http://192.168.1.5:19999/"},
                                                         {"main", "http://127.0.0.1:3000/"},
                                                         {"main", "http://evil.example/"},
                                                         {"main", "zelqo://localhost/index.html"},
                                                         {"splash", "http://127.0.0.1:19999/"}};
  for (const auto& [label, page] : refused) {
    // set_remote_url is used because it would leave a trace on disk if it ran.
    EXPECT_FALSE(shell.invoke(label, page, "set_remote_url", R"({"url":"http://attacker"})")) << label << page;
  }
  EXPECT_FALSE(std::filesystem::exists(data / "config.json.lock")) << "no body ran";
  EXPECT_EQ(shell.invoke("main", "http://localhost:19999/", "get_backend_port"), "19999");
}

}  // namespace
}  // namespace zq::desktop
