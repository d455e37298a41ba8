/*
 * Runs real programs through the process helpers and checks what a child starts with (environment,
 * directory, descriptors, signals, group), how its output is collected, and how its group is
 * ended. Tests that need only a result go through run_capture; those that need a live child use
 * spawn, then signal the child and wait for it so that no zombie remains. Where timing matters,
 * the child prints a line once it has reached a known state, and the test reads that line before
 * acting.
 */
#include "utils/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <list>
#include <thread>

#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_runtime.h"
#include "utils/process/env.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// Named by its absolute path, so starting the shell needs no PATH search.
SpawnOptions sh(std::string script) { return SpawnOptions{.argv = {"/bin/sh", "-c", std::move(script)}}; }

// A process counts as gone once it is reaped or a zombie nobody reaps.
bool process_alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return false;
  // The command name may itself hold spaces or ')', so the state letter is found two characters
  // after the last one: in "42 (a) b) S 1" that is 'S'.
  const char state = stat[stat.rfind(')') + 2];
  return state != 'Z' && state != 'X';
}

// Reads byte by byte so that nothing after the newline is taken from the pipe. Blocks until a line
// is there; at end of file or on an error it returns what it has so far.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}


TEST(Spawn, ChildEnvironmentIsSnapshotThenUnsetThenSet) {
  test::ScopedEnv keep("ZQ_KEEP", "kept");
  test::ScopedEnv drop("ZQ_DROP", "dropped");
  test::ScopedEnv over("ZQ_OVER", "parent");
  SpawnOptions o{.argv = {"env"}};
  o.env_unset = {"ZQ_DROP"};
  // x=y holds a '=' of its own: only the first one separates the name from the value.
  o.env_set = {{"ZQ_OVER", "child"}, {"ZQ_NEW", "x=y"}};
  auto r = run_capture(o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(r->out, HasSubstr("ZQ_KEEP=kept\n"));
  EXPECT_THAT(r->out, HasSubstr("ZQ_OVER=child\n"));
  EXPECT_THAT(r->out, HasSubstr("ZQ_NEW=x=y\n"));
  EXPECT_THAT(r->out, ::testing::Not(HasSubstr("ZQ_DROP")));
  EXPECT_THAT(r->out, ::testing::Not(HasSubstr("ZQ_OVER=parent")));
}

TEST(Spawn, BackendSecretsAreNeverInheritedButMayBeSetOnPurpose) {
  test::ScopedEnv token("GITHUB_CRASH_REPORT_TOKEN", "ghp_secret");
  test::ScopedEnv key("POSTHOG_API_KEY", "phc_secret");
  auto inherited = run_capture({.argv = {"env"}});
  ASSERT_TRUE(inherited) << inherited.error().message();
  // Both values end in _secret, so one search covers the two variables.
  EXPECT_THAT(inherited->out, ::testing::Not(HasSubstr("_secret")));

  auto chosen = run_capture({.argv = {"env"}, .env_set = {{"POSTHOG_API_KEY", "for-this-child"}}});
  ASSERT_TRUE(chosen) << chosen.error().message();
  EXPECT_THAT(chosen->out, HasSubstr("POSTHOG_API_KEY=for-this-child\n"));
  // Setting one of the names on purpose does not let the other through.
  EXPECT_THAT(chosen->out, ::testing::Not(HasSubstr("GITHUB_CRASH_REPORT_TOKEN")));
}

TEST(Spawn, CodeNotTheUsersOwnInheritsNoCredential) {
  // The name alone decides, in upper or lower case. The last three must pass: ZQ_KEYBOARD contains
  // KEY, but only as part of a longer word.
  const struct {
    const char* name;
    bool credential;
  } cases[] = {{"ANTHROPIC_API_KEY", true}, {"GITHUB_TOKEN", true},     {"AWS_SECRET_ACCESS_KEY", true},
               {"npm_config__authToken", true}, {"DB_PASSWORD", true}, {"OPENAI_APIKEY", true},
               {"SSH_PRIVATE_KEY", true},  {"GH_PAT", true},           {"SSH_AUTH_SOCK", false},
               {"ZQ_KEYBOARD", false},     {"LANG", false}};
  // A list builds each guard in place and never moves it, as a growing vector would have to.
  std::list<test::ScopedEnv> set;
  for (const auto& c : cases) set.emplace_back(c.name, "v4lue");
  SpawnOptions o{.argv = {"env"}, .env_set = {{"GITHUB_TOKEN", "given"}}};
  o.drop_credentials = true;
  auto r = run_capture(o);
  ASSERT_TRUE(r) << r.error().message();
  // The added newline lets the first variable be found like the others. With a newline on both
  // sides of the search text, a name cannot match the tail of a longer one.
  const std::string out = "\n" + r->out;
  for (const auto& c : cases) {
    EXPECT_EQ(env::is_credential_name(c.name), c.credential) << c.name;
    // GITHUB_TOKEN is in the output again, but as "given", so the search for its inherited value
    // fails as it does for the other credentials.
    EXPECT_EQ(out.find("\n" + std::string(c.name) + "=v4lue\n") != std::string::npos, !c.credential) << c.name;
  }
  EXPECT_THAT(r->out, HasSubstr("GITHUB_TOKEN=given\n")) << "set on purpose, it stays";
  EXPECT_THAT(r->out, HasSubstr("PATH=")) << "everything else is inherited";
  auto plain = run_capture({.argv = {"env"}});
  ASSERT_TRUE(plain);
  EXPECT_THAT(plain->out, HasSubstr("ANTHROPIC_API_KEY=v4lue\n")) << "agents still get the user's keys";
}

TEST(Spawn, RemovingAVariableAlsoDropsWhatWasSetForIt) {
  test::ScopedEnv inherited("ZQ_GONE", "parent");
  SpawnOptions o{.argv = {"env"}, .env_set = {{"ZQ_GONE", "set"}, {"ZQ_STAYS", "1"}}};
  // Has to take away both sources of the name: the entry in env_set and the value inherited from
  // the parent. An entry added afterwards, like ZQ_LATE, is kept.
  o.remove_env("ZQ_GONE");
  o.env_set.emplace_back("ZQ_LATE", "2");
  auto r = run_capture(o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_THAT(r->out, ::testing::Not(HasSubstr("ZQ_GONE")));
  EXPECT_THAT(r->out, HasSubstr("ZQ_STAYS=1\n"));
  EXPECT_THAT(r->out, HasSubstr("ZQ_LATE=2\n"));
}

TEST(Child, ReplacedStandardOutputIsTheOneReadAndTheOldIsClosed) {
  auto child = spawn(sh("echo from-child; sleep 5"));
  ASSERT_TRUE(child);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const int old = child->stdout_fd();
  child->replace_stdout(fds[0]);
  EXPECT_EQ(child->stdout_fd(), fds[0]);
  // The new pipe was opened before the old one was closed, so the old number cannot have been
  // handed out again and still look open.
  EXPECT_EQ(::fcntl(old, F_GETFD), -1) << "the child's own pipe is closed";
  ASSERT_EQ(::write(fds[1], "mine\n", 5), 5);
  // The child wrote "from-child" to its own pipe; reading "mine" shows that the replacement is the
  // one in use.
  EXPECT_EQ(read_line(child->stdout_fd()), "mine");
  ::close(fds[1]);
  ::kill(-*child->process_group(), SIGKILL);
  child->wait();
}

TEST(Spawn, OutputPipesGetTheRoomAskedForAndOthersTheDefault) {
  // Measured instead of written down, since the default depends on the system the test runs on.
  const int default_size = [] {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const int size = ::fcntl(fds[0], F_GETPIPE_SZ);
    ::close(fds[0]);
    ::close(fds[1]);
    return size;
  }();
  auto roomy = sh("true");
  // 262144 bytes is a power of two, so the kernel has no reason to round it up and the sizes can
  // be compared exactly.
  roomy.output_pipe_bytes = 256 * 1024;
  for (const auto& [options, out, err] : {std::tuple{sh("true"), default_size, default_size},
                                          std::tuple{roomy, 256 * 1024, 256 * 1024}}) {
    auto child = spawn(options);
    ASSERT_TRUE(child);
    // The child may have exited by now; the size can still be asked because our read end keeps the
    // pipe in existence.
    EXPECT_EQ(::fcntl(child->stdout_fd(), F_GETPIPE_SZ), out);
    EXPECT_EQ(::fcntl(child->stderr_fd(), F_GETPIPE_SZ), err);
    child->wait();
  }
}

TEST(Spawn, ClearedEnvironmentHoldsOnlyWhatIsSet) {
  SpawnOptions o{.argv = {"/usr/bin/env"}, .env_set = {{"ONLY", "1"}}, .clear_env = true};
  auto r = run_capture(o);
  ASSERT_TRUE(r) << r.error().message();
  // Compared as a whole: a single further variable in the child would fail the test.
  EXPECT_EQ(r->out, "ONLY=1\n");
}

TEST(Spawn, BareNameIsSearchedOnTheChildsPath) {
  test::TempDir dir;
  const auto tool = dir / "zq-fake-tool";
  std::ofstream(tool) << "#!/bin/sh\necho found\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  SpawnOptions o{.argv = {"zq-fake-tool"}};
  // Only the child's PATH names the temporary directory, so finding the tool shows that this list
  // is searched and not the test's own.
  o.env_set = {{"PATH", dir.path().string() + ":/usr/bin:/bin"}};
  auto r = run_capture(o);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->out, "found\n");

  o.env_set = {{"PATH", "/usr/bin:/bin"}};
  auto missing = spawn(o);
  ASSERT_FALSE(missing);
  // The failed search comes back as the error of spawn itself, not as a child that exits with a
  // failure code.
  EXPECT_EQ(missing.error(), std::errc::no_such_file_or_directory);
}

TEST(Spawn, RunsInTheGivenDirectory) {
  test::TempDir dir;
  auto o = sh("pwd");
  o.cwd = dir.path();
  auto r = run_capture(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, dir.path().string() + "\n");

  // A directory that cannot be entered fails the start; the program is not run somewhere else
  // instead.
  o.cwd = dir / "missing";
  EXPECT_FALSE(spawn(o));
}

TEST(Spawn, ReportsStartFailures) {
  // Default options hold no argv, so there is no program to start.
  EXPECT_EQ(spawn(SpawnOptions{}).error(), std::errc::invalid_argument);
  auto r = spawn(SpawnOptions{.argv = {"/nonexistent/program"}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), std::errc::no_such_file_or_directory);
}

TEST(Spawn, ChildLeadsItsOwnGroupUnlessAskedNot) {
  auto leader = spawn(sh("sleep 5"));
  ASSERT_TRUE(leader);
  const pid_t pid = *leader->pid();
  EXPECT_EQ(::getpgid(pid), pid);
  EXPECT_EQ(leader->process_group(), pid);
  ::kill(pid, SIGKILL);
  EXPECT_EQ(leader->wait().signal, SIGKILL);
  // Once the child is reaped its number may be given to another process, so the object no longer
  // offers it for signalling.
  EXPECT_EQ(leader->pid(), std::nullopt);

  auto o = sh("sleep 5");
  o.new_process_group = false;
  auto member = spawn(o);
  ASSERT_TRUE(member);
  // The child stays in the test's own group, so the cleanup below signals its pid alone; a signal
  // to the group would hit the test as well.
  EXPECT_EQ(::getpgid(*member->pid()), ::getpgrp());
  EXPECT_EQ(member->process_group(), std::nullopt);
  ::kill(*member->pid(), SIGKILL);
  member->wait();
}

TEST(Spawn, IgnoredSignalsOfTheParentAreNotInherited) {
  // An ignored signal stays ignored across exec, while a handled one goes back to its default.
  // Without a reset in spawn the sleep would live through the SIGINT and run to its end.
  struct sigaction ignore {}, old{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGINT, &ignore, &old);
  auto child = spawn(SpawnOptions{.argv = {"sleep", "5"}});
  ::sigaction(SIGINT, &old, nullptr);
  ASSERT_TRUE(child);
  ::kill(*child->pid(), SIGINT);
  EXPECT_EQ(child->wait().signal, SIGINT);
}

// A connection we close must end for its peer even while a child runs: the
// child holds nothing of ours beyond its standard streams, even descriptors
// opened without close-on-exec (as the network library opens its sockets).
TEST(Spawn, OnlyTheStandardStreamsReachTheChild) {
  // Plain pipe() sets no close-on-exec, so the write end would pass to the child unless spawn
  // keeps it back.
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  auto child = spawn(sh("sleep 5"));
  ASSERT_TRUE(child);
  ::close(fds[1]);
  pollfd p{fds[0], POLLIN, 0};
  // A hang-up is reported even though only POLLIN is asked for. The two seconds are shorter than
  // the child's sleep, so a write end held by the child shows as a timeout with result 0.
  EXPECT_EQ(::poll(&p, 1, 2000), 1) << "the child kept the write end open";
  char c;
  EXPECT_EQ(::read(fds[0], &c, 1), 0);
  ::close(fds[0]);
  ::kill(*child->pid(), SIGKILL);
  child->wait();
}

TEST(RunCapture, ExitStatusIsDecoded) {
  // One of code and signal is set, never both: the shell that sends SIGTERM to its own pid ends
  // with a signal and no exit code.
  struct Case {
    std::string script;
    std::optional<int> code, signal;
  } cases[] = {{"exit 0", 0, {}}, {"exit 3", 3, {}}, {"kill -TERM $$", {}, SIGTERM}};
  for (const auto& c : cases) {
    auto r = run_capture(sh(c.script));
    ASSERT_TRUE(r) << c.script;
    EXPECT_EQ(r->status.code, c.code) << c.script;
    EXPECT_EQ(r->status.signal, c.signal) << c.script;
    // An empty code is not equal to 0, so ending by a signal does not count as success.
    EXPECT_EQ(r->status.success(), c.code == 0) << c.script;
    EXPECT_FALSE(r->timed_out);
  }
}

// Both pipes far beyond the pipe buffer, and input larger than it too: a
// reader that drained one stream at a time would deadlock.
TEST(RunCapture, FeedsInputAndDrainsBothPipesTogether) {
  const std::string input(1 << 20, 'i');
  // The shell writes all 300000 bytes to stderr before cat reads any input. The input pipe
  // therefore fills first, and stderr has to be drained while the rest of the input waits.
  auto r = run_capture(sh("head -c 300000 /dev/zero | tr '\\0' e >&2; cat"), input);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out, input);
  EXPECT_EQ(r->err, std::string(300000, 'e'));
  EXPECT_TRUE(r->status.success());
}

TEST(RunCapture, InputRefusedByAnExitedChildIsNotFatal) {
  // A megabyte does not fit in the pipe, so part of it meets a closed read end. By default such a
  // write raises SIGPIPE, which would end the whole test program.
  auto r = run_capture(sh("exit 0"), std::string(1 << 20, 'x'));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->status.success());
}

// The grandchild keeps stdout open; only killing the whole group ends the run.
TEST(RunCapture, TimeoutKillsTheWholeGroup) {
  auto r = run_capture(sh("sleep 30 & echo $!; echo partial >&2; wait"), {}, 300ms);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->timed_out);
  EXPECT_EQ(r->status.signal, SIGKILL);
  EXPECT_EQ(r->err, "partial\n");
  // Its pid was printed before the timeout, so this also needs the output gathered until the kill
  // to be kept.
  const pid_t grandchild = static_cast<pid_t>(std::stol(r->out));
  // The grandchild is not ours to reap and may take a moment to vanish, so it is polled for up to
  // 100 times 10ms, about one second.
  for (int i = 0; i < 100 && process_alive(grandchild); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(process_alive(grandchild));
}

TEST(RunCapture, FinishedBeforeTimeoutIsNotTimedOut) {
  auto r = run_capture(sh("echo ok"), {}, 10s);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->timed_out);
  EXPECT_EQ(r->out, "ok\n");
}

TEST(FindExecutable, FollowsShellCommandSearch) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "a");
  std::filesystem::create_directories(dir / "b");
  std::ofstream(dir / "a/tool") << "plain file\n";
  std::ofstream(dir / "b/tool") << "#!/bin/sh\n";
  std::filesystem::permissions(dir / "b/tool", std::filesystem::perms::owner_all);
  std::filesystem::create_directories(dir / "c/tool");

  // In search order: a directory called tool, an empty entry (the current directory to a shell), a
  // file without execute permission, and the one that must be found.
  const auto list = (dir / "c").string() + "::" + (dir / "a").string() + ":" + (dir / "b").string();
  EXPECT_EQ(find_executable("tool", list), dir / "b/tool");
  // A name with a slash is taken as a path and the list is not used: it is found with an empty
  // list, and the file that cannot be run below is not replaced by a match from the list.
  EXPECT_EQ(find_executable((dir / "b/tool").string(), ""), dir / "b/tool");
  EXPECT_EQ(find_executable((dir / "a/tool").string(), list), std::nullopt);
  EXPECT_EQ(find_executable("", list), std::nullopt);
  EXPECT_EQ(find_executable("tool", ""), std::nullopt);
}

TEST(KillProcessGroup, LeaderStoppedBySigintAndSurvivingMemberKilled) {
  test::LogCapture log;
  // A background job of a non-interactive shell ignores SIGINT, so the
  // grandchild outlives its leader until the final kill.
  auto o = sh("sleep 30 & echo $!; wait");
  o.stdout_mode = StdioMode::pipe;
  auto child = spawn(o);
  ASSERT_TRUE(child);
  // Reading the pid also makes sure the background job exists before the group is signalled.
  const pid_t grandchild = static_cast<pid_t>(std::stol(read_line(child->stdout_fd())));
  ASSERT_TRUE(process_alive(grandchild));

  ASSERT_TRUE(kill_process_group(*child));
  // Only the SIGINT is logged this way; the kill that ends the grandchild adds no such line.
  EXPECT_EQ(log.count("Sending "), 1);
  EXPECT_EQ(log.count("Waiting 2s for process group"), 1);
  EXPECT_THAT(log.text(), HasSubstr(" exited after SIGINT"));
  EXPECT_EQ(child->pid(), std::nullopt);
  // The ladder has already reaped the leader, yet its status can still be asked for afterwards.
  EXPECT_EQ(child->try_wait()->signal, SIGINT);
  EXPECT_FALSE(process_alive(grandchild));
}

TEST(KillProcessGroup, LeaderIgnoringSigintAndSigtermGetsTheWholeLadder) {
  test::LogCapture log;
  auto child = spawn(sh("trap '' INT TERM; echo ready; while :; do sleep 1; done"));
  ASSERT_TRUE(child);
  // Printed after the trap is set. A signal sent earlier could end the shell at the first step and
  // cut the ladder short.
  ASSERT_EQ(read_line(child->stdout_fd()), "ready");

  // Shortened waits, as tests of the callers use them.
  ASSERT_TRUE(kill_process_group(*child, KillTiming{.grace = 100ms, .final_wait = 1000ms}));
  // SIGINT, SIGTERM and SIGKILL, with one wait of the grace time logged for each.
  EXPECT_EQ(log.count("Sending "), 3);
  EXPECT_EQ(log.count("Waiting 100ms for process group"), 3);
  EXPECT_THAT(log.text(), HasSubstr("Sending SIGTERM to process group"));
  EXPECT_THAT(log.text(), HasSubstr(" exited after SIGKILL"));
  EXPECT_EQ(child->try_wait()->signal, SIGKILL);
}

TEST(KillProcessGroup, ReapedLeaderSkipsTheLadder) {
  test::LogCapture log;
  auto child = spawn(sh("exit 0"));
  ASSERT_TRUE(child);
  // With the leader reaped and nobody else in the group there is nothing left to signal, and the
  // call still succeeds.
  child->wait();
  ASSERT_TRUE(kill_process_group(*child));
  EXPECT_EQ(log.count("Sending "), 0);
  EXPECT_EQ(log.count("Timed out"), 0);
}

// Its group is ours: signalling it would stop this process too.
TEST(KillProcessGroup, RefusesAChildThatSharesOurGroup) {
  auto o = sh("sleep 5");
  o.new_process_group = false;
  auto child = spawn(o);
  ASSERT_TRUE(child);
  EXPECT_EQ(kill_process_group(*child).error(), std::errc::invalid_argument);
  ::kill(*child->pid(), SIGKILL);
  child->wait();
}

TEST(KillProcessGroup, RefusesALeaderThatJoinedOurGroup) {
  if (!find_executable("python3", "/usr/bin:/bin")) GTEST_SKIP() << "python3 not installed";
  // This child starts as leader of its own group and then moves into ours. The object still
  // records a group from the start, so only a look at the actual group can tell, which gives a
  // different error from the child that never had one.
  auto child = spawn(SpawnOptions{.argv = {"python3", "-c",
                                           "import os,sys,time; os.setpgid(0, " + std::to_string(::getpgrp()) +
                                               "); print('moved', flush=True); time.sleep(30)"}});
  ASSERT_TRUE(child);
  ASSERT_EQ(read_line(child->stdout_fd()), "moved");
  EXPECT_EQ(kill_process_group(*child).error(), std::errc::operation_not_permitted);
  ::kill(*child->pid(), SIGKILL);
  child->wait();
}

TEST(SpawnDetached, ExitedProgramIsReapedAndARefusedStartIsReported) {
  test::TempDir dir;
  const auto pid_file = dir / "pid";
  auto started = spawn_detached(sh("echo $$ > '" + pid_file.string() + "'"), test::test_runtime().executor());
  ASSERT_TRUE(started) << started.error().message();
  pid_t pid = 0;
  // A file that is missing or still empty leaves pid at 0, and the loop tries again for up to 500
  // times 10ms, about five seconds.
  for (int i = 0; i < 500 && pid == 0; ++i) {
    std::ifstream(pid_file) >> pid;
    if (pid == 0) std::this_thread::sleep_for(10ms);
  }
  ASSERT_NE(pid, 0);
  // Reaped: no zombie is left behind under its id.
  const auto proc = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 500 && std::filesystem::exists(proc); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(std::filesystem::exists(proc));

  const auto plain = dir / "not-executable";
  // Created without execute permission, so exec refuses it. The caller gets that error directly
  // from the call, not later through the executor.
  std::ofstream(plain) << "#!/bin/sh\n";
  auto refused = spawn_detached(SpawnOptions{.argv = {plain.string()}}, test::test_runtime().executor());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), std::errc::permission_denied);
}

}  // namespace
}  // namespace zq::utils
