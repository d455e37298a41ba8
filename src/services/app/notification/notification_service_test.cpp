/*
 * Drives the notification service from end to end with fake players, a test session bus and
 * temporary HOME and cache directories. The fake players are shell scripts on a private PATH that
 * write their arguments to files, which the tests read back with `runs` and compare. Log lines are
 * captured to check what is reported and how often. Because players and bus calls may finish after
 * `notify` returns, the tests poll for results instead of reading them at once.
 */
#include "services/app/notification/notification_service.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "services/app/notification/cache_files.h"
#include "services/app/notification/wsl_paths.h"
#include "tests/support/log_capture.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/fs/assets.h"
#include "utils/fs/embedded_assets.h"

namespace zq::services::notification {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened reads as empty text, so a missing file shows up as a failed
// comparison.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The argument lists of the recorded runs (one file per run, renamed into
// place once written whole), once `count` exist.
std::vector<std::vector<std::string>> runs(const fs::path& dir, std::size_t count) {
  std::vector<fs::path> files;
  // At most 500 rounds of 10 ms, about five seconds. After that whatever exists is returned, so a
  // player that never ran fails the test's comparison instead of hanging it.
  for (int i = 0; i < 500; ++i) {
    // The directory is listed afresh each round; without the clear, a record seen twice would
    // count as two runs.
    files.clear();
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename().string().starts_with("run.")) files.push_back(e.path());
    if (files.size() >= count) break;
    std::this_thread::sleep_for(10ms);
  }
  std::vector<std::vector<std::string>> out;
  for (const auto& f : files) {
    std::vector<std::string> args;
    std::istringstream in(slurp(f));
    // One line is one argument, so an argument holding a newline would come back as two.
    for (std::string line; std::getline(in, line);) args.push_back(line);
    out.push_back(std::move(args));
  }
  // Directory order is unspecified and the players run side by side, so the runs are sorted to
  // compare reliably. Expected lists must be written in that sorted order.
  std::ranges::sort(out);
  return out;
}

// Settings, a temporary cache directory, and a PATH holding only the fake
// players the test installs, which record their arguments.
class NotificationTest : public ::testing::Test {
 protected:
  // The record folder has to exist before `runs` is called, since listing a missing directory
  // throws.
  NotificationTest() { fs::create_directories(bin_ / "rec"); }

  // The script sets its own PATH because the test's PATH holds only `bin_`, where `mktemp` and
  // `mv` would not be found. It writes to a part file and renames it, for instance part.Ab12Cd to
  // run.Ab12Cd, so `runs` never reads a half-written record. `before_recording` may exit early,
  // and then that call leaves no record.
  void install(const std::string& name, const std::string& before_recording = "") {
    std::ofstream(bin_ / name) << "#!/bin/sh\nPATH=/usr/bin:/bin\n"
                               << before_recording << "f=$(mktemp '" << (bin_ / "rec").string()
                               << "/part.XXXXXX')\nprintf '%s\\n' \"$@\" > \"$f\"\n"
                               << "mv \"$f\" \"${f%/part.*}/run.${f##*.}\"\n";
    fs::permissions(bin_ / name, fs::perms::owner_all);
  }
  void switches(bool sound, bool push) {
    auto c = config::Config::defaults();
    c.notifications = {sound, push, config::SoundFile::COW_MOOING};
    settings_->replace(std::move(c));
  }
  // Takes ownership of the raw pointer. Service and platform are destroyed on return, so anything
  // a test waits for afterwards has to finish without them.
  void notify(DesktopPlatform* platform, const std::string& title, const std::string& message) {
    NotificationService service(settings_, std::unique_ptr<DesktopPlatform>(platform));
    utils::block_on(service.notify(title, message));
  }
  // The name belongs to the sound that `switches` selects; changing one means changing the other
  // and the asset in `sound_size`.
  fs::path sound_file() const { return utils::cache_dir() / "sound-cow-mooing.wav"; }
  std::size_t sound_size() const { return utils::SoundAssets::get("cow-mooing.wav")->size(); }

  // Declaration order matters: the environment guards take their paths from these directories, and
  // are destroyed before them.
  test::TempDir home_, cache_, bin_;
  test::ScopedEnv home_env_{"HOME", home_.path().c_str()}, cache_env_{"XDG_CACHE_HOME", cache_.path().c_str()},
      path_env_{"PATH", bin_.path().c_str()};
  std::shared_ptr<config::SharedConfig> settings_ = std::make_shared<config::SharedConfig>(config::Config::defaults());
};

// Two players are installed, yet one run is expected, with the cached file as its only argument.
TEST_F(NotificationTest, LinuxPlaysTheCachedSoundAndPostsToTheSessionBus) {
  test::SessionBus bus(true);
  install("paplay");
  install("aplay");
  switches(true, true);
  notify(linux_desktop(test::test_runtime().executor()).release(), "Task Complete: t", "✅ 't' done\nBranch: b");

  EXPECT_EQ(runs(bin_ / "rec", 1), (std::vector<std::vector<std::string>>{{sound_file().string()}}));
  EXPECT_EQ(fs::file_size(sound_file()), sound_size());
  const auto seen = bus.wait_for_notifications(1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0]["summary"], "Task Complete: t");
  EXPECT_EQ(seen[0]["body"], "✅ 't' done\nBranch: b");
  EXPECT_EQ(seen[0]["expire_timeout"], 10000);
  EXPECT_EQ(seen[0]["app_icon"], "");
  EXPECT_EQ(seen[0]["actions"], 0);
  // The expected application name is the test binary's own file name.
  EXPECT_EQ(seen[0]["app_name"], fs::read_symlink("/proc/self/exe").filename().string());
}

TEST_F(NotificationTest, WithoutANotificationServiceOnTheBusAWarningIsLogged) {
  test::LogCapture logs;
  test::SessionBus bus(false);
  switches(false, true);
  notify(linux_desktop(test::test_runtime().executor()).release(), "t", "m");
  // The warning may come after `notify` has returned, so it is awaited for up to about five
  // seconds.
  for (int i = 0; i < 500 && logs.count("Linux notification daemon not available: ") == 0; ++i)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(logs.count("Linux notification daemon not available: "), 1) << logs.text();
}

TEST_F(NotificationTest, SwitchedOffNothingRunsAndNoCacheFileIsMade) {
  test::SessionBus bus(true);
  install("paplay");
  switches(false, false);
  notify(linux_desktop(test::test_runtime().executor()).release(), "t", "m");
  // Something that should not happen cannot be polled for, so a fixed pause gives a stray player
  // time to leave its record.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(fs::is_empty(bin_ / "rec"));
  // No cache directory at all shows that the sound switch is tested before the file is prepared.
  EXPECT_FALSE(fs::exists(utils::cache_dir()));
  EXPECT_TRUE(bus.notifications().empty());
}

TEST_F(NotificationTest, AnEmptiedCacheFileIsWrittenAgainAndNoPlayerIsLoggedOnce) {
  test::LogCapture logs;
  fs::create_directories(utils::cache_dir());
  // The file exists but holds nothing, so a check for mere existence would accept it; the size
  // compared below shows that it was filled again.
  std::ofstream(sound_file()) << "";
  switches(true, false);
  auto* platform = linux_desktop(test::test_runtime().executor()).release();
  NotificationService service(settings_, std::unique_ptr<DesktopPlatform>(platform));
  utils::block_on(service.notify("t", "m"));
  EXPECT_EQ(fs::file_size(sound_file()), sound_size());
  // The second call goes through the same service, again with no player on PATH, and the message
  // must still be counted only once.
  utils::block_on(service.notify("t", "m"));
  EXPECT_EQ(logs.count("No sound player"), 1) << logs.text();
}

TEST_F(NotificationTest, InsideWslPowershellGetsWindowsPathsAndEachTextAsOneArgument) {
  // The fake answers the root query with spaces around the path, which the lookup has to trim, and
  // exits before recording. That leaves two records, the toast and the sound.
  install("powershell.exe",
          "if [ \"$1\" = -c ] && [ \"$2\" = \"(Get-Location).Path -replace '^.*::', ''\" ]; then\n"
          "  printf '  \\\\\\\\wsl.localhost\\\\Debian  \\n'; exit 0\nfi\n");
  switches(true, true);
  notify(wsl_desktop(test::test_runtime().executor(), std::make_shared<WslRootCache>()).release(),
         "Approval Needed: \"quoted\" title", "Tool 'Bash' requires approval");
  const std::string root = R"(\\wsl.localhost\Debian)";
  const auto script = utils::cache_dir() / "toast-notification.ps1";
  // "-NoProfile" sorts before "-c" because capital letters have lower byte values, so the toast
  // comes first whichever process finished first.
  EXPECT_EQ(runs(bin_ / "rec", 2),
            (std::vector<std::vector<std::string>>{
                {"-NoProfile", "-ExecutionPolicy", "Bypass", "-File", root + script.string(), "-Title",
                 "Approval Needed: \"quoted\" title", "-Message", "Tool 'Bash' requires approval"},
                {"-c", "(New-Object Media.SoundPlayer \"" + root + sound_file().string() + "\").PlaySync()"}}));
  EXPECT_EQ(slurp(script).size(), utils::ScriptAssets::get("toast-notification.ps1")->size());
}

TEST_F(NotificationTest, AFailedWslRootLookupIsNotRetriedAndPathsPassUnchanged) {
  test::LogCapture logs;
  // The byte \377 never occurs in valid UTF-8, so the lookup fails after a successful run. Each
  // lookup adds a line to a file, which lets the test count them.
  install("powershell.exe",
          "if [ \"$1\" = -c ] && [ \"$2\" = \"(Get-Location).Path -replace '^.*::', ''\" ]; then\n"
          "  echo lookup >> '" + (bin_ / "lookups").string() + "'; printf '\\377\\n'; exit 0\nfi\n");
  switches(true, false);
  auto root = std::make_shared<WslRootCache>();
  NotificationService service(settings_, wsl_desktop(test::test_runtime().executor(), root));
  utils::block_on(service.notify("t", "m"));
  utils::block_on(service.notify("t", "m"));
  const std::vector<std::string> play{"-c", "(New-Object Media.SoundPlayer \"" + sound_file().string() + "\").PlaySync()"};
  EXPECT_EQ(runs(bin_ / "rec", 2), (std::vector<std::vector<std::string>>{play, play}));
  EXPECT_EQ(slurp(bin_ / "lookups"), "lookup\n");
  EXPECT_EQ(logs.count("Failed to parse PowerShell pwd output as UTF-8: "), 1) << logs.text();
  // One parse error but two conversion errors: the second call finds the stored failure and does
  // not start PowerShell for the root again.
  EXPECT_EQ(logs.count("Failed to determine WSL root path for conversion: "), 2) << logs.text();
  // A relative path is returned before the root is asked for, so it succeeds even with a failed
  // lookup in the cache.
  EXPECT_EQ(wsl_to_windows_path(*root, "relative/file.wav"), "relative/file.wav");
}

// Filling the cache by hand keeps PowerShell out of this test. The second `set_once` must have no
// effect, and the root's closing backslash and the path's slash both stay in the result.
TEST(WslPaths, TheRootIsPutInFrontWhateverItEndsWith) {
  WslRootCache cache;
  cache.set_once(std::string(R"(C:\root\)"));
  cache.set_once(std::string("ignored"));
  EXPECT_EQ(wsl_to_windows_path(cache, "/home/u/x.wav"), std::string(R"(C:\root\/home/u/x.wav)"));
  EXPECT_EQ(wsl_to_windows_path(cache, ""), std::string());
}

}  // namespace
}  // namespace zq::services::notification
