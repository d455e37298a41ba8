/*
 * Runs the command runner against the installed git and checks error classification and pathspec
 * building on plain values. Several runner tests define a shell alias through "-c alias.x=!...",
 * so that git itself runs a script whose output and exit code the test chooses. The fixture gives
 * each of its tests a new repository in a temporary directory. The broken-git case runs in a child
 * process, because the located path is cached for the life of a process.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "git/cli/git_cli.h"
#include "tests/support/git_repo.h"
#include "tests/support/temp_dir.h"

namespace zq::git {
namespace {

using CliKind = GitCliError::Kind;

class GitRunner : public ::testing::Test {
 protected:
  // Declared before repo, which lives inside it: members are built in this order and destroyed in
  // reverse.
  test::TempDir tmp;
  test::GitRepo repo{tmp / "repo"};
  GitCli cli;
};

TEST_F(GitRunner, FailureMessagesComposeBothTrimmedStreams) {
  // With --quiet an unknown name fails without a word, which reaches the message for two empty
  // streams.
  auto none = cli.git(repo.path(), {"rev-parse", "--verify", "--quiet", "nope"});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), GitCliError::command_failed("Command failed with no output"));
  EXPECT_EQ(none.error().to_string(), "git command failed: Command failed with no output");

  auto both = cli.git(repo.path(), {"-c", "alias.both=!echo '  out  '; echo err >&2; exit 3", "both"});
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message, "--- stderr\nerr\n--- stdout\nout");

  auto err_only = cli.git(repo.path(), {"-c", "alias.e=!echo oops >&2; exit 1", "e"});
  EXPECT_EQ(err_only.error().message, "--- stderr\noops");
}

TEST_F(GitRunner, OutputIsKeptUntrimmedAndDecodedLossily) {
  repo.commit_all("init");
  auto head = cli.git(repo.path(), {"rev-parse", "HEAD"});
  ASSERT_TRUE(head);
  EXPECT_EQ(*head, repo.head() + "\n");
  // The shell's printf turns \377 into the byte 0xFF, which is never valid UTF-8; it decodes to
  // U+FFFD, the bytes EF BF BD.
  auto bytes = cli.git(repo.path(), {"-c", "alias.b=!printf '\\377ok'", "b"});
  ASSERT_TRUE(bytes) << bytes.error().to_string();
  EXPECT_EQ(*bytes, "\xEF\xBF\xBDok");
}

TEST_F(GitRunner, ArgumentsEnvironmentAndInputReachGitUnchanged) {
  // printf repeats its format for each argument, so the bars show where each one ended: "a b"
  // stays whole and $HOME is not expanded.
  auto args = cli.git(repo.path(), {"-c", "alias.args=!printf '%s|'", "args", "a b", "-x", "q\"uote", "$HOME"});
  ASSERT_TRUE(args) << args.error().to_string();
  EXPECT_EQ(*args, "a b|-x|q\"uote|$HOME|");
  auto env = cli.git_with_env(repo.path(), {"-c", "alias.v=!printf %s \"$ZQ_PROBE\"", "v"}, {{"ZQ_PROBE", "set"}});
  EXPECT_EQ(env.value_or("?"), "set");
  // The expected value is the blob id of exactly "hello" and a newline; a lost or added byte would
  // change it.
  auto hashed = cli.git_with_env_and_input(repo.path(), {"hash-object", "--stdin"}, {}, "hello\n");
  EXPECT_EQ(hashed.value_or("?"), "ce013625030ba8dba906f756967f9e9ca394464a\n");
}

TEST(GitCliDeathTest, BrokenGitMakesEveryCallNotAvailable) {
  // A "git" first on PATH whose --version fails; the check runs once, in a fresh process.
  test::TempDir bin;
  // The temporary stream closes at the semicolon, so the script is complete before it is run.
  std::ofstream(bin / "git") << "#!/bin/sh\nexit 1\n";
  std::filesystem::permissions(bin / "git", std::filesystem::perms::owner_all);
  // The "threadsafe" style starts the test binary anew for the child, so a path cached by an
  // earlier test is not inherited.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::ScopedEnv path("PATH", bin.path().c_str());
  EXPECT_EXIT(
      {
        GitCli cli;
        auto a = cli.git("/", {"--version"});
        auto b = cli.has_staged_changes("/");
        bool ok = !a && a.error().kind == CliKind::NotAvailable && !b && b.error().kind == CliKind::NotAvailable &&
                  a.error().to_string() == "git executable not found or not runnable";
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

// The message with both markers must count as an authentication failure, and in capitals too.
// Classification changes the kind and leaves the message as it was.
TEST(ClassifyCliError, AuthenticationBeforeRejection) {
  struct Case {
    const char* message;
    CliKind kind;
  } cases[] = {
      {"fatal: Authentication failed for 'https://h/'", CliKind::AuthFailed},
      {"could not read Username for 'https://h': terminal prompts disabled", CliKind::AuthFailed},
      {"! [rejected] main -> main (fetch first)", CliKind::PushRejected},
      {"Updates were rejected because the tip of your current branch is behind", CliKind::PushRejected},
      {"AUTHENTICATION FAILED and non-fast-forward", CliKind::AuthFailed},
      {"Could not resolve host: example.invalid", CliKind::CommandFailed},
  };
  for (const auto& c : cases) {
    GitCliError e = classify_cli_error(GitCliError::command_failed(c.message));
    EXPECT_EQ(e.kind, c.kind) << c.message;
    EXPECT_EQ(e.message, c.message);
  }
  EXPECT_EQ(classify_cli_error(GitCliError::not_available()).kind, CliKind::NotAvailable);
}

TEST(Pathspecs, DefaultExcludesThenNonBlankExtras) {
  std::vector<std::string> defaults{":(glob,exclude)**/node_modules/**", ":(glob,exclude)**/.idea/**"};
  EXPECT_EQ(get_default_pathspec_excludes(), defaults);
  auto collected = collect_pathspecs(std::vector<std::string>{"   ", " src", "docs"});
  EXPECT_EQ(collected, (std::vector<std::string>{defaults[0], defaults[1], " src", "docs"}));
  EXPECT_EQ(apply_pathspec_filter({"add", "-A"}, std::nullopt),
            (GitArgs{"add", "-A", "--", defaults[0], defaults[1]}));
}

}  // namespace
}  // namespace zq::git
