#include "tests/support/fake_agent/fake_agent.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace zq::test {

namespace {

// Single quotes for the shell, each quote inside written as '\''.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::filesystem::path fake_agent_path() { return ZQ_FAKE_AGENT_PATH; }

std::string fake_agent_command(const std::filesystem::path& file, const std::vector<std::string>& actions) {
  std::ofstream out(file);
  for (const auto& a : actions) out << a << '\n';
  return shell_quote(fake_agent_path().string()) + " --scenario " + shell_quote(file.string());
}

bool process_group_alive(pid_t pgid) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    std::ifstream in(entry.path() / "stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    long ppid = 0, pgrp = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld", &state, &ppid, &pgrp) != 3) continue;
    if (pgrp == pgid && state != 'Z' && state != 'X') return true;
  }
  return false;
}

}  // namespace zq::test
