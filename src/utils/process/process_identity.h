// Telling processes apart beyond their reusable numbers, from /proc: a
// process's group and start time (clock ticks since boot), and the boot it
// belongs to. What start-up recovery needs to end the process groups a
// killed backend left running without ever signalling a number reused by
// another program. Linux only (elsewhere nothing is known and nothing is
// signalled). Stateless; safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zq::utils {

struct ProcStat {
  char state = 0;  // 'Z' and 'X': dead, awaiting or past reaping
  pid_t group = 0;
  std::int64_t start_ticks = 0;
};

// The process's /proc stat, or nothing when it does not exist.
std::optional<ProcStat> read_proc_stat(pid_t pid);

// The group led by `leader` as it can be recognised later.
struct GroupIdentity {
  pid_t group = 0;
  std::int64_t start_ticks = 0;  // the leader's
  std::string boot_id;
};

// Nothing when `leader` is gone or leads no group.
std::optional<GroupIdentity> identify_group(pid_t leader);

// SIGKILL to what is left of the group: the whole group while its leader is
// the recorded process; once the leader is gone, each member started no
// earlier than it. Another boot, or a leader number now used by another
// process, signals nothing. Returns how many were signalled (the group
// counting once).
std::size_t kill_identified_group(const GroupIdentity& identity);

}  // namespace zq::utils
