/*
 * Runs the restoration against small scripts posing as the login shell, and checks the process
 * environment and the log afterwards. The fixture pins the variables involved and puts them back
 * after each test, since the environment is shared by the whole process. The proxy bypass is
 * tested on its own, without a shell.
 */
#include "desktop/env_restore.h"

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "utils/process/env.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zq::desktop {
namespace {

using namespace std::chrono_literals;

// A stand-in login shell: a script that ignores "-l -c 'env -0'" and runs `body`.
std::string fake_login_shell(const test::TempDir& dir, const std::string& name, const std::string& body) {
  const auto path = dir / name;
  // The temporary stream is closed before the script is run; Linux refuses to execute a file still
  // open for writing.
  std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
  // New files are not executable by default.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  return path.string();
}

struct RestoreFixture : ::testing::Test {
  test::TempDir dir;
  // Already names both local addresses, so the bypass step returns early and changes nothing in
  // these tests.
  test::ScopedEnv no_proxy{"NO_PROXY", "localhost,127.0.0.1"};
  test::ScopedEnv a{"ZQ_T_A", nullptr}, b{"ZQ_T_B", nullptr}, kept{"ZQ_T_KEPT", "ours"}, pwd{"PWD", "/here"};
  test::LogCapture log;

  void restore(const std::string& shell, std::chrono::milliseconds limit = 3s) {
    // Proxy detection is off so that the machine's own settings cannot affect the result.
    restore_login_environment({.shell = shell, .limit = limit, .keep = {"ZQ_T_KEPT"}, .detect_proxy = false});
  }
};

TEST_F(RestoreFixture, TakesTheShellsEnvironmentExceptItsOwnAndKeptNames) {
  // The entries cover, in turn, a '=' within a value, a newline within a value, an empty name, no
  // '=' at all, a name never taken and a kept name.
  restore(fake_login_shell(dir, "sh1",
                           R"(printf 'ZQ_T_A=b=c\0ZQ_T_B=line1\nline2\0=novalue\0noequals\0PWD=/elsewhere\0ZQ_T_KEPT=theirs\0')"));
  EXPECT_EQ(utils::env::get("ZQ_T_A"), "b=c");
  EXPECT_EQ(utils::env::get("ZQ_T_B"), "line1\nline2");
  EXPECT_EQ(utils::env::get("PWD"), "/here");
  EXPECT_EQ(utils::env::get("ZQ_T_KEPT"), "ours") << "the start-up's exports win";
  EXPECT_EQ(log.count("Shell environment restored from"), 1);
}

TEST_F(RestoreFixture, ShellFailuresKeepTheEnvironment) {
  // Unset, so that the fallback has a gap to fill and can be observed.
  test::ScopedEnv shell_var("SHELL", nullptr);
  struct FailureCase {
    std::string body;
    std::chrono::milliseconds limit;
    std::string message;
  };
  // The first two scripts print a variable before failing, which shows that output from a failed
  // shell is dropped. The first sleeps for 4 s, far beyond its 300 ms limit.
  const FailureCase cases[] = {
      {"printf 'ZQ_T_A=late\\0'; sleep 4", 300ms, "timed out after 3s"},
      {"printf 'ZQ_T_A=x\\0'; exit 1", 3s, "Failed to get shell environment: exit code Some(1)"},
      {"kill -9 $$", 3s, "Failed to get shell environment: exit code None"}};
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    restore(fake_login_shell(dir, "failing", c.body), c.limit);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.body;
    EXPECT_EQ(log.count(c.message), 1) << c.body << "\n" << log.text();
    EXPECT_FALSE(utils::env::get("ZQ_T_A")) << c.body;
    EXPECT_TRUE(utils::env::get("SHELL")) << "the fallback names the shell";
    // Undoes the fallback, or the next case would find SHELL already set and prove nothing.
    utils::env::unset("SHELL");
  }
  restore((dir / "missing-shell").string());
  // Two exit-status messages from the cases plus this failed start make 3; the timeout message has
  // other words.
  EXPECT_EQ(log.count("Failed to"), 3);
}

TEST_F(RestoreFixture, LargeAndNonUtf8Output) {
  // Far above a pipe's 64 KiB: read while the shell runs, or it never ends.
  restore(fake_login_shell(dir, "big",
                           "printf 'ZQ_T_A='; head -c 300000 /dev/zero | tr '\\0' 'x'; printf '\\0ZQ_T_B=caf\\351\\0'"));
  // Nothing was lost or cut: all 300000 bytes arrived.
  EXPECT_EQ(utils::env::get("ZQ_T_A").value_or("").size(), 300000u);
  // The byte \351 (0xE9) alone is not valid UTF-8 and becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(utils::env::get("ZQ_T_B"), "caf\xEF\xBF\xBD");
}

TEST(NoProxyBypass, LocalAddressesAlwaysBypass) {
  // Pairs of the value before and after; the empty first one stands for an unset variable.
  const std::pair<const char*, const char*> cases[] = {
      {"", "localhost,127.0.0.1,::1"},
      {"LOCALHOST,127.0.0.1", "LOCALHOST,127.0.0.1"},
      {"localhost", "localhost,localhost,127.0.0.1,::1"},
      {"corp.internal", "corp.internal,localhost,127.0.0.1,::1"}};
  for (const auto& [before, after] : cases) {
    test::ScopedEnv upper("NO_PROXY", *before ? before : nullptr), lower("no_proxy", nullptr);
    ensure_local_no_proxy();
    EXPECT_EQ(utils::env::get("NO_PROXY"), after) << before;
    // A value that already suffices is left alone, and no_proxy is then not written either.
    if (std::string_view(before) != after) {
      EXPECT_EQ(utils::env::get("no_proxy"), after) << before;
    }
  }
}

}  // namespace
}  // namespace zq::desktop
