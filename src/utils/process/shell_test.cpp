#include "utils/process/shell.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <fstream>
#include <thread>

#include "tests/support/temp_dir.h"
#include "utils/async/runtime.h"
#include "utils/process/env.h"

namespace zq::utils {
namespace {
namespace fs = std::filesystem;

void write_script(const fs::path& p, const std::string& body) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
}

int count_lines(const fs::path& p) {
  std::ifstream in(p);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

TEST(UnixShell, CurrentShellFallsBackToBinSh) {
  test::TempDir dir;
  write_script(dir / "zsh", "");
  write_script(dir / "fish", "");
  write_script(dir / "zsh5", "");
  const std::tuple<const char*, UnixShell::Kind, fs::path> cases[] = {
      {nullptr, UnixShell::Kind::sh, "/bin/sh"},
      {"zsh", UnixShell::Kind::sh, "/bin/sh"},
      {"/nonexistent/zsh", UnixShell::Kind::sh, "/bin/sh"},
      {"", UnixShell::Kind::sh, "/bin/sh"},
  };
  for (const auto& [value, kind, path] : cases) {
    test::ScopedEnv shell("SHELL", value);
    EXPECT_EQ(UnixShell::current_shell(), (UnixShell{kind, path})) << (value ? value : "unset");
  }
  test::ScopedEnv shell("SHELL", (dir / "fish").c_str());
  EXPECT_EQ(UnixShell::current_shell().kind, UnixShell::Kind::other);
  EXPECT_EQ(UnixShell::from_path((dir / "zsh").string())->kind, UnixShell::Kind::zsh);
  EXPECT_EQ(UnixShell::from_path((dir / "zsh5").string())->kind, UnixShell::Kind::other);
  EXPECT_EQ(UnixShell::from_path(dir.path().string()), std::nullopt);
  EXPECT_EQ(get_shell_command(), std::make_pair((dir / "fish").string(), std::string("-c")));
}

TEST(UnixShell, EqualityComparesComponents) {
  EXPECT_EQ((UnixShell{UnixShell::Kind::zsh, "/bin//zsh"}), (UnixShell{UnixShell::Kind::zsh, "/bin/zsh/"}));
  EXPECT_NE((UnixShell{UnixShell::Kind::zsh, "/bin/zsh"}), (UnixShell{UnixShell::Kind::other, "/bin/zsh"}));
}

TEST(UnixShell, ProbeArgumentsSourceTheConfigFile) {
  test::TempDir home;
  test::ScopedEnv h("HOME", home.path().c_str());
  const UnixShell zsh{UnixShell::Kind::zsh, "/bin/zsh"};
  const std::string print = "printf '%s%s%s' 'M' \"$PATH\" 'M'";
  EXPECT_EQ(zsh.config_file(), std::nullopt);
  EXPECT_EQ(path_probe_args(zsh, "M"), (std::vector<std::string>{"-l", "-c", print}));
  EXPECT_EQ(path_probe_args(UnixShell{UnixShell::Kind::other, "/usr/bin/fish"}, "M"),
            (std::vector<std::string>{"-c", print}));

  std::ofstream(home / ".zshrc") << "";
  EXPECT_EQ(zsh.config_file(), home / ".zshrc");
  EXPECT_EQ(path_probe_args(zsh, "M")[2], "source " + (home / ".zshrc").string() + "; " + print);
  EXPECT_EQ((UnixShell{UnixShell::Kind::bash, "/bin/bash"}).config_file(), std::nullopt);
  EXPECT_EQ((UnixShell{UnixShell::Kind::sh, "/bin/sh"}).config_file(), std::nullopt);

  test::TempDir odd;
  const auto odd_home = odd / "it's here";
  fs::create_directories(odd_home);
  std::ofstream(odd_home / ".bashrc") << "";
  test::ScopedEnv h2("HOME", odd_home.c_str());
  EXPECT_EQ((UnixShell{UnixShell::Kind::bash, "/bin/bash"}).source_command(),
            "source '" + (odd / "it'\\''s here").string() + "/.bashrc'");
}

TEST(MergePaths, KeepsFirstOccurrenceAndDropsEmptyEntries) {
  EXPECT_EQ(merge_paths("/a:/b:", "/b/:/c"), "/a:/b:/c");
  EXPECT_EQ(merge_paths("", ""), "");
  EXPECT_EQ(merge_paths("::/x", "/x//"), "/x");
}

// A fake login shell that prints a banner (as start-up files do), adds its own
// directory of tools to PATH and records each run.
class LoginShell : public ::testing::Test {
 protected:
  LoginShell()
      : home_env_("HOME", home_.path().c_str()),
        path_env_("PATH", "/usr/bin:/bin"),
        shell_env_("SHELL", (dir_ / "shells/zsh").c_str()) {
    write_script(dir_ / "shells/zsh",
                 "echo run >> '" + runs().string() + "'\n"
                 "echo 'Welcome to the machine'\n"
                 "PATH='" + tools().string() + "':$PATH; export PATH\n"
                 "exec /bin/sh -c \"$3\"\n");
    write_script(tools() / "zq-only-in-login-shell", "");
  }
  fs::path runs() const { return dir_ / "runs.log"; }
  fs::path tools() const { return dir_ / "tools"; }

  test::TempDir dir_, home_;
  test::ScopedEnv home_env_, path_env_, shell_env_;
};

TEST_F(LoginShell, FreshPathLeavesStartupOutputOut) {
  auto fresh = block_on(get_fresh_path());
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->starts_with(tools().string() + ":")) << *fresh;
  EXPECT_EQ(fresh->find("Welcome"), std::string::npos) << *fresh;
  EXPECT_EQ(count_lines(runs()), 1);
}

TEST_F(LoginShell, ProgramFoundThroughTheLoginShellIsFoundDirectlyAfterwards) {
  auto first = block_on(resolve_executable_path("zq-only-in-login-shell"));
  EXPECT_EQ(first, tools() / "zq-only-in-login-shell");
  EXPECT_EQ(count_lines(runs()), 1);
  EXPECT_TRUE(env::get("PATH")->starts_with("/usr/bin:/bin:"));

  auto second = block_on(resolve_executable_path("zq-only-in-login-shell"));
  EXPECT_EQ(second, first);
  EXPECT_EQ(count_lines(runs()), 1);
}

TEST_F(LoginShell, MissingProgramRunsTheShellsEveryTime) {
  EXPECT_EQ(block_on(resolve_executable_path("zq-missing-everywhere")), std::nullopt);
  EXPECT_EQ(block_on(resolve_executable_path("zq-missing-everywhere")), std::nullopt);
  EXPECT_EQ(count_lines(runs()), 2);
}

TEST_F(LoginShell, BlankNamesAndAbsolutePathsNeedNoShell) {
  EXPECT_EQ(block_on(resolve_executable_path("")), std::nullopt);
  EXPECT_EQ(block_on(resolve_executable_path("   ")), std::nullopt);
  const auto plain = dir_ / "not-executable";
  std::ofstream(plain) << "x";
  EXPECT_EQ(block_on(resolve_executable_path(plain.string())), plain);
  EXPECT_EQ(block_on(resolve_executable_path("sh")), fs::path("/usr/bin/sh"));
  EXPECT_EQ(count_lines(runs()), 0);
  // Not trimmed: a leading space is part of the name.
  EXPECT_EQ(block_on(resolve_executable_path(" sh")), std::nullopt);
}

TEST(BlockOn, SameResultFromAnyKindOfCaller) {
  auto op = []() -> boost::asio::awaitable<int> { co_return 42; };
  EXPECT_EQ(block_on(op()), 42);

  int from_loop = 0;
  boost::asio::io_context single;
  boost::asio::co_spawn(
      single, [&]() -> boost::asio::awaitable<void> { from_loop = block_on(op()); co_return; },
      boost::asio::detached);
  single.run();
  EXPECT_EQ(from_loop, 42);

  int from_thread = 0;
  std::thread([&] { from_thread = block_on(op()); }).join();
  EXPECT_EQ(from_thread, 42);
}

}  // namespace
}  // namespace zq::utils
