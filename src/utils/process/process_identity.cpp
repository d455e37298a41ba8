#include "utils/process/process_identity.h"

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zq::utils {

namespace {

std::string current_boot_id() {
  std::string id;
  std::ifstream("/proc/sys/kernel/random/boot_id") >> id;
  return id;
}

bool is_pid_name(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

std::optional<ProcStat> read_proc_stat(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return std::nullopt;
  // The command name may hold anything, ')' included: the fields follow the last one.
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcStat out;
  long ppid = 0, group = 0;
  long long start = 0;
  // state ppid pgrp session tty_nr tpgid flags minflt cminflt majflt cmajflt
  // utime stime cutime cstime priority nice num_threads itrealvalue starttime
  if (std::sscanf(stat.c_str() + close + 1,
                  " %c %ld %ld %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %lld", &out.state,
                  &ppid, &group, &start) != 4)
    return std::nullopt;
  out.group = static_cast<pid_t>(group);
  out.start_ticks = start;
  return out;
}

std::optional<GroupIdentity> identify_group(pid_t leader) {
  auto stat = read_proc_stat(leader);
  if (!stat || stat->group != leader) return std::nullopt;
  return GroupIdentity{leader, stat->start_ticks, current_boot_id()};
}

std::size_t kill_identified_group(const GroupIdentity& identity) {
  if (identity.group <= 1 || identity.boot_id.empty() || identity.boot_id != current_boot_id()) return 0;
  if (auto leader = read_proc_stat(identity.group)) {
    const bool same = leader->start_ticks == identity.start_ticks && leader->group == identity.group;
    if (!same) return 0;
    return ::kill(-identity.group, SIGKILL) == 0 ? 1 : 0;
  }
  // The leader is gone. While any member lives its number cannot be handed
  // out again, so members of that group started after the leader are its own.
  std::size_t signalled = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const auto name = entry.path().filename().string();
    if (!is_pid_name(name)) continue;
    const auto pid = static_cast<pid_t>(std::stol(name));
    auto stat = read_proc_stat(pid);
    if (!stat || stat->group != identity.group || stat->start_ticks < identity.start_ticks) continue;
    if (::kill(pid, SIGKILL) == 0) ++signalled;
  }
  return signalled;
}

}  // namespace zq::utils
