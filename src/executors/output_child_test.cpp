/*
 * Runs the output pipes with real shell children: text written by the test must come out of the
 * child's standard output, both for the placeholder and for a started agent. The last test uses up
 * the process's descriptors and checks that both functions fail with their own texts. Coroutines
 * run on the shared test runtime while the test's thread waits.
 */
#include "executors/output_child.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "tests/support/fake_agent/fake_agent.h"
#include "tests/support/test_runtime.h"
#include "utils/async/runtime.h"

namespace zq::executors {
namespace {

// On the long-lived test runtime: the writer stays bound to a live runtime
// (and that runtime's own descriptors exist before a test uses them up).
template <class T>
T on_test_runtime(utils::awaitable<T> task) {
  // The optional spares T a default constructor. Capturing by reference works because get() blocks
  // until the task is done, and `run` is a named local because its coroutine uses the captures
  // until then. An exception from the task is rethrown by get().
  std::optional<T> out;
  auto run = [&]() -> utils::awaitable<void> { out.emplace(co_await std::move(task)); };
  boost::asio::co_spawn(test::test_runtime().executor(), run, boost::asio::use_future).get();
  return std::move(*out);
}

// Writes the lines, then closes the writer (the end of the run's output).
utils::awaitable<bool> write_lines(utils::PipeWriter& writer) {
  for (const char* line : {"one\n", "two\n", "three\n"}) {
    auto op = writer.write_all(line);
    auto done = co_await std::move(op);
    if (!done) co_return false;
  }
  writer.close();
  co_return true;
}

TEST(SpawnLocalOutputProcess, WhatTheExecutorWritesIsTheRunsOutputAndTheGroupStopsOnKill) {
  auto spawned = on_test_runtime(spawn_local_output_process());
  ASSERT_TRUE(spawned) << spawned.error().message;
  auto& [child, writer] = *spawned;
  // Copied now, as the group is looked up by number after the kill.
  const pid_t pgid = *child.process_group();
  EXPECT_TRUE(on_test_runtime(write_lines(writer)));
  // Reading to the end returns because write_lines closed the writer; with it open, this would
  // wait for more.
  EXPECT_EQ(test::read_to_end(child.stdout_fd()), "one\ntwo\nthree\n");

  EXPECT_FALSE(child.try_wait()) << "the placeholder does not end when its output does";
  ASSERT_TRUE(utils::kill_process_group(child));
  EXPECT_FALSE(utils::process_group_alive(pgid));
}

TEST(CreateStdoutPipeWriter, ReplacesTheChildsOwnOutput) {
  // The child's own line goes into the pipe that is replaced, so it must not show up in what is
  // read below.
  auto started = utils::spawn({.argv = {"/bin/sh", "-c", "echo from-the-agent; exec sleep 30"}});
  ASSERT_TRUE(started);
  auto writer = on_test_runtime(create_stdout_pipe_writer(*started));
  ASSERT_TRUE(writer) << writer.error().message;
  EXPECT_TRUE(on_test_runtime(write_lines(*writer)));
  EXPECT_EQ(test::read_to_end(started->stdout_fd()), "one\ntwo\nthree\n");
  ::kill(-*started->process_group(), SIGKILL);
  // Collects the killed child, so that no zombie is left for the tests that follow.
  started->wait();
}

TEST(OutputChild, WithoutDescriptorsLeftNothingStartsAndNothingLeaks) {
  auto agent = utils::spawn({.argv = {"/bin/sh", "-c", "exec sleep 30"}});
  ASSERT_TRUE(agent);
  const pid_t agent_group = *agent->process_group();
  // Remembered so that the end can show the failed exchange left the descriptor alone.
  const int agent_stdout = agent->stdout_fd();
  on_test_runtime([]() -> utils::awaitable<int> { co_return 0; }());

  rlimit old{};
  ::getrlimit(RLIMIT_NOFILE, &old);
  // Only the soft limit is lowered. With the hard limit unchanged, the old value can be restored
  // without privileges, and 64 keeps the loop below short.
  rlimit tight = old;
  tight.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> held;
  // Duplicates descriptor 0 until no number is free, so that the next pipe cannot be created.
  for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
  auto placeholder = on_test_runtime(spawn_local_output_process());
  auto writer = on_test_runtime(create_stdout_pipe_writer(*agent));
  // Descriptors and limit are given back before the checks: a failing ASSERT returns at once and
  // would otherwise leave the later tests without descriptors.
  for (int fd : held) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &old);

  ASSERT_FALSE(placeholder);
  EXPECT_EQ(placeholder.error().message, "Failed to create stdout pipe: Too many open files");
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().message, "Failed to create pipe: Too many open files");
  EXPECT_EQ(agent->stdout_fd(), agent_stdout) << "the child keeps its own output";
  ::kill(-agent_group, SIGKILL);
  agent->wait();
}

}  // namespace
}  // namespace zq::executors
