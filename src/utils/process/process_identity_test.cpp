/*
 * Starts real groups of two sleeping processes and checks which of them a recorded identity lets
 * be killed. The identity is taken while the leader still runs, because it is read from the
 * leader's own /proc entry. One test then kills with the leader alive, the other after the leader
 * has been killed and reaped, so that both ways of finding the members are taken.
 */
#include "utils/process/process_identity.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "utils/process/process.h"

namespace zq::utils {
namespace {

using namespace std::chrono_literals;

// A group of two sleeping processes, its leader ours to reap.
Child sleeping_group() {
  SpawnOptions o;
  // exec turns the shell into the second sleep under the same pid, so the leader of the group is
  // itself a sleep.
  o.argv = {"sh", "-c", "sleep 600 & exec sleep 600"};
  o.stdout_mode = StdioMode::null;
  o.stderr_mode = StdioMode::null;
  auto child = spawn(o);
  EXPECT_TRUE(child);
  // Once the shell has made itself the foreground sleep, the background one exists.
  const std::string comm = "/proc/" + std::to_string(*child->pid()) + "/comm";
  for (std::string name; name != "sleep"; std::this_thread::sleep_for(1ms)) std::ifstream(comm) >> name;
  return std::move(*child);
}

bool gone_within(pid_t group, std::chrono::seconds limit) {
  for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
    if (!process_group_alive(group)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

TEST(ProcessIdentity, OnlyTheRecordedGroupOfThisBootIsKilled) {
  auto child = sleeping_group();
  const pid_t group = *child.process_group();
  auto identity = identify_group(group);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->group, group);
  EXPECT_FALSE(identity->boot_id.empty());

  // The same number, but another process or another boot: nothing is signalled.
  auto reused = *identity;
  // One tick is enough: with a live leader the start times are compared for equality, not for
  // order.
  reused.start_ticks += 1;
  auto other_boot = *identity;
  other_boot.boot_id = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(kill_identified_group(reused), 0u);
  EXPECT_EQ(kill_identified_group(other_boot), 0u);
  EXPECT_TRUE(process_group_alive(group));

  EXPECT_EQ(kill_identified_group(*identity), 1u);
  // The leader is a zombie until the wait below, so this passes only if a group of zombies does
  // not count as alive.
  EXPECT_TRUE(gone_within(group, 10s));
  child.wait();
}

TEST(ProcessIdentity, MembersOutlivingTheirLeaderAreKilledOneByOne) {
  auto child = sleeping_group();
  const pid_t group = *child.process_group();
  auto identity = identify_group(group);
  ASSERT_TRUE(identity);
  ::kill(group, SIGKILL);  // the leader alone
  // Reaping removes the leader's /proc entry. As a zombie it would still be found there and the
  // group would be signalled as a whole.
  child.wait();
  ASSERT_FALSE(read_proc_stat(group));
  ASSERT_TRUE(process_group_alive(group)) << "the background sleep went with its leader";

  EXPECT_EQ(kill_identified_group(*identity), 1u);
  EXPECT_TRUE(gone_within(group, 10s));
  EXPECT_FALSE(identify_group(group));
}

}  // namespace
}  // namespace zq::utils
