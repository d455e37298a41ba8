// The real zelqo-desktop on a virtual display: splash, the main window showing
// the web UI's board from the real backend, close hides, and quitting from the
// menu or SIGTERM each end it with 0. The test binary runs itself again under
// `xvfb-run -a dbus-run-session` for the scenario; waits are generous and only
// bound what is expected to happen.
#include "tests/support/temp_dir.h"
#include "utils/fs/fd_io.h"
#include "utils/process/env.h"
#include "utils/process/process.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;

// Set for the inner run only. It decides which of the tests below does its work and which skips,
// so the binary does not start itself without end.
constexpr const char* kInnerVariable = "ZQ_GUI_SCENARIO";

std::optional<std::string> program(std::string_view name) {
  auto found = utils::find_executable(name, utils::env::get("PATH").value_or("/usr/bin:/bin"));
  if (!found) return std::nullopt;
  return found->string();
}

// Falls back to the current directory when the variable for the build tree is not set.
std::filesystem::path desktop_binary() {
  return std::filesystem::path(utils::env::get("ZQ_TEST_BIN_DIR").value_or(".")) / "src/desktop/zelqo-desktop";
}

// One run of the application with its standard output collected.
class DesktopRun {
 public:
  explicit DesktopRun(const test::TempDir& home) {
    utils::SpawnOptions o;
    o.argv = {desktop_binary().string()};
    o.stdin_mode = utils::StdioMode::null;
    o.stdout_mode = utils::StdioMode::pipe;
    o.stderr_mode = utils::StdioMode::inherit;
    // Values from the developer's or CI's environment must not change the port or the log output
    // the tests wait for.
    o.env_unset = {"PORT", "ZQ_LOG"};
    // All of the application's directories lie under `home`, so a second run on the same one finds
    // what the first left.
    o.env_set = {{"HOME", home.path().string()},
                 {"XDG_DATA_HOME", (home / "share").string()},
                 {"XDG_CONFIG_HOME", (home / "config").string()},
                 {"XDG_CACHE_HOME", (home / "cache").string()},
                 {"ZQ_DATA_DIR", (home / "data").string()},
                 {"XDG_RUNTIME_DIR", home.path().string()},
                 {"ZELQO_WORKTREE_ID", "gui-test-" + std::to_string(::getpid())},
                 {"SHELL", "/bin/sh"},
                 {"GDK_BACKEND", "x11"},
                 {"NO_AT_BRIDGE", "1"},
                 // Software rendering, and WebKit's sandbox off: CI runs as root without user namespaces.
                 {"LIBGL_ALWAYS_SOFTWARE", "1"},
                 {"WEBKIT_DISABLE_COMPOSITING_MODE", "1"},
                 {"WEBKIT_DISABLE_DMABUF_RENDERER", "1"},
                 {"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1"},
                 // GTK and WebKit keep caches for the process's life.
                 {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}};
    auto child = utils::spawn(o);
    if (!child) throw std::runtime_error("cannot start zelqo-desktop: " + child.error().message());
    child_.emplace(std::move(*child));
    // From here the descriptor belongs to the reader thread, which closes it at the end.
    const int fd = child_->take_stdout();
    // Reads all the time, not only when a test looks: a full pipe would block the application.
    reader_ = std::thread([this, fd] {
      char buffer[4096];
      for (;;) {
        const auto n = ::read(fd, buffer, sizeof buffer);
        // A signal may interrupt the read without ending the stream. Zero means that every writer
        // has closed the pipe.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        // Taken only to append, not during the blocking read, so output() does not have to wait
        // for new text.
        std::lock_guard lock(mu_);
        out_.append(buffer, static_cast<std::size_t>(n));
      }
      ::close(fd);
    });
  }
  ~DesktopRun() {
    // The kill comes before the join: the reader ends only at end of file, which a running
    // application would hold off.
    if (child_ && child_->pid()) {
      ::kill(*child_->pid(), SIGKILL);
      child_->wait();
    }
    if (reader_.joinable()) reader_.join();
  }

  // Returns a copy, since the reader may append as soon as the lock is released.
  std::string output() {
    std::lock_guard lock(mu_);
    return out_;
  }
  // Polls the whole output collected so far, so a line printed before the call counts too.
  bool wait_for_line(std::string_view text, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (output().find(text) != std::string::npos) return true;
      // Once the application has ended no new line will be printed, so one last look decides
      // instead of waiting out the limit.
      if (child_->try_wait()) return output().find(text) != std::string::npos;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Only valid while the child still has a process id.
  pid_t pid() const { return *child_->pid(); }
  // The exit status once it ended within `limit`.
  std::optional<utils::ExitStatus> wait_exit(std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (auto status = child_->try_wait()) {
        // After the join the output is complete, so a test may search it for the last lines. The
        // destructor then finds nothing left to join.
        reader_.join();
        return status;
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

 private:
  std::optional<utils::Child> child_;
  std::thread reader_;
  std::mutex mu_;
  std::string out_;  // guarded by mu_
};

// A command run to completion; its standard output.
std::string run_tool(std::vector<std::string> argv) {
  utils::SpawnOptions o;
  o.argv = std::move(argv);
  auto r = utils::run_capture(o, {}, 20s);
  if (!r) return {};
  // The tool's exit status is ignored; a tool that could not be run gives an empty text.
  return r->out;
}

// Calls the action over D-Bus, as a menu entry would trigger it. The inner quotes make the name a
// GVariant string; the empty list and map mean no parameter and no platform data.
void activate(const std::string& action) {
  run_tool({"gdbus", "call", "--session", "--dest", "ai.tessaviro.zelqo", "--object-path", "/ai/tessaviro/zelqo",
            "--method", "org.gtk.Actions.Activate", "'" + action + "'", "[]", "{}"});
}

// Visible top-level windows titled "Zelqo".
bool main_window_visible() {
  // xdotool prints one id per match. The anchors demand the exact title, so windows whose titles
  // merely contain the word do not count.
  return !run_tool({"xdotool", "search", "--onlyvisible", "--name", "^Zelqo$"}).empty();
}

// Checks once more after the limit, so a condition that became true during the last sleep still
// counts.
bool gui_eventually(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(200ms);
  }
  return condition();
}

TEST(DesktopWindow, WithoutADisplayNamesHeadless) {
  utils::SpawnOptions o;
  o.argv = {desktop_binary().string()};
  // Both are removed, as GTK could use either X11 or Wayland.
  o.env_unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  auto r = utils::run_capture(o, {}, 60s);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->status.code, 2);
  EXPECT_NE(r->err.find("--headless"), std::string::npos) << r->err;
  // Standard output is empty because the refusal comes before anything is started and goes to
  // standard error.
  EXPECT_EQ(r->out, "") << "nothing started";
}

// The outer half: starts this same binary under a virtual display and a private session bus, and
// judges the inner run by its status and output.
TEST(DesktopWindow, RunsUnderAVirtualDisplay) {
  if (utils::env::get(kInnerVariable)) GTEST_SKIP() << "inside the scenario";
  for (const char* tool : {"xvfb-run", "dbus-run-session", "xdotool", "gdbus"})
    ASSERT_TRUE(program(tool)) << tool << " is missing: run ./scripts/setup.sh";
  utils::SpawnOptions o;
  // The link is resolved here, since /proc/self/exe would name another program once xvfb-run reads
  // it.
  o.argv = {"xvfb-run", "-a", "-s", "-screen 0 1600x1200x24", "dbus-run-session", "--",
            std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=DesktopWindowScenario.*"};
  o.env_set = {{kInnerVariable, "1"}};
  // Without these the inner run can only reach the display and bus made for it, not the user's
  // session.
  o.env_unset = {"DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"};
  auto r = utils::run_capture(o, {}, 600s);
  ASSERT_TRUE(r) << r.error().message();
  const auto all = r->out + r->err;
  // A machine where the virtual display cannot start says nothing about the application, so the
  // test skips instead of failing.
  if (!r->status.success() && (all.find("Xvfb failed to start") != std::string::npos ||
                               all.find("xvfb-run: error") != std::string::npos))
    GTEST_SKIP() << "Xvfb could not start here:\n" << all;
  ASSERT_FALSE(r->timed_out) << all;
  EXPECT_TRUE(r->status.success()) << all;
  // A skipped test also exits with 0; this line shows that the scenario really ran.
  EXPECT_NE(r->out.find("[  PASSED  ] 1 test"), std::string::npos) << all;
}

// The inner half, in two runs: the first is ended by the quit action, the second by SIGTERM.
TEST(DesktopWindowScenario, SplashMainWindowCloseQuitAndSigterm) {
  if (!utils::env::get(kInnerVariable)) GTEST_SKIP() << "run by DesktopWindow.RunsUnderAVirtualDisplay";
  // Declared outside both blocks, so the second run starts on a home that has been used.
  test::TempDir home;
  {
    // The block ends this run, through its destructor if need be, before the next one starts on
    // the same directories.
    DesktopRun app(home);
    ASSERT_TRUE(app.wait_for_line("Creating splash window...", 120s)) << app.output();
    ASSERT_TRUE(app.wait_for_line("Main window visible, splash closed", 180s)) << app.output();
    ASSERT_NE(app.output().find("Backend server spawned on port"), std::string::npos) << app.output();
    // The web UI says so once its first screen is up: the first run on a fresh home.
    ASSERT_TRUE(app.wait_for_line("web UI ready: first run shown", 120s)) << app.output();
    ASSERT_TRUE(gui_eventually(main_window_visible, 60s)) << app.output();

    activate("close_window");
    ASSERT_TRUE(gui_eventually([] { return !main_window_visible(); }, 60s)) << "close hides\n" << app.output();
    // Here no exit status is the good outcome: for 2 s the hidden application must stay alive.
    EXPECT_FALSE(app.wait_exit(2s)) << "closing does not end the application";
    activate("show");
    ASSERT_TRUE(gui_eventually(main_window_visible, 60s)) << "the tray's show brings it back";

    activate("quit");
    auto status = app.wait_exit(60s);
    ASSERT_TRUE(status) << app.output();
    EXPECT_EQ(status->code, 0) << app.output();
    // An exit with 0 is not enough: the log has to show that the server was stopped in order.
    EXPECT_NE(app.output().find("Backend server stopped"), std::string::npos) << app.output();
  }
  {
    DesktopRun app(home);
    ASSERT_TRUE(app.wait_for_line("Main window visible, splash closed", 180s)) << app.output();
    // The signal waits for a running server, so that there is one to stop and the closing line can
    // be expected.
    ASSERT_TRUE(app.wait_for_line("Backend server running", 60s)) << app.output();
    ::kill(app.pid(), SIGTERM);
    auto status = app.wait_exit(60s);
    ASSERT_TRUE(status) << app.output();
    EXPECT_EQ(status->code, 0) << app.output();
    EXPECT_NE(app.output().find("Backend server stopped"), std::string::npos) << app.output();
  }
}

}  // namespace
}  // namespace zq::desktop
